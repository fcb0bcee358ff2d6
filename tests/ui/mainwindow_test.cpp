/*
 * Tests of the main window and the start-up code around it, all run on the test's thread. The
 * WindowTest fixture builds the session with SessionThread::makeParts over a ManualController,
 * makes the window over it, logs the start-up problems and shows it. The tests then check layout,
 * object names, file dialogs, the status log and its file, window dragging and exit. OneStart and
 * OwnConfigHome start the program twice against a temporary XDG_CONFIG_HOME, so the choices of one
 * start can be checked in the next and in the settings file. A table of argument lists then
 * exercises parseCommandLine.
 */
#include "appmain.h"
#include "auxsheet.h"
#include "commands.h"
#include "mainwindow.h"
#include "manualcontroller.h"
#include "namedwidget.h"
#include "productionwindow.h"
#include "sessionaccess.h"
#include "sessionthread.h"
#include "simcontroller.h"
#include "widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// QString::split keeps empty parts, so a logged empty string shows as an empty element and an
// empty log would give one empty string rather than an empty list.
QStringList logLines(const MainWindow& form) {
    return form.statusLog->toPlainText().split(QLatin1Char('\n'));
}

/// The window on a session wired as the program wires it (devices, settings, log file), but
/// on the test's thread.
struct WindowTest : ::testing::Test {
    // Holds the settings path the fixture uses when a test gives none; that file is never written,
    // so the session starts without one.
    QTemporaryDir home;
    ManualController controller;
    // Declared before form, so form is destroyed first and the window never outlives the session
    // it points to.
    SessionThread::Parts parts;
    std::unique_ptr<MainWindow> form;
    // An empty logPath is passed on to makeParts as it stands; an empty settingsPath is replaced
    // by home's never-written file.
    void open(const QString& logPath = {}, const QString& settingsPath = {}) {
        DeviceOptions options;
        options.controller = &controller;
        options.settingsPath =
            settingsPath.isEmpty() ? home.filePath(QStringLiteral("none.ini")) : settingsPath;
        // makeParts is called directly rather than through a SessionThread, so the session belongs
        // to the test's thread and the tests can inspect it synchronously.
        parts = SessionThread::makeParts(options, logPath);
        // On failure the error from makeParts is printed, and only open returns; the test body
        // carries on.
        ASSERT_NE(parts.session, nullptr) << parts.error.toStdString();
        form = std::make_unique<MainWindow>(parts.session.get());
        // Start-up problems are logged only after the window exists, which is why a settings
        // problem follows the "V0.1" line in the settings test below.
        for (const QString& problem : parts.startupProblems)
            parts.session->logStatus(problem);
        form->show();
        // Geometry and isVisible checks below need the window really shown, so the fixture waits
        // for it to be exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};

TEST_F(WindowTest, StartStateMatchesTheDesign) {
    open();
    // On a fresh start the log holds just the version line, nothing from the idle controller.
    EXPECT_EQ(logLines(*form), QStringList{QStringLiteral("V0.1")});
    EXPECT_FALSE(form->spareMemo->isVisible());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form->size(), QSize(748, 476));
    EXPECT_EQ(form->pos(), QPoint(200, 200));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Program Software"));

    EXPECT_TRUE(form->disconnectedIndicator->isVisible());
    EXPECT_FALSE(form->connectedIndicator->isVisible());
    // The connection test below finds the other indicator at the same top-left, so the two
    // pictures swap in one place.
    EXPECT_EQ(form->disconnectedIndicator->geometry(), QRect(16, 447, 25, 25));

    EXPECT_EQ(form->mainNameLabel->text(), QStringLiteral("Servo Name: "));
    EXPECT_EQ(form->secondNameLabel->text(), QStringLiteral("Servo Name: "));
    EXPECT_EQ(form->mainMadeLabel->text(), QStringLiteral("Manufacture: "));
    EXPECT_EQ(form->secondMadeLabel->text(), QStringLiteral("Manufacture: "));
    EXPECT_EQ(form->mainFirmwareLabel->text(), QStringLiteral("Firmware: "));
    EXPECT_EQ(form->secondFirmwareLabel->text(), QStringLiteral("Firmware: "));

    // Pages are switched through QStackedWidget, so no QTabBar should exist anywhere under the
    // window.
    EXPECT_TRUE(form->findChildren<QTabBar*>().isEmpty()) << "no page control shows tabs";
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl2")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht5"));
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl1")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht1"));
    // Nothing is plugged into the manual controller, so the poll timer stays stopped even though
    // its interval is already set.
    EXPECT_FALSE(pollTimer(*form).isActive());
    EXPECT_EQ(pollTimer(*form).interval(), 300);
    EXPECT_EQ(form->workPanel->palette().color(QPalette::Window), QColor(0x23, 0x18, 0x15));
}

