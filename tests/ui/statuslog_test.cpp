// The status log makes errors and warnings stand out, in their colours and with what to do on
// hover, while every line keeps its text; and a simulated adapter is marked as such.
#include "aescipher.h"
#include "backupsdialog.h"
#include "firmwaresave.h"
#include "mainwindow.h"
#include "namedwidget.h"
#include "sessionaccess.h"
#include "sessionthread.h"
#include "simcontroller.h"
#include "statuslogmarks.h"
#include "theme.h"
#include "widgets.h"

#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Each test gets a new simulated controller running on virtual time, a session over it, and a main
// window that is shown on screen; members are declared so the window is destroyed before the
// session and the session before the controller.
struct StatusLogTest : ::testing::Test {
    QTemporaryDir dir;
    ToolSettings settings;
    std::unique_ptr<SimController> sim;
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<MainWindow> form;

    void SetUp() override {
        sim = std::make_unique<SimController>(Scenario(), settings);
        sim->setVirtualTime(true);
        session = std::make_unique<ServoSession>(sim.get(), settings);
        form = std::make_unique<MainWindow>(session.get());
        // A sleeper that returns at once, so waits in the window's exchange take no real time.
        exchange(*form).setSleeper([](std::chrono::milliseconds) {});
        form->show();
        // Later steps place points on the log and send it hover events, which needs an exposed
        // window; the ASSERT ends the test here if exposure never comes.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Walks every block of the log's document and keeps the last whose text equals text exactly;
    // if none matches, the default QTextBlock is returned, which is invalid, and callers test that
    // with isValid.
    QTextBlock lineBlock(const QString& text) const {
        QTextBlock found;
        for (QTextBlock b = form->statusLog->document()->begin(); b.isValid(); b = b.next())
            if (b.text() == text)
                found = b;
        return found;
    }
    /// The colour the line's text is drawn in; invalid when it takes the log's own.
    QColor colourOf(const QString& text) const {
        const QTextBlock block = lineBlock(text);
        EXPECT_TRUE(block.isValid()) << text.toStdString();
        // Stays invalid for a block with no fragments.
        QColor colour;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A fragment that sets no foreground brush of its own counts as the invalid colour, so
            // a line in the log's default colour returns an invalid QColor.
            const QColor c = format.hasProperty(QTextFormat::ForegroundBrush)
                                 ? format.foreground().color()
                                 : QColor();
            // The first fragment sets the colour the rest must match, so a line split into pieces
            // of different colours fails the check below.
            if (it == block.begin())
                colour = c;
            EXPECT_EQ(c, colour) << text.toStdString() << ": one colour for the whole line";
        }
        return colour;
    }
    /// A point in the middle of the line, in the log's viewport.
    QPoint pointOn(const QString& text) const {
        const QTextBlock block = lineBlock(text);
        // A cursor at the start of the block: cursorRect gives the caret rectangle there in
        // viewport coordinates, and 20 px to the right of its centre lands on the line's text
        // rather than its left edge.
        QTextCursor cursor(block);
        return form->statusLog->cursorRect(cursor).center() + QPoint(20, 0);
    }
};

TEST_F(StatusLogTest, ErrorsAndWarningsShowInTheirColoursAndOtherLinesStayPlain) {
    const QString warning =
        QString::fromStdString(backupFailureText("disk full", BackupAction::Write, true));
    session->reportProblem(warning);
    // No adapter yet: READ refuses.
    session->readParameters();
    // The exact line the session logs when READ finds no adapter.
    const QString error = QStringLiteral("Error 01:Please check connect of module!");
    // On failure the whole log is printed, to show what was written instead.
    ASSERT_TRUE(lineBlock(error).isValid()) << form->statusLog->toPlainText().toStdString();
    // The log's own cursor standing on the error line must not colour what follows.
    QTextCursor onError(lineBlock(error));
    form->statusLog->setTextCursor(onError);
    session->logStatus(QStringLiteral("Servo plug-in!"));

    // "V0.1" is already in the log before anything the test reports, so the expected lines are
    // that one, then the warning, the error and the later status.
    EXPECT_EQ(form->statusLog->toPlainText(),
              QStringList({"V0.1", warning, error, "Servo plug-in!"}).join('\n'))
        << "every line keeps its text, in order";
    EXPECT_EQ(colourOf(error), theme::ErrorText);
    EXPECT_EQ(colourOf(warning), theme::WarningText);
    // Without this, both colour checks above could pass with one shared colour.
    EXPECT_NE(theme::ErrorText, theme::WarningText);
    for (const char* plain : {"V0.1", "Servo plug-in!"})
        EXPECT_FALSE(colourOf(QLatin1String(plain)).isValid()) << plain;
}

TEST_F(StatusLogTest, HoverOverAnErrorLineShowsWhatToDo) {
    session->readParameters(); // no adapter: "Error 01"
    const QString error = QStringLiteral("Error 01:Please check connect of module!");
    // The error must be the last line so that the space below it holds no line.
    ASSERT_EQ(form->statusLog->toPlainText().split('\n').last(), error);
    // The expected hint is taken from explainStatusLine for the same text, so the test holds no
    // wording of its own; it must be non-empty, or an empty hint would pass too.
    const QString expected = QString::fromStdString(explainStatusLine(error.toStdString()).text);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(form->statusMarks->hintAt(pointOn(error)), expected);
    EXPECT_TRUE(form->statusMarks->hintAt(pointOn(QStringLiteral("V0.1"))).isEmpty());
    // Below the last line there is no line to explain.
    const QPoint below = pointOn(error) + QPoint(0, form->statusLog->cursorRect().height() * 3);
    if (form->statusLog->viewport()->rect().contains(below)) {
        EXPECT_TRUE(form->statusMarks->hintAt(below).isEmpty());
    }

    QWidget* viewport = form->statusLog->viewport();
    // A tooltip help event sent straight to the viewport at the error line, with its local and
    // global positions, as a hover would deliver it.
    QHelpEvent help(QEvent::ToolTip, pointOn(error), viewport->mapToGlobal(pointOn(error)));
    QCoreApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    // The tooltip holds the hint as escaped HTML, so only its first 30 characters, escaped the
    // same way, are looked for.
    EXPECT_TRUE(QToolTip::text().contains(expected.left(30).toHtmlEscaped()))
        << QToolTip::text().toStdString();
    // Hidden so the tooltip does not stay visible into later tests.
    QToolTip::hideText();
}

