/*
 * Lets an operator give every servo plugged into the production adapters the same profile, with
 * optional firmware first, and append one CSV line per unit to a record. Choices are remembered in
 * the settings on each change and restored when the window is built. Start builds a ProductionJob,
 * asks about implausible settings, moves to Preparing and has the main session let go of its
 * adapter on the session's own thread. The reply builds the ProductionRun, its record and one lane
 * per adapter. From then on the run's signals drive the lanes, the counters and the units table.
 * The phase decides which controls are enabled, and a close asked for during a run waits until the
 * run has ended.
 */
#include "productionwindow.h"

#include "plausibility.h"
#include "servosession.h"
#include "theme.h"
#include "widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace servoprog {

namespace {

/// Lets the window hear, on its own thread, that its session has let go of the adapter. It
/// lives on the session's thread; a window closed meanwhile simply never hears of it.
class SuspendRelay : public QObject {
    Q_OBJECT
signals:
    // Emitted on the session's thread with the adapters the session lists there; the connection to
    // a window on another thread delivers it queued, on the window's thread.
    void suspended(const std::vector<servoprog::PluggedAdapter>& plugged);
};

// The lane panel's colours: a result must be told apart at a glance from across the bench, so
// the panels are saturated and the text on them is white, or near-black on amber.
struct PanelColours {
    // The name setLaneState looks a state up by; it is also put on the label as its "state"
    // property.
    const char* state;
    // CSS colours that go straight into the state label's style sheet.
    const char* background;
    const char* text;
};
// Searched by name on every state change; a state not listed here leaves the label's style sheet
// as it was, though its text and property still change.
constexpr PanelColours Panels[] = {
    {"idle", "#4b4f53", "#e8e4df"},   {"working", "#2d5f8b", "#ffffff"},
    {"paused", "#c08a2a", "#120d0b"}, {"pass", "#1e7b3c", "#ffffff"},
    {"fail", "#b3261e", "#ffffff"},
};

/// The lane's state in the largest face up to its own that fits the panel's width: "PASS" fills
/// a lane alone in the window, "INSERT SERVO" still fits one of four.
void fitText(QLabel* label, int largest) {
    // Always starts from largest, so a lane that has grown wider gets the larger face back and not
    // only ever smaller ones.
    QFont font = label->font();
    // Leaves 16 pixels of the label's width free, for the rounded panel's edges.
    const int room = label->width() - 16;
    int pixels = largest;
    font.setPixelSize(pixels);
    // Steps down 2 pixels at a time while the text is wider than the room, and stops once 14 or
    // below is reached even if the text still doesn't fit. For example, at 56 a text 300 wide in a
    // 200-wide label (room 184) is tried at 54, 52 and so on, until it fits.
    while (pixels > 14 && QFontMetrics(font).horizontalAdvance(label->text()) > room)
        font.setPixelSize(pixels -= 2);
    // The font is set only when the size found differs, so a resize that keeps the same size
    // doesn't set it again.
    if (font != label->font())
        label->setFont(font);
}

// A lane's big state text, fitted again whenever the lane changes width, so that it follows the
// grid's columns.
class StateLabel : public QLabel {
public:
    StateLabel(int largest, QWidget* parent) : QLabel(parent), m_largest(largest) {}
    void fit() { fitText(this, m_largest); }

protected:
    // The base handler runs first, so width() is already the new one when fit() measures.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // The face the text is never made larger than: the statePixels of the run's lanes.
    int m_largest;
};

// Gives, for example, "1 unit, 0 failed" or "3 units, 1 failed"; the singular has its own text so
// that it can be translated.
QString unitCount(int units, int failed) {
    return (units == 1 ? ProductionWindow::tr("1 unit")
                       : ProductionWindow::tr("%1 units").arg(units)) +
           ProductionWindow::tr(", %1 failed").arg(failed);
}

// The tooltip every run setting gets in updateControls while the phase is not Idle.
QString notWhileRunning() {
    return ProductionWindow::tr("Not while a run goes on: Stop it first");
}

} // namespace