// The original form's names live on as object names only; a widget that lost its name can no
// longer be mapped onto that form.
TEST_F(WindowTest, EveryNameOfTheOriginalFormFindsItsWidget) {
    open();
    // The file dialogs and the auxiliary pages are made when first needed.
    form->openDialog();
    form->saveDialog();
    form->aux->buildPages();
    const char* const names[] = {"cxpgcntrl2",
                                 "cxtbsht5",
                                 "cxtbsht6",
                                 "img1",
                                 "vgScene1",
                                 "Memo1",
                                 "cxm1",
                                 "rzpnl1",
                                 "cxpgcntrl1",
                                 "cxtbsht1",
                                 "cxtbsht2",
                                 "cxtbsht3",
                                 "cxtbsht4",
                                 "vgscn1",
                                 "vgcrnrbtnCornerButton1",
                                 "vgcrnrbtnCornerButton2",
                                 "vgcrnrbtnCornerButton3",
                                 "vgcrnrbtnCornerButton4",
                                 "vgcrnrbtnCornerButton5",
                                 "vgcrnrbtnCornerButton9",
                                 "vgcrnrbtnCornerButton6",
                                 "img2",
                                 "imgConn",
                                 "imgNoConn",
                                 "imgRead",
                                 "img5",
                                 "imgOpen",
                                 "imgSave",
                                 "imgUPF",
                                 "imgEXIT",
                                 "btn1",
                                 "btn2",
                                 "btn3",
                                 "btn4",
                                 "cxgrpbx2",
                                 "cxgrpbx4",
                                 "cxlblServoName",
                                 "cxlblManuf",
                                 "cxlblFirm",
                                 "cxlbl5",
                                 "cxlbl6",
                                 "cxlbl7",
                                 "dlgOpen1",
                                 "dlgSave1",
                                 "cxlbl1",
                                 "rztrAngle",
                                 "rztrNeutral",
                                 "rztrDamping",
                                 "rztrPWM",
                                 "rztrSensi",
                                 "rztrPPM",
                                 "lbl1",
                                 "lbl2",
                                 "lbl3",
                                 "lbl4",
                                 "lbl5",
                                 "lbl6",
                                 "lbl7",
                                 "lbl8",
                                 "lbl9",
                                 "lbl10",
                                 "ckSoftStart",
                                 "ckInv",
                                 "ckNB",
                                 "ckSSR",
                                 "ckOLpro",
                                 "cbbLostPPM",
                                 "edtL1Time",
                                 "edtL1PWM",
                                 "edtL2Time",
                                 "edtL2PWM",
                                 "edtL3Time",
                                 "edtL3PWM",
                                 "cxlbl4",
                                 "rztr3",
                                 "rztr2",
                                 "lbl12",
                                 "lbl13",
                                 "ck1",
                                 "cxhyprlnkdt1",
                                 "img7",
                                 "img8",
                                 "btn5",
                                 "vgscn2",
                                 "vgscn3"};
    // findChildren searches recursively; requiring exactly one match catches both a missing name
    // and a name given twice.
    for (const char* name : names)
        EXPECT_EQ(form->findChildren<QObject*>(QLatin1String(name)).size(), 1) << name;
}