// The explanation made where the update knew both models reaches the window's line.
TEST_F(StatusLogTest, AFirmwareForAnotherModelIsExplainedWithBothModels) {
    // Starting the simulator, handling pending events and polling the window brings the simulated
    // servo in before the update is tried.
    sim->start();
    QCoreApplication::processEvents();
    poll(*form);
    const QString sfw = dir.filePath(QStringLiteral("other.sfw"));
    AesCipher maker;
    QString error;
    // A firmware file made for model OTHER, which is not the model of the simulated servo.
    ASSERT_TRUE(makeFirmwareFile(maker, "@0102OTHER   \r\n$0000\r\n", sfw, settings, &error))
        << error.toStdString();
    // The hook returns the file's path without showing a real dialog.
    form->runFileDialog = [&](QFileDialog*) { return sfw; };
    QTest::mouseClick(form->updateButton, Qt::LeftButton);

    const QString line = QStringLiteral("Error 1031:Firmware is incorrect.");
    ASSERT_EQ(form->statusLog->toPlainText().split('\n').last(), line);
    EXPECT_EQ(colourOf(line), theme::ErrorText);
    const QString hint = form->statusMarks->hintAt(pointOn(line));
    EXPECT_TRUE(hint.contains(QStringLiteral("servo model OTHER"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("the servo in the adapter is SERVO")))
        << hint.toStdString();
}

TEST_F(StatusLogTest, ASimulatedAdapterIsMarkedInTheBottomStripWithoutMovingAnything) {
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("simulatedMark")), nullptr)
        << "a real adapter is not marked";
    // Geometries are taken before marking, to prove below that marking moves neither widget.
    const QRect strip = namedChild<PictureBox>(*form, "img2")->geometry();
    const QRect indicator = form->disconnectedIndicator->geometry();
    form->markSimulated(true);
    auto* mark = form->findChild<QLabel*>(QStringLiteral("simulatedMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), QStringLiteral("SIMULATED"));
    EXPECT_EQ(mark->parentWidget(), namedChild<PictureBox>(*form, "img2"));
    // The mark's geometry is in the strip's coordinates, so it is checked against the strip's
    // rectangle placed at the origin.
    EXPECT_TRUE(QRect(QPoint(0, 0), strip.size()).contains(mark->geometry()));
    // Moved by the strip's position into the strip's parent's coordinates, where it is compared
    // with the indicator's geometry.
    const QRect onSheet = mark->geometry().translated(strip.topLeft());
    EXPECT_FALSE(onSheet.intersects(indicator));
    EXPECT_EQ(namedChild<PictureBox>(*form, "img2")->geometry(), strip);
    EXPECT_EQ(form->disconnectedIndicator->geometry(), indicator);
    EXPECT_EQ(form->size(), QSize(748, 476));
}

// The window's Backups… list on --simulate shows the simulated servos' backups, never a real
// servo's, and a simulated WRITE keeps its backup there.
TEST(SimulatedWindow, TheBackupsListHoldsOnlySimulatedServos) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Backups go under this temporary directory for the test; the earlier value is put back at the
    // end.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QString path;
    QString error;
    // A backup of a servo named REAL, made before the simulated session exists.
    ASSERT_TRUE(BackupStore().store(ServoParams{}, QStringLiteral("REAL"), BackupAction::Write,
                                    &path, &error))
        << error.toStdString();

    DeviceOptions options;
    options.simulate = true;
    // A settings file that does not exist in the new temporary directory.
    options.settingsPath = home.filePath(QStringLiteral("none.ini"));
    // When makeParts fails, the session is null and parts.error says why.
    SessionThread::Parts parts = SessionThread::makeParts(options, QString());
    ASSERT_TRUE(parts.session) << parts.error.toStdString();
    ServoSession& session = *parts.session;
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    MainWindow form(&session);
    session.start();
    QCoreApplication::processEvents();
    // The simulated servo must be present before the WRITE below.
    session.pollPresence();
    // Writes back the parameters decoded from the servo's own block; the WRITE keeps a backup of
    // the simulated servo.
    session.writeParameters(decodeSettings(session.servoBlock().value()));
    ASSERT_TRUE(session.lastWriteOk());

    QStringList servos;
    // Instead of showing the dialog, the hook collects the text of every column of every top-level
    // row.
    form.runBackupsDialog = [&servos](BackupsDialog* dialog) {
        for (int i = 0; i < dialog->list->topLevelItemCount(); ++i)
            for (int c = 0; c < dialog->list->columnCount(); ++c)
                servos << dialog->list->topLevelItem(i)->text(c);
        return QString();
    };
    form.onBackupsClicked();
    EXPECT_TRUE(servos.contains(QStringLiteral("SERVO"))) << servos.join(' ').toStdString();
    EXPECT_FALSE(servos.contains(QStringLiteral("REAL"))) << servos.join(' ').toStdString();
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