// Builds every control, installs the default dialogs behind the hooks, restores the remembered
// choices and sets what is enabled. The session is used later only through queued calls to its own
// thread.
ProductionWindow::ProductionWindow(ServoSession* session, DeviceOptions devices,
                                   ToolSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session), m_devices(std::move(devices)),
      m_settings(std::move(settings)) {
    setObjectName(QStringLiteral("frmProduction"));
    setWindowTitle(tr("Production"));
    resize(960, 700);
    // The scenario list starts with the one the program was started with; onSessionSuspended hands
    // it to simulatedRunAdapters when the adapters are simulated.
    simulatedScenarios = {m_devices.scenarioPath};

    // The main window's colours, with a larger face: the lanes are read from a distance and the
    // rest at arm's length.
    QFont font = theme::windowFont();
    font.setPixelSize(13);
    setFont(font);
    QPalette pal = theme::windowPalette(palette());
    pal.setColor(QPalette::AlternateBase, theme::Panel);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, theme::Panel);
    pal.setColor(QPalette::ToolTipText, theme::Text);
    pal.setColor(QPalette::PlaceholderText, theme::DimText);
    // Disabled texts and buttons are dimmed explicitly, so the run settings visibly grey out
    // during a run.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, theme::DimText);
    pal.setColor(QPalette::Disabled, QPalette::Button, theme::Accent.darker(140));
    setPalette(pal);
    setAutoFillBackground(true);

    // The hooks below are member functions that can be replaced; each default puts up a modal
    // dialog.
    runFileDialog = runFileDialogModally;
    // programCloses only chooses the wording; within this window closeEvent asks with false.
    confirmStop = [this](bool programCloses) {
        return QMessageBox::question(
                   this, tr("Production"),
                   programCloses ? tr("A production run goes on. Stop it? servoprog closes once "
                                      "the units under way are done.")
                                 : tr("A production run goes on. Stop it? The window closes once "
                                      "the units under way are done.")) == QMessageBox::Yes;
    };
    // No is the default button, so pressing Enter does not write implausible settings into every
    // servo.
    confirmImplausible = [this](const QString& text) {
        return QMessageBox::question(this, tr("Production"), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    // What every servo gets, and where the record goes.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    // Path fields are read-only: only the choose buttons and restoreChoices fill them, through the
    // set…Path methods.
    auto pathEdit = [this](const char* name, const QString& caption, const QString& placeholder,
                           const QString& tip) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(caption);
        edit->setReadOnly(true);
        edit->setPlaceholderText(placeholder);
        edit->setToolTip(tip);
        // Tab goes from button to button; the paths are there to be read (and copied).
        edit->setFocusPolicy(Qt::ClickFocus);
        return edit;
    };
    // Buttons are made without auto-default; their tooltips are set again in updateControls
    // whenever the phase or the choices change.
    auto button = [this](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAutoDefault(false);
        return b;
    };
    profileEdit = pathEdit("edProfile", tr("Profile"), tr("No profile chosen"),
                           tr("The profile every servo gets: a parameter file (*.svo) or a JSON "
                              "profile. Its settings are laid over each servo's block, so every "
                              "servo keeps its own name and date."));
    profileButton = button("btnProfile", tr("&Profile…"),
                           tr("Choose the profile (*.svo or *.json) every servo gets"));
    firmwareEdit =
        pathEdit("edFirmware", tr("Firmware"), tr("None: every servo keeps its firmware"),
                 tr("The firmware put onto every servo before the profile"));
    firmwareButton = button("btnFirmware", tr("&Firmware…"),
                            tr("Choose a firmware file (*.sfw) to put onto every servo first"));
    noFirmwareButton = button("btnNoFirmware", tr("&No firmware"), QString());
    recordEdit = pathEdit("edRecord", tr("Record"), tr("No record file chosen"),
                          tr("The record: one CSV line per unit (time in UTC, adapter, servo, "
                             "manufacture date, firmware before and after, kind, result, "
                             "reason), appended to this file"));
    recordButton = button("btnRecord", tr("&Record…"),
                          tr("Choose the CSV file the run appends one line per unit to (a new "
                             "file starts with a header line)"));

    auto caption = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // Grid columns: caption, path, choose button, and for firmware alone a fourth column with No
    // firmware.
    form->addWidget(caption(tr("Profile:")), 0, 0);
    form->addWidget(profileEdit, 0, 1);
    form->addWidget(profileButton, 0, 2);
    form->addWidget(caption(tr("Firmware:")), 1, 0);
    form->addWidget(firmwareEdit, 1, 1);
    form->addWidget(firmwareButton, 1, 2);
    form->addWidget(noFirmwareButton, 1, 3);
    form->addWidget(caption(tr("Record:")), 2, 0);
    form->addWidget(recordEdit, 2, 1);
    form->addWidget(recordButton, 2, 2);
    // Only the path column stretches, so long paths get the width and the buttons keep their size.
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    auto* runRow = new QHBoxLayout;
    // Checked to begin with; start copies its state into the job's verify flag, so changes made
    // during a run have no effect on it.
    verifyBox = new QCheckBox(tr("&Verify every unit by reading it back"), this);
    verifyBox->setObjectName(QStringLiteral("chkVerify"));
    verifyBox->setChecked(true);
    runRow->addWidget(verifyBox);
    runRow->addSpacing(16);
    auto* countLabel = new QLabel(tr("Stop &after"), this);
    countEdit = new QSpinBox(this);
    countEdit->setObjectName(QStringLiteral("spnCount"));
    // 0 is shown as "no limit"; start hands the value as it stands to the run's setCount.
    countEdit->setRange(0, 100000);
    countEdit->setSpecialValueText(tr("no limit"));
    countEdit->setSuffix(tr(" units"));
    countLabel->setBuddy(countEdit);
    runRow->addWidget(countLabel);
    runRow->addWidget(countEdit);
    runRow->addStretch(1);
    startButton = button("btnStart", tr("&Start"), QString());
    stopButton = button("btnStop", tr("S&top"), QString());
    QFont bold = font;
    bold.setBold(true);
    startButton->setFont(bold);
    startButton->setMinimumWidth(110);
    stopButton->setMinimumWidth(110);
    runRow->addWidget(startButton);
    runRow->addWidget(stopButton);
    layout->addLayout(runRow);

    // showMessage writes here; the text can be selected so that an error can be copied.
    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("lblMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(messageLabel);

    // One lane per adapter, made when a run starts. Many adapters' lanes scroll, so that the
    // window still fits the screen.
    laneArea = new QWidget;
    laneArea->setObjectName(QStringLiteral("pnlLanes"));
    m_laneGrid = new QGridLayout(laneArea);
    m_laneGrid->setContentsMargins(0, 0, 0, 0);
    m_laneGrid->setSpacing(10);
    // Shown only until the first lanes are built; buildLanes hides it and nothing shows it again.
    laneHint = new QLabel(tr("Each adapter gets a lane here once the run starts."), laneArea);
    laneHint->setAlignment(Qt::AlignCenter);
    laneHint->setMinimumHeight(150);
    QPalette dim = laneHint->palette();
    dim.setColor(QPalette::WindowText, theme::DimText);
    laneHint->setPalette(dim);
    m_laneGrid->addWidget(laneHint, 0, 0);
    m_laneScroll = new QScrollArea(this);
    m_laneScroll->setObjectName(QStringLiteral("scrLanes"));
    m_laneScroll->setFrameShape(QFrame::NoFrame);
    // The lane area follows the viewport's width, and with no horizontal scroll bar the lanes
    // shrink to fit instead of scrolling sideways.
    m_laneScroll->setWidgetResizable(true);
    m_laneScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_laneScroll->setWidget(laneArea);
    // The window's own background behind the lanes, not the viewport's.
    m_laneScroll->viewport()->setAutoFillBackground(false);
    laneArea->setAutoFillBackground(false);
    layout->addWidget(m_laneScroll);
    // With no lanes yet this makes the scroll area exactly the hint's height.
    fitLaneArea();

    auto* counters = new QHBoxLayout;
    counters->setSpacing(24);
    // Captures the constructor's locals by reference; it is only called within the constructor,
    // while they still exist. It returns the value label, the one showCounters updates.
    auto counter = [&](const char* name, const QString& text, const QString& tip) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        auto* c = new QLabel(text, this);
        c->setPalette(dim);
        auto* v = new QLabel(QStringLiteral("0"), this);
        v->setObjectName(QLatin1String(name));
        QFont big = font;
        big.setPixelSize(22);
        big.setBold(true);
        v->setFont(big);
        v->setToolTip(tip);
        c->setToolTip(tip);
        box->addWidget(c);
        box->addWidget(v);
        counters->addLayout(box);
        return v;
    };
    unitsValue = counter("lblUnits", tr("Units"), tr("Servos taken in this run"));
    passedValue = counter("lblPassed", tr("Passed"), tr("Servos that hold the profile"));
    failedValue = counter("lblFailed", tr("Failed"), tr("Servos that failed; the table says why"));
    perUnitValue = counter("lblPerUnit", tr("Time per unit"),
                           tr("A unit's own time on average, from the servo found to its result: "
                              "the time spent waiting for servos to be put in and taken out is "
                              "not counted"));
    // A dash until the first unit; showCounters puts it back whenever the summary has no units.
    perUnitValue->setText(QStringLiteral("–"));
    counters->addStretch(1);
    layout->addLayout(counters);

    // Six columns, in the order of the cells onUnit builds; the newest unit goes in row 0.
    unitsTable = new QTableWidget(0, 6, this);
    unitsTable->setObjectName(QStringLiteral("tblUnits"));
    unitsTable->setHorizontalHeaderLabels(
        {tr("Time"), tr("Adapter"), tr("Servo"), tr("Firmware"), tr("Result"), tr("Reason")});
    unitsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    unitsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    unitsTable->setAlternatingRowColors(true);
    unitsTable->verticalHeader()->hide();
    unitsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    unitsTable->horizontalHeader()->setStretchLastSection(true);
    unitsTable->setMinimumHeight(120);
    unitsTable->setToolTip(tr("The last units, newest first; the record file has them all"));
    layout->addWidget(unitsTable, 1);

    // The choose buttons return at once during a run, on top of being disabled, so a queued click
    // can't change a setting mid-run.
    connect(profileButton, &QPushButton::clicked, this, &ProductionWindow::chooseProfile);
    connect(firmwareButton, &QPushButton::clicked, this, &ProductionWindow::chooseFirmware);
    connect(noFirmwareButton, &QPushButton::clicked, this, [this] { setFirmwarePath(QString()); });
    connect(recordButton, &QPushButton::clicked, this, &ProductionWindow::chooseRecord);
    connect(startButton, &QPushButton::clicked, this, &ProductionWindow::start);
    connect(stopButton, &QPushButton::clicked, this, &ProductionWindow::stop);
    // Escape goes through close(), and so through closeEvent's question while a run goes on.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Restoring stores the same values again; remember sees they are unchanged and does nothing.
    // The updateControls after it covers the case where nothing was restored.
    restoreChoices();
    updateControls();
}

