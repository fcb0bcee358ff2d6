// The firmware update as the window runs it: the UPF button, the firmware dialog on its second
// entry, the progress bar while lines go out, and the poll finding the servo again afterwards.
#include "aescipher.h"
#include "confirmdialog.h"
#include "firmwaresave.h"
#include "mainwindow.h"
#include "sessionaccess.h"
#include "simcontroller.h"
#include "widgets.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

QStringList logLines(const MainWindow& form) {
    return form.statusLog->toPlainText().split(QLatin1Char('\n'));
}

struct UpfTest : ::testing::Test {
    QTemporaryDir dir;
    ToolSettings settings;
    std::unique_ptr<SimController> sim;
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<MainWindow> form;
    QStringList dialogFilters;
    std::vector<int> progressShown;

    void SetUp() override { start(Scenario()); }

    /// The window with a simulated adapter of this scenario, its servo noticed. The simulator's
    /// clock is virtual: a slow adapter takes no time.
    void start(Scenario scenario) {
        scenario.flashOut = dir.filePath(QStringLiteral("flash.bin")).toStdString();
        sim = std::make_unique<SimController>(scenario, settings);
        sim->setVirtualTime(true);
        session = std::make_unique<ServoSession>(sim.get(), settings);
        form = std::make_unique<MainWindow>(session.get());
        form->setConfirmationWindow(new ConfirmDialog(form.get()));
        exchange(*form).setSleeper([](std::chrono::milliseconds) {});
        QObject::connect(form->updateProgressBar, &QProgressBar::valueChanged,
                         [this](int v) { progressShown.push_back(v); });
        sim->start();
        QCoreApplication::processEvents();
        ASSERT_TRUE(state(*form).adapterReady);
        poll(*form); // the servo is noticed
        ASSERT_EQ(state(*form).servoKind, KindMain);
    }

    QString makeSfw(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("fw.sfw"));
        AesCipher maker;
        QString error;
        EXPECT_TRUE(makeFirmwareFile(maker, text, path, settings, &error)) << error.toStdString();
        return path;
    }
};

TEST_F(UpfTest, UpdateRunsFromTheButtonShowsProgressAndLetsThePollFindTheServoAgain) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    for (int line = 0; line < 8; ++line) {
        QByteArray record =
            QByteArray(":10") + QByteArray::number(line * 16, 16).rightJustified(4, '0') + "00";
        int sum = 0x10 + ((line * 16) >> 8) + ((line * 16) & 0xFF);
        for (int i = 0; i < 16; ++i) {
            const int b = (line * 16 + i) & 0xFF;
            record += QByteArray::number(b, 16).rightJustified(2, '0');
            sum += b;
        }
        record += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        text += record.toUpper() + "\r\n";
    }
    const QString sfw = makeSfw(text);
    form->runFileDialog = [&](QFileDialog* dialog) {
        dialogFilters << dialog->selectedNameFilter();
        return sfw;
    };

    QTest::mouseClick(form->updateButton, Qt::LeftButton);

    EXPECT_EQ(dialogFilters, QStringList{QStringLiteral("Servo firewire file(*.sfw)")});
    EXPECT_EQ(logLines(*form).last(), QStringLiteral("Success Update!"));
    ASSERT_FALSE(progressShown.empty()) << "the progress bar followed the transfer";
    EXPECT_TRUE(std::is_sorted(progressShown.begin(), progressShown.end()));
    // Eleven lines (the empty one after the last break counts): the figure of the last line is
    // 10 x 100 div 11, never 100.
    EXPECT_EQ(progressShown.back(), 90);
    EXPECT_FALSE(form->updateProgressBar->isVisible()) << "the bar goes when the run ends";
    EXPECT_TRUE(pollTimer(*form).isActive());

    // The written image is the records' bytes.
    QFile flash(dir.filePath(QStringLiteral("flash.bin")));
    ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
    const QByteArray image = flash.readAll();
    ASSERT_EQ(image.size(), 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(image[i]), i) << i;

    // The next poll announces the servo afresh.
    poll(*form);
    EXPECT_EQ(logLines(*form).last(), QStringLiteral("Servo plug-in!"));
}