TEST_F(WindowTest, ComponentsSitWhereTheDesignPutsThem) {
    open();
    struct Place {
        QWidget* widget;
        QRect rect;
    };
    // Each rectangle is relative to the widget's parent, so negative x values place the stacked
    // widgets partly left of their parent's edge.
    const Place places[] = {
        {namedChild<QStackedWidget>(*form, "cxpgcntrl2"), {-8, 0, 760, 537}},
        {form->titleStrip, {8, 0, 750, 87}},
        {form->statusLogFrame, {16, 8, 633, 73}},
        {form->spareMemo, {656, 8, 57, 73}},
        {form->workPanel, {8, 86, 753, 355}},
        {namedChild<QStackedWidget>(*form, "cxpgcntrl1"), {-8, 0, 761, 353}},
        {form->buttonColumn, {620, 24, 105, 313}},
        {namedChild<PictureBox>(*form, "img2"), {8, 437, 750, 41}},
        {form->mainIdentityBox, {376, 240, 201, 81}},
        {form->secondIdentityBox, {64, 168, 185, 81}},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->objectName().toStdString();
    EXPECT_EQ(form->mainNameLabel->pos(), QPoint(8, 16));
    EXPECT_EQ(form->mainMadeLabel->pos(), QPoint(8, 36));
    EXPECT_EQ(form->mainFirmwareLabel->pos(), QPoint(8, 56));
    // These two labels sit on secondKindPage, whose coordinates include the box offset: box at
    // (64, 168) plus (8, 16) inside gives (72, 184), and plus (8, 36) gives (72, 204).
    EXPECT_EQ(form->secondNameLabel->pos(), QPoint(72, 184));
    EXPECT_EQ(form->secondMadeLabel->pos(), QPoint(72, 204));
    // The firmware label's parent is the box itself, checked below, so its position is in box
    // coordinates and equals the main box's (8, 56).
    EXPECT_EQ(form->secondFirmwareLabel->pos(), QPoint(8, 56));
    EXPECT_EQ(form->secondNameLabel->parentWidget(), form->secondKindPage);
    EXPECT_EQ(form->secondFirmwareLabel->parentWidget(), form->secondIdentityBox);
}

TEST_F(WindowTest, ButtonColumnHasSevenButtonsInOrder) {
    open();
    // Each button is paired with its caption and y offset in the column; all share x 0 and a size
    // of 89 by 28.
    const std::pair<CornerButton*, std::pair<const char*, int>> buttons[] = {
        {form->readButton, {"READ", 33}},   {form->writeButton, {"WRITE", 71}},
        {form->openButton, {"OPEN", 107}},  {form->saveButton, {"SAVE", 142}},
        {form->updateButton, {"UPF", 179}}, {form->defaultButton, {"DEFAULT", 220}},
        {form->exitButton, {"EXIT", 260}},
    };
    for (const auto& [button, place] : buttons) {
        EXPECT_EQ(button->text(), QString::fromLatin1(place.first));
        EXPECT_EQ(button->geometry(), QRect(0, place.second, 89, 28)) << place.first;
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << place.first;
    }
    // The click areas and spare buttons exist, as the name test needs, but none of them may be
    // visible.
    for (QWidget* hidden : std::initializer_list<QWidget*>{
             form->readClickArea, form->writeClickArea, form->openClickArea, form->saveClickArea,
             form->updateClickArea, form->exitClickArea, form->testButton,
             form->confirmPreviewButton, form->spareButton1, form->spareButton2})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
}

TEST_F(WindowTest, DialogFiltersAreTheSystemsOwn) {
    open();
    EXPECT_EQ(form->openDialog()->nameFilters(),
              QStringList({QStringLiteral("Servo config file(*.svo)"),
                           QStringLiteral("Servo firewire file(*.sfw)")}));
    EXPECT_EQ(form->saveDialog()->nameFilters(),
              QStringList{QStringLiteral("Servo config file(*.svo)")});
    // The static nameFilters turns a "caption|pattern" string into Qt's "caption (pattern)" form;
    // only this one-entry case is checked.
    EXPECT_EQ(MainWindow::nameFilters(QStringLiteral("Text|*.txt")),
              QStringList{QStringLiteral("Text (*.txt)")});
}

TEST_F(WindowTest, LogStatusAppendsLinesHidesSpareMemoAndCopiesToLogFile) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("status.log"));
    open(logPath);
    // The spare memo is shown first so that its hiding by logStatus can be observed.
    form->spareMemo->show();
    form->session()->logStatus(QStringLiteral("Adapter plug-in!"));
    // An empty string still appends a line: to the view as an empty element, and to the file as a
    // bare newline, giving "\n\n" at the end.
    form->session()->logStatus(QString());
    EXPECT_FALSE(form->spareMemo->isVisible());
    EXPECT_EQ(logLines(*form),
              QStringList({QStringLiteral("V0.1"), QStringLiteral("Adapter plug-in!"), QString()}));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("V0.1\nAdapter plug-in!\n\n"));
}