ProductionWindow::~ProductionWindow() {
    // A run still going on ends with its threads here; the window's session is shut down
    // with the main window and needs no resume.
    m_run.reset();
}

// ------------------------------------------------------------------------------ choices

QFileDialog* ProductionWindow::fileDialog(QFileDialog*& dialog, const char* name,
                                          const QString& filter, bool save) {
    // Each dialog is made once, on first use, and kept through the reference, so it keeps its
    // folder and filter between choices.
    if (!dialog) {
        dialog = new QFileDialog(this);
        dialog->setObjectName(QLatin1String(name));
        dialog->setNameFilters({filter, tr("All files (*)")});
        if (save) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            // A name typed without a suffix gets .csv.
            dialog->setDefaultSuffix(QStringLiteral("csv"));
            // The record is appended to, never replaced.
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
        }
    }
    return dialog;
}

// An empty path means the dialog was cancelled, and the chosen profile stays as it was.
void ProductionWindow::chooseProfile() {
    if (running())
        return;
    // "profile" names the folder the dialog opens in; the file itself is remembered apart, under
    // production/profile, by setProfilePath.
    const QString path = chooseFile(
        fileDialog(m_profileDialog, "dlgProfile", tr("Profiles (*.svo *.json)"), false), "profile");
    if (!path.isEmpty())
        setProfilePath(path);
}

void ProductionWindow::chooseFirmware() {
    if (running())
        return;
    const QString path =
        chooseFile(fileDialog(m_firmwareDialog, "dlgFirmware", tr("Firmware files (*.sfw)"), false),
                   "productionFirmware");
    if (!path.isEmpty())
        setFirmwarePath(path);
}

void ProductionWindow::chooseRecord() {
    if (running())
        return;
    const QString path = chooseFile(
        fileDialog(m_recordDialog, "dlgRecord", tr("CSV files (*.csv)"), true), "record");
    if (!path.isEmpty())
        setRecordPath(path);
}

