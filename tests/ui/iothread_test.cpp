// The window and its session as the program runs them: the session, its simulated adapter and
// its poll on an I/O thread of their own, the window on the test's thread, talking only through
// queued signals. An adapter pulled in the middle of a firmware update.
#include "aescipher.h"
#include "confirmdialog.h"
#include "firmwaresave.h"
#include "mainwindow.h"
#include "sessionthread.h"
#include "widgets.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

QStringList logLines(const MainWindow& form) {
    return form.statusLog->toPlainText().split(QLatin1Char('\n'));
}

QByteArray hex2(int value) {
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

/// A firmware text: header, one erase line and `records` data records of 16 bytes.
QByteArray firmwareText(int records) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    for (int r = 0; r < records; ++r) {
        const int address = r * 16;
        QByteArray line = ":10" + hex2(address >> 8) + hex2(address) + "00";
        int sum = 0x10 + (address >> 8) + (address & 0xFF);
        for (int i = 0; i < 16; ++i) {
            const int b = (r + i) & 0xFF;
            line += hex2(b);
            sum += b;
        }
        text += line + hex2(-sum) + "\r\n";
    }
    return text;
}

TEST(IoThread, WindowDrivesASessionOnItsOwnThreadAndAnUnplugMidUpdateEndsTheRun) {
    QTemporaryDir dir;
    const ToolSettings settings; // what the session loads from a settings file that isn't there
    const QString sfw = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher maker;
    QString error;
    ASSERT_TRUE(makeFirmwareFile(maker, firmwareText(300), sfw, settings, &error))
        << error.toStdString();
    // The adapter goes away after 200 requests: well inside the 300 lines of the transfer,
    // however many polls ran before it.
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    QFile json(scenario);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"events": [{"after_reports": 200, "do": "remove-adapter"}]})");
    json.close();

    DeviceOptions options;
    options.simulate = true;
    options.scenarioPath = scenario;
    options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    QThread* madeOn = nullptr;
    SessionThread io([&] {
        madeOn = QThread::currentThread();
        return SessionThread::makeParts(options, QString());
    });
    ServoSession* session = io.session();
    ASSERT_NE(session, nullptr) << io.error().toStdString();
    EXPECT_NE(madeOn, QThread::currentThread());
    EXPECT_EQ(session->thread(), madeOn);

    MainWindow form(session);
    form.setConfirmationWindow(new ConfirmDialog(&form));
    bool buttonsWereDisabled = false;
    bool clickDuringUpdateIgnored = false;
    form.runFileDialog = [&](QFileDialog*) {
        // Asked on this thread while the session's thread waits for the answer: the update is
        // running, so the operation buttons are unavailable and a click on them does nothing.
        buttonsWereDisabled = !form.readButton->isEnabled() && !form.updateButton->isEnabled() &&
                              !form.writeButton->isEnabled();
        form.onReadClicked();
        clickDuringUpdateIgnored = form.operationRunning();
        return sfw;
    };
    form.show();
    QMetaObject::invokeMethod(session, &ServoSession::start);

    // The poll on the I/O thread finds the servo; the window hears of it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logLines(form).contains(QStringLiteral("Servo plug-in!")); }, 10000));
    EXPECT_TRUE(form.connectedIndicator->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.mainNameLabel->text() == QStringLiteral("Servo Name: SERVO   "); },
        10000));

    QTest::mouseClick(form.updateButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.operationRunning(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logLines(form).contains(QStringLiteral("Adapter remove!")); }, 10000));

    EXPECT_TRUE(buttonsWereDisabled);
    EXPECT_TRUE(clickDuringUpdateIgnored);
    const QStringList lines = logLines(form);
    const qsizetype updating = lines.indexOf(QStringLiteral("Update....Don't Remove device!"));
    ASSERT_GE(updating, 0) << lines.join(QLatin1Char('|')).toStdString();
    const QStringList after = lines.mid(updating + 1);
    EXPECT_TRUE(after.contains(QStringLiteral("Error Update,please check connect.")))
        << after.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("Success Update!")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Success read parameter!")))
        << "the READ clicked during the update never ran";
    EXPECT_FALSE(lines.contains(QStringLiteral("Error 01:Please check connect of module!")));
    EXPECT_TRUE(form.disconnectedIndicator->isVisible());
    EXPECT_FALSE(form.updateProgressBar->isVisible());
    EXPECT_TRUE(form.readButton->isEnabled()) << "the buttons are back";
}

TEST(IoThread, ASessionSetGoingBeforeThePagesAreBuiltLosesNothingItSaid) {
    QTemporaryDir dir;
    DeviceOptions options;
    options.simulate = true;
    options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    SessionThread io([&] { return SessionThread::makeParts(options, QString()); });
    ServoSession* session = io.session();
    ASSERT_NE(session, nullptr) << io.error().toStdString();

    // Heard on the session's own thread, as it is said.
    std::atomic<bool> named{false};
    QObject::connect(
        session, &ServoSession::identityFieldChanged, session,
        [&named](IdentityField field, const QString& text) {
            if (field == IdentityField::MainName && !text.isEmpty())
                named = true;
        },
        Qt::DirectConnection);
    bool ranBeforeThePages = false;
    bool identifiedBeforeThePages = false;
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    MainWindow form(session, [&] {
        // No widget yet but the window itself.
        ranBeforeThePages = QApplication::allWidgets().size() == widgetsBefore + 1;
        QMetaObject::invokeMethod(
            session, [session] { session->logStatus(QStringLiteral("A start-up problem")); });
        QMetaObject::invokeMethod(session, &ServoSession::start);
        // The whole arrival happens while the window is still being built: the adapter's
        // check, the poll, the servo's identity. (Waiting without running this thread's events,
        // as the constructor does.)
        for (int waited = 0; !named && waited < 10000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        identifiedBeforeThePages = named;
    });
    EXPECT_TRUE(ranBeforeThePages);
    ASSERT_TRUE(identifiedBeforeThePages);
    form.show();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.mainNameLabel->text() == QStringLiteral("Servo Name: SERVO   "); },
        10000));
    EXPECT_TRUE(form.connectedIndicator->isVisible());
    const QStringList lines = logLines(form);
    ASSERT_GE(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("V0.1"));
    EXPECT_EQ(lines[1], QStringLiteral("A start-up problem"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Servo plug-in!")))
        << lines.join(QLatin1Char('|')).toStdString();
    form.releaseSession();
}

} // namespace