TEST_F(WindowTest, SettingsProblemsAndUnopenableDevicesAreLogged) {
    const QString ini = home.filePath(QStringLiteral("servoprog.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A value that cannot be read for exitCode gives exactly one problem, whose text names the
    // key.
    file.write("[boot]\nexitCode=nonsense\n");
    file.close();
    QStringList problems;
    ToolSettings::load(ini, &problems);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("exitCode"))) << problems[0].toStdString();

    open(QString(), ini);
    // openError is set before plugging, so the controller's open of the arriving adapter fails, no
    // adapter is checked out and the error is logged after the settings problem.
    controller.openError =
        QStringLiteral("Adapter found but it can't be opened: permission denied");
    controller.plug(std::make_unique<ScriptedDevice>());
    EXPECT_EQ(exchange(*form).activeAdapter, nullptr);
    EXPECT_EQ(logLines(*form),
              QStringList({QStringLiteral("V0.1"), problems[0], controller.openError}));
}

TEST_F(WindowTest, ALogFileThatCannotBeOpenedIsSaidAfterTheVersionLine) {
    // The folder does not exist, so the log file can't be opened; the message comes after the
    // version line, leaving exactly two lines.
    open(home.filePath(QStringLiteral("no/such/folder/status.log")));
    const QStringList lines = logLines(*form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("V0.1"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Can't write the log file ") +
                                    home.filePath(QStringLiteral("no/such/folder/status.log"))))
        << lines[1].toStdString();
}

TEST_F(WindowTest, AProductStringCannotSplitTheStatusLog) {
    open();
    // The no-op sleeper removes the exchange's waits so the test runs at once.
    exchange(*form).setSleeper([](std::chrono::milliseconds) {});
    // The product string carries a newline and a control byte; the expected log shows each
    // replaced by '?', so it stays on one "Info:" line.
    auto device = std::make_unique<ScriptedDevice>(AdapterVendorId, AdapterProductId,
                                                   "Evil\nAdapter plug-in!\x01");
    device->expect(report({4, 145, 0, 0, 32}), report({4, 1, 0, 0, 0, 15}), 5);
    controller.plug(std::move(device));
    EXPECT_EQ(logLines(*form),
              QStringList({QStringLiteral("V0.1"), QStringLiteral("Info:Evil?Adapter plug-in!?"),
                           QStringLiteral("Adapter plug-in!")}));
}