// Opens in the folder remembered under folderKey(name), and after a choice remembers the absolute
// folder of the file chosen, so the next dialog of the same name starts there.
QString ProductionWindow::chooseFile(QFileDialog* dialog, const char* name) {
    const QString key = folderKey(name);
    const QString path = runFileDialogIn(dialog, m_settings.remembered.value(key), runFileDialog);
    if (!path.isEmpty())
        remember(key, QFileInfo(path).absolutePath());
    return path;
}

// The keys setProfilePath, setFirmwarePath and setRecordPath store under.
void ProductionWindow::restoreChoices() {
    const QString profile = m_settings.remembered.value(QStringLiteral("production/profile"));
    const QString firmware = m_settings.remembered.value(QStringLiteral("production/firmware"));
    const QString record = m_settings.remembered.value(QStringLiteral("production/record"));
    // A file gone since (or on a medium not mounted now) is simply not chosen; a record that
    // doesn't exist yet is made by the run, so its folder is enough.
    if (!profile.isEmpty() && QFileInfo(profile).isFile())
        setProfilePath(profile);
    if (!firmware.isEmpty() && QFileInfo(firmware).isFile())
        setFirmwarePath(firmware);
    // Only the record's folder must exist, since the record file itself is made by the run.
    if (!record.isEmpty() && QFileInfo(QFileInfo(record).absolutePath()).isDir())
        setRecordPath(record);
}

// Writes only when the key is missing or holds another value; an empty value over a missing key is
// still stored.
void ProductionWindow::remember(const QString& key, const QString& value) {
    if (m_settings.remembered.contains(key) && m_settings.remembered.value(key) == value)
        return;
    QString error;
    // The first failure to store shows its error as a problem; later failures say nothing, so the
    // message line is not taken over by a settings problem that keeps recurring.
    if (m_settings.remember(key, value, &error) || m_rememberProblemTold)
        return;
    m_rememberProblemTold = true;
    showMessage(error, true);
}