// A termination signal while the update waits for its file: the question is cancelled, nothing
// is erased, the boot loader is told to leave, and the program ends with the signal's status
// once the run is over.
TEST_F(UpfTest, ATerminationSignalDuringTheUpdateEndsItAndThenTheProgram) {
    std::vector<int> exits;
    form->exitApplication = [&exits](int status) { exits.push_back(status); };
    QStringList boxes;
    form->showError = [&boxes](const QString&, const QString& text) { boxes << text; };
    form->runFileDialog = [&](QFileDialog*) {
        form->quitWhenIdle(143);
        EXPECT_TRUE(exits.empty()) << "not while the update runs";
        return makeSfw("@0102SERVO   \r\n$0000\r\n");
    };
    QTest::mouseClick(form->updateButton, Qt::LeftButton);
    EXPECT_EQ(exits, std::vector<int>{143});
    EXPECT_EQ(logLines(*form).last(), QStringLiteral("Error Update,please check connect."));
    EXPECT_EQ(exchange(*form).activeAdapter, nullptr) << "the adapter is released";
    EXPECT_TRUE(progressShown.empty()) << "nothing was erased or written";
    EXPECT_TRUE(boxes.isEmpty()) << "no box holds up a program that is ending";
}

// A servo whose boot loader takes 3 s to erase its flash: the window's update waits for it on
// its I/O thread's session, as it would with the real adapter, and succeeds.
struct SlowEraseUpfTest : UpfTest {
    void SetUp() override {
        std::string error;
        const auto slow =
            Scenario::load(SERVOPROG_TEST_DATA "/../../docs/scenarios/slow-erase.json", &error);
        ASSERT_TRUE(slow) << error;
        start(*slow);
    }
};

TEST_F(SlowEraseUpfTest, TheUpdateWaitsOutTheEraseAndSucceeds) {
    const qint64 before = sim->clockMs();
    const QString sfw = makeSfw("@0102SERVO   \r\n$0000\r\n:0400000001020304F2\r\n");
    form->runFileDialog = [&](QFileDialog*) { return sfw; };
    QTest::mouseClick(form->updateButton, Qt::LeftButton);
    EXPECT_EQ(logLines(*form).last(), QStringLiteral("Success Update!"))
        << logLines(*form).join('\n').toStdString();
    EXPECT_FALSE(logLines(*form).contains(QStringLiteral("Error Update-02 Erase error.")));
    EXPECT_GE(sim->clockMs() - before, 3000) << "the erase was waited for";
    const auto& flash = sim->adapter().bootLoader().flash();
    EXPECT_EQ(std::vector<int>(flash.begin(), flash.begin() + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(UpfTest, CancelledDialogLeavesTheBarHidden) {
    form->runFileDialog = [](QFileDialog*) { return QString(); };
    form->onUpdateClicked();
    EXPECT_TRUE(progressShown.empty());
    EXPECT_FALSE(form->updateProgressBar->isVisible());
}

// EXIT looked available during an update and did nothing when pressed. Now it says why it
// waits, from the file question to the end of the transfer, and is back afterwards.
TEST_F(UpfTest, ExitIsUnavailableWithItsReasonWhileTheUpdateRuns) {
    EXPECT_TRUE(form->exitButton->isEnabled());
    std::vector<std::pair<bool, QString>> seen;
    auto look = [&] {
        seen.emplace_back(form->exitButton->isEnabled(), form->exitButton->toolTip());
        // Neither the button nor its key closes the window meanwhile.
        QTest::mouseClick(form->exitButton, Qt::LeftButton);
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(form->isVisible());
    };
    const QString sfw = makeSfw("@0102SERVO   \r\n$0000\r\n:0400000001020304F2\r\n");
    form->runFileDialog = [&](QFileDialog*) {
        look();
        return sfw;
    };
    QObject::connect(form->updateProgressBar, &QProgressBar::valueChanged, form.get(),
                     [&] { look(); });
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the window takes the keys";
    QTest::mouseClick(form->updateButton, Qt::LeftButton);
    ASSERT_EQ(logLines(*form).last(), QStringLiteral("Success Update!"));
    ASSERT_GE(seen.size(), 2u) << "looked at the question and during the transfer";
    for (const auto& [enabled, tip] : seen) {
        EXPECT_FALSE(enabled);
        EXPECT_TRUE(tip.contains(QStringLiteral("Not available while the firmware update runs")))
            << tip.toStdString();
    }
    EXPECT_TRUE(form->exitButton->isEnabled()) << "back once the update has ended";
    EXPECT_TRUE(form->exitButton->toolTip().contains(QStringLiteral("Ctrl+Q")));
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

} // namespace