TEST_F(WindowTest, ShowConnectionSwapsPicturesAtLeft16) {
    open();
    form->showConnection(true);
    EXPECT_TRUE(form->connectedIndicator->isVisible());
    EXPECT_FALSE(form->disconnectedIndicator->isVisible());
    EXPECT_EQ(form->connectedIndicator->pos(), QPoint(16, 447));
    form->showConnection(false);
    EXPECT_FALSE(form->connectedIndicator->isVisible());
    EXPECT_TRUE(form->disconnectedIndicator->isVisible());
    EXPECT_EQ(form->disconnectedIndicator->pos(), QPoint(16, 447));
}

// Both the title strip and the bottom strip move the window, with either mouse button.
TEST_F(WindowTest, AnyButtonOnEitherStripDragsTheWindow) {
    open();
    for (PictureBox* strip : {form->titleStrip, namedChild<PictureBox>(*form, "img2")}) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            const QPoint before = form->pos();
            const QPoint local(300, 20);
            const QPoint global = strip->mapToGlobal(local);
            // Events are built by hand so press, move and release carry matching global positions;
            // the move's global point is (30, 12) past the press, exactly the shift expected of
            // the window.
            QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button,
                              Qt::NoModifier);
            QApplication::sendEvent(strip, &press);
            // During a move the changing button is NoButton while the held button is still
            // reported in buttons.
            QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 12), global + QPoint(30, 12),
                             Qt::NoButton, button, Qt::NoModifier);
            QApplication::sendEvent(strip, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(30, 12),
                                global + QPoint(30, 12), button, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(strip, &release);
            EXPECT_EQ(form->pos(), before + QPoint(30, 12))
                << strip->objectName().toStdString() << " button " << button;
        }
    }
}

TEST_F(WindowTest, PressOnStatusLogOrButtonColumnDoesNotDrag) {
    open();
    const QPoint before = form->pos();
    // The status log's viewport is used because that is the widget that receives its mouse events;
    // both it and the button column must leave the window in place.
    for (QWidget* w : {static_cast<QWidget*>(form->statusLog->viewport()), form->buttonColumn}) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseMove(w, QPoint(40, 30));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    }
    EXPECT_EQ(form->pos(), before);
}