void ProductionWindow::setProfilePath(const QString& path) {
    // The settings get the absolute path, and the window keeps the path as given; an empty path is
    // stored empty.
    remember(QStringLiteral("production/profile"),
             path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    m_profilePath = path;
    profileEdit->setText(QDir::toNativeSeparators(path));
    updateControls();
}

void ProductionWindow::setFirmwarePath(const QString& path) {
    // Empty too: "No firmware" is a choice to keep.
    remember(QStringLiteral("production/firmware"),
             path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    m_firmwarePath = path;
    firmwareEdit->setText(QDir::toNativeSeparators(path));
    updateControls();
}

void ProductionWindow::setRecordPath(const QString& path) {
    remember(QStringLiteral("production/record"),
             path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    m_recordPath = path;
    recordEdit->setText(QDir::toNativeSeparators(path));
    updateControls();
}

// While a reason is set, Start is disabled with it as its tooltip; an empty reason removes the
// block.
void ProductionWindow::setStartBlocked(const QString& reason) {
    m_startBlocked = reason;
    updateControls();
}

// ------------------------------------------------------------------------ start and stop

void ProductionWindow::start() {
    // The same conditions as the reasons updateControls gives, checked again because start can be
    // called directly as well as from the button.
    if (running() || !m_startBlocked.isEmpty() || m_profilePath.isEmpty() || m_recordPath.isEmpty())
        return;
    std::string error;
    // A profile that can't be read stops the start with the reader's error, before anything
    // touches the session.
    std::optional<ProductionJob> job =
        ProductionJob::fromProfile(m_profilePath.toStdString(), &error);
    if (!job) {
        showMessage(QString::fromStdString(error), true);
        return;
    }
    job->verify = verifyBox->isChecked();
    // Every unit would get them: asked once before the first servo, not found after the last.
    const std::vector<Implausible> implausible = implausibleSettings(job->kind, job->profile);
    if (!implausible.empty() &&
        !confirmImplausible(tr("%1 holds settings the editor could not set:\n%2\n\nWrite them "
                               "into every servo all the same?")
                                .arg(QFileInfo(m_profilePath).fileName(),
                                     QString::fromStdString(describeImplausible(implausible)))))
        return;
    if (!m_firmwarePath.isEmpty()) {
        // The firmware is checked against the settings before any adapter is taken; failing, the
        // start ends here and the phase stays Idle.
        if (!job->setFirmware(m_firmwarePath.toStdString(), m_settings, &error)) {
            showMessage(
                tr("The firmware file \"%1\" can't be used: %2")
                    .arg(QDir::toNativeSeparators(m_firmwarePath), QString::fromStdString(error)),
                true);
            return;
        }
    }
    // A copy kept until onSessionSuspended builds the run from it; abandonStart and onRunFinished
    // release it.
    m_job = std::make_unique<ProductionJob>(*job);
    setPhase(Phase::Preparing);
    showMessage(tr("Starting…"), false);

    // The session lets go of its adapter on its own thread; only then may a run's session
    // take it. The adapters plugged in are read there too, from the same list.
    auto* relay = new SuspendRelay;
    relay->moveToThread(m_session->thread());
    connect(relay, &SuspendRelay::suspended, this, &ProductionWindow::onSessionSuspended);
    QMetaObject::invokeMethod(relay, [relay, session = m_session] {
        session->setSuspended(true);
        emit relay->suspended(session->pluggedAdapters());
        relay->deleteLater();
    });
}

// Stop pressed while preparing left the phase Stopping: the start is abandoned with the message
// "Not started." Any phase other than Preparing ignores the reply.
void ProductionWindow::onSessionSuspended(const std::vector<PluggedAdapter>& plugged) {
    if (m_phase == Phase::Stopping) {
        abandonStart(QString());
        return;
    }
    if (m_phase != Phase::Preparing)
        return;
    const std::vector<ProductionRun::Adapter> adapters =
        m_devices.simulate ? simulatedRunAdapters(m_devices, simulatedScenarios)
                           : pluggedRunAdapters(m_devices, plugged);
    if (adapters.empty()) {
        abandonStart(tr("No adapter (USB %1) is plugged in.").arg(adapterUsbId()));
        return;
    }
    m_run = std::make_unique<ProductionRun>(*m_job, adapters);
    // 0 goes through as it is; the spin box shows it as no limit.
    m_run->setCount(countEdit->value());
    m_run->setPollInterval(pollInterval);
    QString error;
    QString recordNotice;
    // The record is opened before any thread starts, so a record that can't be written stops the
    // start and leaves no adapter busy. recordNotice comes back non-empty when the record was
    // repaired.
    if (!m_run->setRecord(m_recordPath, &error, &recordNotice)) {
        m_run.reset();
        abandonStart(error);
        return;
    }
    // A fresh run starts from zero: empty summary, zero counters, empty table and new lanes.
    m_summary = ProductionSummary();
    showCounters();
    unitsTable->setRowCount(0);
    buildLanes(adapters);
    // Connected before start, so the signals from the run's first steps reach the window.
    connect(m_run.get(), &ProductionRun::laneStep, this, &ProductionWindow::onLaneStep);
    connect(m_run.get(), &ProductionRun::unitFinished, this, &ProductionWindow::onUnit);
    connect(m_run.get(), &ProductionRun::problem, this,
            [this](const QString& text) { showMessage(text, true); });
    connect(m_run.get(), &ProductionRun::finished, this, &ProductionWindow::onRunFinished);
    // A run that fails to start is dropped and the session resumed through abandonStart, as for
    // the failures above.
    if (!m_run->start(&error)) {
        m_run.reset();
        abandonStart(error);
        return;
    }
    setPhase(Phase::Running);
    const QString running =
        adapters.size() == 1
            ? tr("Running: put a servo into the adapter, take it out when its lane "
                 "says PASS or FAIL, put in the next.")
            : tr("Running on %1 adapters: put a servo into each, take it out when its "
                 "lane says PASS or FAIL, put in the next.")
                  .arg(adapters.size());
    // A repaired record is told, not hidden behind the instructions.
    showMessage(recordNotice.isEmpty() ? running : running + QLatin1Char(' ') + recordNotice,
                false);
}

// Releases the job and gives the adapter back to the window's own session. An empty message means
// the start was stopped on purpose. A close asked for during Preparing is carried out here;
// closeEvent then accepts it, since the phase is Idle.
void ProductionWindow::abandonStart(const QString& message) {
    m_job.reset();
    resumeSession();
    setPhase(Phase::Idle);
    if (!message.isEmpty())
        showMessage(message, true);
    else
        showMessage(tr("Not started."), false);
    if (m_closeWhenEnded)
        close();
}

// During Preparing only the phase changes, and onSessionSuspended abandons the start when the
// session answers. In Running the run is asked to stop; in Idle or Stopping nothing happens, so a
// second Stop is harmless.
void ProductionWindow::stop() {
    if (m_phase == Phase::Preparing) {
        setPhase(Phase::Stopping);
        return;
    }
    if (m_phase != Phase::Running)
        return;
    setPhase(Phase::Stopping);
    showMessage(tr("Stopping once the units under way are done…"), false);
    m_run->stop();
}

// The final summary replaces the one onUnit kept up to date. m_problem holds the last message
// shown if that was a problem, so for example "Finished: <summary>. <problem>" keeps a problem
// that came after the last plain message; the "Stopping…" message clears it.
void ProductionWindow::onRunFinished() {
    m_summary = m_run->summary();
    showCounters();
    const QString problem = m_problem;
    showMessage(tr("Finished: %1.").arg(QString::fromStdString(m_summary.text())) +
                    (problem.isEmpty() ? QString() : QLatin1Char(' ') + problem),
                !problem.isEmpty());
    // The run's sessions hold the adapters until their threads end, which is after this
    // signal has returned; the window's own session takes them back after that.
    QTimer::singleShot(0, this, [this] {
        m_run.reset();
        m_job.reset();
        resumeSession();
        setPhase(Phase::Idle);
        if (m_closeWhenEnded)
            close();
    });
}

// Runs on the session's thread, where start suspended it.
void ProductionWindow::resumeSession() {
    QMetaObject::invokeMethod(m_session, [session = m_session] { session->setSuspended(false); });
}

// A close during a run is always refused at first. If a close is already waiting for the run to
// end, it returns without asking again; otherwise a Yes to the question stops the run, and
// abandonStart or onRunFinished closes the window once the phase is back to Idle.
void ProductionWindow::closeEvent(QCloseEvent* event) {
    if (!running()) {
        m_closeWhenEnded = false;
        event->accept();
        return;
    }
    event->ignore();
    if (m_closeWhenEnded)
        return;
    if (!confirmStop(false))
        return;
    m_closeWhenEnded = true;
    stop();
}

// runningChanged is emitted only when running() changes, not on every phase change; moving from
// Preparing to Running, for example, may not emit it.
void ProductionWindow::setPhase(Phase phase) {
    const bool wasRunning = running();
    m_phase = phase;
    updateControls();
    if (wasRunning != running())
        emit runningChanged(running());
}

// m_problem is emptied by any plain message, so only a problem still on show is carried into the
// summary when the run finishes. The "problem" property lets the current kind of message be read
// from the label.
void ProductionWindow::showMessage(const QString& text, bool problem) {
    m_problem = problem ? text : QString();
    messageLabel->setText(text);
    messageLabel->setProperty("problem", problem);
    QPalette pal = messageLabel->palette();
    pal.setColor(QPalette::WindowText, problem ? theme::Warn.lighter(125) : theme::Text);
    messageLabel->setPalette(pal);
}

// The run settings can be changed only in Idle; Preparing and Stopping lock them as a run does.
void ProductionWindow::updateControls() {
    const bool idle = m_phase == Phase::Idle;
    for (QPushButton* b : {profileButton, firmwareButton, recordButton})
        b->setEnabled(idle);
    profileButton->setToolTip(idle ? tr("Choose the profile (*.svo or *.json) every servo gets")
                                   : notWhileRunning());
    firmwareButton->setToolTip(
        idle ? tr("Choose a firmware file (*.sfw) to put onto every servo first")
             : notWhileRunning());
    recordButton->setToolTip(idle ? tr("Choose the CSV file the run appends one line per unit to "
                                       "(a new file starts with a header line)")
                                  : notWhileRunning());
    noFirmwareButton->setEnabled(idle && !m_firmwarePath.isEmpty());
    noFirmwareButton->setToolTip(!idle ? notWhileRunning()
                                 : m_firmwarePath.isEmpty()
                                     ? tr("No firmware is chosen: every servo keeps its own")
                                     : tr("Put no firmware on; every servo keeps its own"));
    verifyBox->setEnabled(idle);
    verifyBox->setToolTip(idle ? tr("Read every written block back and compare; a servo that "
                                    "doesn't hold what was written fails")
                               : notWhileRunning());
    countEdit->setEnabled(idle);
    countEdit->setToolTip(idle ? tr("Stop once this many units are done on all adapters "
                                    "together; no limit: until you press Stop")
                               : notWhileRunning());

    // The first reason that applies is the one shown: a run going on, then an outside block, then
    // the missing profile, then the missing record.
    QString why;
    if (!idle)
        why = tr("A run goes on");
    else if (!m_startBlocked.isEmpty())
        why = m_startBlocked;
    else if (m_profilePath.isEmpty())
        why = tr("Choose a profile first (Alt+P)");
    else if (m_recordPath.isEmpty())
        why = tr("Choose the record file first (Alt+R)");
    startButton->setEnabled(why.isEmpty());
    startButton->setToolTip(why.isEmpty()
                                ? tr("Start the run: every adapter takes servo after servo")
                                : tr("Not available: %1").arg(why));
    // Stop is offered while Preparing too, so a start whose session hasn't answered yet can still
    // be called off.
    const bool canStop = m_phase == Phase::Running || m_phase == Phase::Preparing;
    stopButton->setEnabled(canStop);
    stopButton->setToolTip(canStop ? tr("Take no further servo; the units under way finish first")
                           : m_phase == Phase::Stopping
                               ? tr("Stopping: the units under way finish first")
                               : tr("No run goes on"));
}

// ------------------------------------------------------------------------------- lanes

void ProductionWindow::buildLanes(const std::vector<ProductionRun::Adapter>& adapters) {
    // Deleting a frame also deletes its labels, which are its children, and removes it from the
    // grid.
    for (LaneView& lane : lanes)
        delete lane.frame;
    lanes.clear();
    laneHint->hide();
    // Four abreast fill a bench; more go on a second row. Every lane is as wide as the next,
    // whatever its texts.
    const int columns = std::min<int>(4, static_cast<int>(adapters.size()));
    for (int column = 0; column < 4; ++column)
        m_laneGrid->setColumnStretch(column, column < columns ? 1 : 0);
    QFont nameFont = font();
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    QFont stateFont = font();
    // A second row of lanes gets lower panels, so that both rows and the table still fit.
    const int statePixels = adapters.size() > 4 ? 40 : 56;
    stateFont.setPixelSize(statePixels);
    stateFont.setBold(true);
    QFont stepFont = font();
    stepFont.setPixelSize(14);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        LaneView lane;
        lane.frame = new QFrame(laneArea);
        lane.frame->setObjectName(QStringLiteral("lane%1").arg(i + 1));
        lane.frame->setFrameShape(QFrame::StyledPanel);
        lane.frame->setAutoFillBackground(true);
        QPalette pal = lane.frame->palette();
        pal.setColor(QPalette::Window, theme::Panel);
        lane.frame->setPalette(pal);
        auto* box = new QVBoxLayout(lane.frame);
        box->setContentsMargins(10, 8, 10, 8);
        box->setSpacing(6);
        lane.adapterLabel = new QLabel(adapters[i].name, lane.frame);
        lane.adapterLabel->setObjectName(QStringLiteral("lblAdapter"));
        lane.adapterLabel->setFont(nameFont);
        // Ignored horizontally: a long adapter name or step text can't make its lane wider than
        // the others.
        lane.adapterLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lane.adapterLabel->setToolTip(adapters[i].path.isEmpty()
                                          ? tr("The adapter this lane programs")
                                          : tr("The adapter at %1").arg(adapters[i].path));
        lane.stateLabel = new StateLabel(statePixels, lane.frame);
        lane.stateLabel->setObjectName(QStringLiteral("lblState"));
        lane.stateLabel->setFont(stateFont);
        lane.stateLabel->setAlignment(Qt::AlignCenter);
        lane.stateLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Twice the face's size, for example 112 for 56, so the state text has room above and
        // below.
        lane.stateLabel->setFixedHeight(statePixels * 2);
        lane.stateLabel->setToolTip(
            tr("PASS (green): the servo holds the profile. FAIL (red): the line below and the "
               "table say why. Grey: waiting; blue: working; amber: paused."));
        lane.stepLabel = new QLabel(lane.frame);
        lane.stepLabel->setObjectName(QStringLiteral("lblStep"));
        lane.stepLabel->setFont(stepFont);
        lane.stepLabel->setWordWrap(true);
        lane.stepLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Room for four lines of the step text, which is where a failure's reason and the last
        // unit appear.
        lane.stepLabel->setMinimumHeight(QFontMetrics(stepFont).lineSpacing() * 4);
        lane.stepLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        lane.countLabel = new QLabel(lane.frame);
        lane.countLabel->setObjectName(QStringLiteral("lblLaneCount"));
        QPalette dim = lane.countLabel->palette();
        dim.setColor(QPalette::WindowText, theme::DimText);
        lane.countLabel->setPalette(dim);
        box->addWidget(lane.adapterLabel);
        box->addWidget(lane.stateLabel);
        box->addWidget(lane.stepLabel);
        box->addWidget(lane.countLabel);
        // Each lane's lines start at its top, level with its neighbours'.
        box->addStretch(1);
        const int index = static_cast<int>(i);
        // Row index / columns and column index % columns, matching the columns set above.
        m_laneGrid->addWidget(lane.frame, index / columns, index % columns);
        setLaneState(lane, "idle", tr("WAITING"));
        lane.countLabel->setText(tr("No units yet"));
        lanes.push_back(lane);
    }
    fitLaneArea();
    fitScreen();
}

// The scroll area's height comes from the first lane's size hint, since every lane is made alike.
// Six lanes of height h with spacing 10: 2 rows, minimum and maximum 2h+10. Ten lanes: 3 rows,
// minimum 2h+10 and maximum 3h+20, so the third row scrolls.
void ProductionWindow::fitLaneArea() {
    // Up to two rows of lanes are shown whole; more scroll. Two rows with the choices above and
    // the counters and the table below still fit a 1280x1024 screen. Lanes just made are not
    // shown yet: their rows are counted here.
    if (lanes.empty()) {
        m_laneScroll->setFixedHeight(laneHint->sizeHint().height());
        return;
    }
    const int count = static_cast<int>(lanes.size());
    const int columns = std::min(4, count);
    const int rows = (count + columns - 1) / columns;
    const int row = lanes.front().frame->sizeHint().height();
    const int spacing = m_laneGrid->verticalSpacing();
    auto height = [&](int n) { return n * row + (n - 1) * spacing; };
    m_laneScroll->setMinimumHeight(height(std::min(rows, 2)));
    m_laneScroll->setMaximumHeight(height(rows));
}

void ProductionWindow::fitScreen() {
    // The whole window on the screen it opens on: no larger than the screen leaves room for,
    // nor placed partly off it. Before the first show the frame is not known yet: room is left
    // for a title bar.
    const QScreen* s = parentWidget() ? parentWidget()->screen() : screen();
    if (!s)
        return;
    const QRect available = s->availableGeometry();
    // The frame is measured only once it differs from the client geometry; until then a fixed
    // allowance stands in, eight times as high as wide for the title bar.
    const bool framed = isVisible() && frameGeometry() != geometry();
    const QSize frame =
        framed ? frameGeometry().size() - size() : QSize(2 * FrameAllowance, 8 * FrameAllowance);
    // Shrinks to what the screen leaves room for, but never below the minimum size hint, which
    // wins when the two conflict.
    resize(size().boundedTo(available.size() - frame).expandedTo(minimumSizeHint()));
    QPoint at = pos();
    // Centred over the main window only until the first show; afterwards the current position is
    // kept and only pulled back onto the screen.
    if (!m_placed && parentWidget()) {
        // Over the main window, as a dialog would be.
        at = parentWidget()->frameGeometry().center() -
             QPoint((width() + frame.width()) / 2, (height() + frame.height()) / 2);
    }
    const QSize whole = size() + frame;
    // The upper bound is never below the lower one, so a window wider than the screen goes to the
    // left edge: with available x 0..1279 and a whole width of 1300, the bound is max(0, -20) = 0.
    at.setX(std::clamp(at.x(), available.left(),
                       std::max(available.left(), available.right() + 1 - whole.width())));
    at.setY(std::clamp(at.y(), available.top(),
                       std::max(available.top(), available.bottom() + 1 - whole.height())));
    move(at);
}

void ProductionWindow::showEvent(QShowEvent* event) {
    // Only the first show the program itself asks for places the window; spontaneous shows, such
    // as restoring from minimised, keep where the user put it.
    if (!m_placed && !event->spontaneous()) {
        fitScreen();
        m_placed = true;
    }
    QWidget::showEvent(event);
}

// Sets the panel's colours, its "state" property, the paused flag and the text, then fits the
// text.
void ProductionWindow::setLaneState(LaneView& lane, const char* state, const QString& text) {
    for (const PanelColours& colours : Panels) {
        if (qstrcmp(colours.state, state) != 0)
            continue;
        lane.stateLabel->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; }")
                .arg(QLatin1String(colours.background), QLatin1String(colours.text)));
    }
    lane.stateLabel->setProperty("state", QLatin1String(state));
    // The paused flag follows from the state set last: any state other than "paused" clears it.
    lane.paused = qstrcmp(state, "paused") == 0;
    lane.stateLabel->setText(text);
    // Each state label is made in buildLanes as a StateLabel, which makes this cast hold.
    static_cast<StateLabel*>(lane.stateLabel)->fit();
}

// An index outside the current lanes is dropped.
void ProductionWindow::onLaneStep(int index, LaneStep step, const QString& text) {
    if (index < 0 || index >= static_cast<int>(lanes.size()))
        return;
    LaneView& lane = lanes[static_cast<std::size_t>(index)];
    // An operator who looks up late must still see how the last servo ended: its verdict
    // stays until the next servo goes in.
    QString lastUnit = lane.lastResult;
    // A trailing full stop or exclamation mark is cut so the text can be punctuated again: "FAIL:
    // no answer." becomes "FAIL: no answer. Insert the next servo."
    if (lastUnit.endsWith(QLatin1Char('.')) || lastUnit.endsWith(QLatin1Char('!')))
        lastUnit.chop(1);
    const QString withLastUnit =
        lastUnit.isEmpty() ? text : tr("%1\nLast unit: %2").arg(text, lastUnit);
    // The plain step text; the cases below put the last unit's result next to it where that has to
    // stay visible.
    lane.stepLabel->setText(text);
    // A long reason in a narrow lane is cut off; the whole of it is one hover away.
    lane.stepLabel->setToolTip(text);
    switch (step) {
    case LaneStep::WaitingForAdapter:
    case LaneStep::Paused:
        if (step == LaneStep::Paused)
            setLaneState(lane, "paused", tr("PAUSED"));
        else
            setLaneState(lane, "idle", tr("NO ADAPTER"));
        lane.stepLabel->setText(withLastUnit);
        lane.stepLabel->setToolTip(withLastUnit);
        break;
    case LaneStep::WaitingForServo:
        // Only a lane that has had no unit yet shows INSERT SERVO; otherwise the panel keeps PASS
        // or FAIL.
        if (lastUnit.isEmpty()) {
            setLaneState(lane, "idle", tr("INSERT SERVO"));
        } else {
            // The panel keeps PASS or FAIL; the line below asks for the next servo.
            const QString next = tr("%1. Insert the next servo.").arg(lastUnit);
            lane.stepLabel->setText(next);
            lane.stepLabel->setToolTip(next);
        }
        break;
    case LaneStep::Updating:
    case LaneStep::WaitingForRestart:
    case LaneStep::Writing:
        setLaneState(lane, "working", tr("WORKING"));
        break;
    case LaneStep::WaitingForRemoval:
        // The unit's record came just before this step; its result stays up until the servo
        // is taken out. Back from a pause with that servo still in, the result is up again.
        if (lane.paused && lane.lastPassed) {
            const bool passed = *lane.lastPassed;
            setLaneState(lane, passed ? "pass" : "fail", passed ? tr("PASS") : tr("FAIL"));
        }
        break;
    case LaneStep::Stopped:
        // The last unit's result stays readable after the run.
        if (lane.lastResult.isEmpty())
            setLaneState(lane, "idle", tr("STOPPED"));
        else {
            lane.stepLabel->setText(tr("Stopped. Last unit: %1").arg(lane.lastResult));
            lane.stepLabel->setToolTip(lane.stepLabel->text());
        }
        break;
    }
}