TEST_F(WindowTest, ExitReleasesTheCheckedOutAdapterAndCloses) {
    open();
    // Plugging the scripted device makes the window's exchange check the adapter out, as the
    // assertion message says.
    controller.plug(std::make_unique<ScriptedDevice>());
    ASSERT_NE(exchange(*form).activeAdapter, nullptr) << "an arriving adapter is checked out";
    QTest::mouseClick(form->exitButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(exchange(*form).activeAdapter, nullptr);
    // Exit closes the device exactly once and returns it to the controller, so checking it out by
    // id succeeds again.
    EXPECT_EQ(controller.closes, 1);
    HidDevice* again = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_NE(again, nullptr) << "the released adapter is free again";
}

/// XDG_CONFIG_HOME pointed at a folder of the test's own while it lives: the settings file is
/// found where the program finds it, and the user's own is never touched.
struct OwnConfigHome {
    // The previous value is kept and the variable is pointed at dir, which is already constructed
    // when the body runs.
    OwnConfigHome() : saved(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    // The destructor body runs before the members are destroyed, so the variable is restored while
    // the temporary folder still exists.
    ~OwnConfigHome() { qputenv("XDG_CONFIG_HOME", saved); }
    // mkpath creates the folder and any parents, so the files the tests write into it can be
    // opened.
    QString folder(const char* name) const {
        const QString path = dir.filePath(QLatin1String(name));
        QDir().mkpath(path);
        return path;
    }
    QTemporaryDir dir;
    QByteArray saved;
};

/// The program as one start of it: the settings read from their standard place, a simulated
/// adapter, the window, and every file dialog answering from a table by its selected filter.
struct OneStart {
    // Members are built in declaration order: the simulator, then the session reading settings
    // from defaultPath, which OwnConfigHome has redirected, then the window.
    OneStart()
        : sim(Scenario()), session(&sim, ToolSettings::load(ToolSettings::defaultPath(), nullptr)),
          form(&session) {
        exchange(form).setSleeper([](std::chrono::milliseconds) {});
        // Error boxes are swallowed and every file dialog answers from the table, so no dialog
        // waits for a user.
        form.showError = [](const QString&, const QString&) {};
        form.runFileDialog = [this](QFileDialog* dialog) { return answer(dialog); };
        // No poll has found the servo yet: OPEN asks which kind the file is for.
        form.askEditKind = [](const QString&) { return KindMain; };
        // processEvents runs whatever the simulator's start posted before the test begins
        // clicking.
        sim.start();
        QCoreApplication::processEvents();
    }
    QString answer(QFileDialog* dialog) {
        // The key joins dialog object name and selected filter, matching the constants below; the
        // folder shown is recorded before answering, and a key absent from answers yields an empty
        // path.
        const QString key = dialog->objectName() + QLatin1Char('/') + dialog->selectedNameFilter();
        shownIn[key] = dialog->directory().absolutePath();
        return answers.value(key);
    }
    ProductionWindow& production() {
        // The production window has its own dialogs, so its runFileDialog is set to the same table
        // each time it is fetched.
        ProductionWindow* p = form.productionWindow();
        p->runFileDialog = [this](QFileDialog* dialog) { return answer(dialog); };
        return *p;
    }

    SimController sim;
    ServoSession session;
    MainWindow form;
    /// By "dialog name/selected filter": the path the dialog answers, the folder it showed.
    QMap<QString, QString> answers;
    QMap<QString, QString> shownIn;
};

const QString OpenSvo = QStringLiteral("dlgOpen1/Servo config file(*.svo)");
const QString OpenSfw = QStringLiteral("dlgOpen1/Servo firewire file(*.sfw)");
const QString SaveSvo = QStringLiteral("dlgSave1/Servo config file(*.svo)");
const QString Profile = QStringLiteral("dlgProfile/Profiles (*.svo *.json)");
const QString Firmware = QStringLiteral("dlgFirmware/Firmware files (*.sfw)");
const QString Record = QStringLiteral("dlgRecord/CSV files (*.csv)");

// Each start began with verify off, every dialog in the working folder and an empty production
// window, whatever the user had chosen the time before.
TEST(RememberedPreferences, ASecondStartFindsWhatTheFirstChoseAndTheUsersOwnLinesStay) {
    OwnConfigHome config;
    const QString ini = config.folder("servoprog") + QStringLiteral("/servoprog.ini");
    // The settings file must resolve inside the test's own config home, or the test would read and
    // write the user's real one.
    ASSERT_EQ(ToolSettings::defaultPath(), ini);
    // A comment line, an inline comment after a value and a blank line, all of which must survive
    // the program's own writes.
    const QByteArray usersOwn = "; my servo bench\n[backups]\nkeep=7 ; a week\n\n"
                                "[links]\nsite=https://bench.example/\n";
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(usersOwn);
    }
    const QString profile = config.folder("profiles") + QStringLiteral("/p.svo");
    const QString firmware = config.folder("firmware") + QStringLiteral("/f.sfw");
    // Empty files are enough; they must exist because vanished remembered files are not restored,
    // as the next test checks.
    for (const QString& path : {profile, firmware}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString record = config.folder("records") + QStringLiteral("/units.csv");
    const std::pair<QString, QString> chosen[] = {
        {OpenSvo, config.folder("opened") + QStringLiteral("/in.svo")},
        {SaveSvo, config.folder("saved") + QStringLiteral("/out.svo")},
        {OpenSfw, config.folder("updates") + QStringLiteral("/new.sfw")},
        {Profile, profile},
        {Firmware, firmware},
        {Record, record},
    };

    {
        // Scoped so the first start's window, session and simulator are gone before the second
        // start reads the settings file.
        OneStart first;
        for (const auto& [dialog, path] : chosen)
            first.answers[dialog] = path;
        // Turns verify on; the second start must find it checked.
        first.form.verifyAction->trigger();
        first.form.onOpenClicked();
        first.form.onSaveClicked();
        first.form.onUpdateClicked();
        ProductionWindow& p = first.production();
        p.chooseProfile();
        p.chooseFirmware();
        p.chooseRecord();
        // Cancelling a dialog remembers nothing.
        first.answers.clear();
        first.form.onOpenClicked();
        ASSERT_EQ(first.shownIn.value(OpenSvo), QFileInfo(chosen[0].second).absolutePath());
    }
    // A folder since removed leaves the next start's dialog where it would be anyway.
    const QString removed = QFileInfo(chosen[1].second).absolutePath();
    // The save folder is removed between starts; the second save dialog must not open there.
    ASSERT_TRUE(QDir(removed).removeRecursively());

    OneStart second;
    EXPECT_TRUE(second.form.verifyAction->isChecked());
    EXPECT_TRUE(second.session.verify());
    second.form.onOpenClicked();
    second.form.onSaveClicked();
    second.form.onUpdateClicked();
    ProductionWindow& p = second.production();
    EXPECT_EQ(p.profilePath(), profile);
    EXPECT_EQ(p.firmwarePath(), firmware);
    EXPECT_EQ(p.recordPath(), record);
    // The edit shows the remembered path with native separators, while profilePath keeps it as
    // chosen.
    EXPECT_EQ(p.profileEdit->text(), QDir::toNativeSeparators(profile));
    p.chooseProfile();
    p.chooseFirmware();
    p.chooseRecord();
    // Every dialog but the save one opens in the folder of the path chosen in the first start.
    for (const auto& [dialog, path] : chosen)
        if (dialog != SaveSvo) {
            EXPECT_EQ(second.shownIn.value(dialog), QFileInfo(path).absolutePath())
                << dialog.toStdString();
        }
    EXPECT_NE(second.shownIn.value(SaveSvo), removed);

    // The user's lines are all there, as written, and still mean what they meant.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    // Each user line, newline included, must still be present; the empty piece after the final
    // newline only asks for a newline somewhere.
    for (const QByteArray& line : usersOwn.split('\n'))
        EXPECT_TRUE(now.contains(line + '\n')) << line.toStdString();
    QStringList problems;
    const ToolSettings reread = ToolSettings::load(ini, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    // "keep=7 ; a week" still reads as 7, so the inline comment is not taken as part of the value.
    EXPECT_EQ(reread.backupKeep, 7);
    EXPECT_EQ(reread.site, QStringLiteral("https://bench.example/"));
}

// "No firmware" is a choice too, and a remembered file that has gone is not offered again.
TEST(RememberedPreferences, NoFirmwareIsKeptAndVanishedFilesAreNotRestored) {
    OwnConfigHome config;
    const QString profile = config.folder("profiles") + QStringLiteral("/p.svo");
    const QString firmware = config.folder("firmware") + QStringLiteral("/f.sfw");
    for (const QString& path : {profile, firmware}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        OneStart first;
        first.production().setProfilePath(profile);
        first.production().setFirmwarePath(firmware);
        // Clicking the no-firmware button after setting a firmware must leave "no firmware" as the
        // remembered choice.
        first.production().noFirmwareButton->click();
        // The "gone" folder is never created, so this record path must not come back at the second
        // start.
        first.production().setRecordPath(config.dir.filePath(QStringLiteral("gone/units.csv")));
    }
    // Removed between starts, so the remembered profile no longer exists.
    QFile::remove(profile);
    OneStart second;
    EXPECT_TRUE(second.production().profilePath().isEmpty()) << "the file has gone";
    EXPECT_TRUE(second.production().firmwarePath().isEmpty()) << "no firmware, as chosen";
    EXPECT_TRUE(second.production().recordPath().isEmpty()) << "its folder doesn't exist";
}

// A settings file that can't be written is said once, in the log, and the choice still holds
// for this run.
TEST(RememberedPreferences, ASettingsFileThatCannotBeWrittenIsSaidOnce) {
    OwnConfigHome config;
    // A file where the settings' folder should be: neither can be made.
    QFile blocker(config.dir.filePath(QStringLiteral("servoprog")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    OneStart start;
    start.answers[OpenSvo] = config.folder("a") + QStringLiteral("/x.svo");
    start.answers[SaveSvo] = config.folder("b") + QStringLiteral("/y.svo");
    start.form.onOpenClicked();
    start.form.onSaveClicked();
    // Lets any queued log message arrive before the lines are counted; two choices were made, yet
    // the failure must appear once.
    QCoreApplication::processEvents();
    const QStringList lines = logLines(start.form);
    EXPECT_EQ(lines.filter(QStringLiteral("Can't save the settings in")).size(), 1)
        << lines.join('\n').toStdString();
    start.form.onOpenClicked();
    // The folder chosen in this run still holds for the open dialog although it could not be
    // saved.
    EXPECT_EQ(start.shownIn.value(OpenSvo), config.dir.filePath(QStringLiteral("a")));
}

// One argument list with the expected outcome; the paths are checked only when ok is true, and an
// empty string means the option was absent.
struct ArgCase {
    QStringList args;
    bool ok;
    bool simulate;
    const char* scenario;
    const char* trace;
    const char* log;
};

TEST(CommandLine, ParsesTheOptions) {
    // A value may follow an option or be joined with '='; an option that needs a value fails
    // without one or when the next word is an option; stray words, unknown options and a repeated
    // --simulate fail.
    const ArgCase cases[] = {
        {{}, true, false, "", "", ""},
        {{"--simulate"}, true, true, "", "", ""},
        {{"--simulate", "s.json"}, true, true, "s.json", "", ""},
        {{"--simulate=s.json", "--trace", "t.txt"}, true, true, "s.json", "t.txt", ""},
        {{"--simulate", "--log", "l.txt"}, true, true, "", "", "l.txt"},
        {{"--trace=t", "--log=l"}, true, false, "", "t", "l"},
        {{"--trace"}, false, false, "", "", ""},
        {{"--log", "--simulate"}, false, false, "", "", ""},
        {{"--bogus"}, false, false, "", "", ""},
        {{"stray"}, false, false, "", "", ""},
        {{"--simulate", "a", "--simulate"}, false, false, "", "", ""},
        // Qt's own options go to the application object, with or without their values.
        {{"-platform", "offscreen", "--simulate"}, true, true, "", "", ""},
        {{"--simulate", "-reverse"}, true, true, "", "", ""},
        {{"-style=fusion", "--platform", "xcb", "--trace", "t"}, true, false, "", "t", ""},
        {{"-stylesheet", "x.qss", "--simulate", "s.json"}, true, true, "s.json", "", ""},
        {{"-platform"}, false, false, "", "", ""},
        {{"-reverse=1"}, false, false, "", "", ""},
        {{"-bogus"}, false, false, "", "", ""},
    };
    for (const ArgCase& c : cases) {
        QString error;
        bool help = false;
        // Returns no value and fills error on failure; the help flag is not checked here.
        const auto cl = parseCommandLine(c.args, &error, &help);
        const std::string what = c.args.join(' ').toStdString();
        // ASSERT stops the whole test at the first case that is wrongly accepted or rejected, with
        // its arguments and error printed.
        ASSERT_EQ(cl.has_value(), c.ok) << what << ": " << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << what;
            continue;
        }
        EXPECT_EQ(cl->simulate, c.simulate) << what;
        EXPECT_EQ(cl->scenarioPath, QString::fromLatin1(c.scenario)) << what;
        EXPECT_EQ(cl->tracePath, QString::fromLatin1(c.trace)) << what;
        EXPECT_EQ(cl->logPath, QString::fromLatin1(c.log)) << what;
    }
}

} // namespace