// The counters come from the run's own summary while there is a run, and otherwise stay as they
// were.
void ProductionWindow::onUnit(int index, const UnitRecord& record) {
    m_summary = m_run ? m_run->summary() : m_summary;
    showCounters();
    if (index >= 0 && index < static_cast<int>(lanes.size())) {
        LaneView& lane = lanes[static_cast<std::size_t>(index)];
        // The lane counts only the units reported for it, whatever the run's total says.
        ++lane.units;
        if (!record.passed)
            ++lane.failed;
        lane.lastResult =
            record.passed ? tr("PASS") : tr("FAIL: %1").arg(QString::fromStdString(record.reason));
        lane.lastPassed = record.passed;
        setLaneState(lane, record.passed ? "pass" : "fail",
                     record.passed ? tr("PASS") : tr("FAIL"));
        lane.countLabel->setText(unitCount(lane.units, lane.failed));
    }

    const QString before = QString::fromStdString(record.firmwareBefore);
    const QString after = QString::fromStdString(record.firmwareAfter);
    // Shows a change as "before → after", and shows one version alone when it didn't change or
    // when the version before is unknown.
    const QString firmware =
        before == after || before.isEmpty() ? after : before + QStringLiteral(" → ") + after;
    // The record's time is taken as UTC milliseconds and shown in local time as HH:mm:ss; the full
    // time of the record is in the cell's tooltip.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch())
            .count(),
        QTimeZone::utc());
    const QStringList cells = {
        time.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
        QString::fromStdString(record.adapter),
        QString::fromStdString(trimmedText(record.servoName)),
        firmware,
        record.passed ? tr("PASS") : tr("FAIL"),
        QString::fromStdString(record.reason),
    };
    // Newest first: the new unit goes on top of the table.
    unitsTable->insertRow(0);
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(column == 0 ? QString::fromStdString(recordTime(record.time))
                                     : cells[column]);
        unitsTable->setItem(0, column, item);
    }
    // The same green and red as the pass and fail panels, so the table reads like the lanes.
    QTableWidgetItem* result = unitsTable->item(0, 4);
    result->setBackground(record.passed ? QColor(0x1e, 0x7b, 0x3c) : QColor(0xb3, 0x26, 0x1e));
    result->setForeground(Qt::white);
    QFont bold = unitsTable->font();
    bold.setBold(true);
    result->setFont(bold);
    // Only the last TableRows units stay in the table; the record file keeps them all.
    while (unitsTable->rowCount() > TableRows)
        unitsTable->removeRow(unitsTable->rowCount() - 1);
}

void ProductionWindow::showCounters() {
    unitsValue->setText(QString::number(m_summary.units));
    passedValue->setText(QString::number(m_summary.passed));
    failedValue->setText(QString::number(m_summary.failed));
    // One decimal place, for example 12.34 seconds per unit shows as "12.3 s"; with no units the
    // dash stays, instead of an average of nothing.
    perUnitValue->setText(m_summary.units ? tr("%1 s").arg(m_summary.secondsPerUnit(), 0, 'f', 1)
                                          : QStringLiteral("–"));
}

} // namespace servoprog

#include "productionwindow.moc"
