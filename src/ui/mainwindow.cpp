/*
 * Builds the frameless main window by hand and links it to a ServoSession that may live on another
 * thread. Servo operations started from buttons, keys or the menu go through startOperation, which
 * records the running Operation, disables the operation buttons and queues the request onto the
 * session. The session's signals come back to handlers that fill the identity labels and the
 * editor, and busyChanged(false) ends the operation. Editing without a servo is held in
 * m_editKind: blocks that arrive meanwhile wait in m_insertedServoBlock until leaveEditMode hands
 * the editor back. Quitting waits, through quitWhenIdle and finishQuit, for a running operation or
 * production run to end.
 */
#include "mainwindow.h"

#include "auxsheet.h"
#include "backupsdialog.h"
#include "changemarks.h"
#include "confirmdialog.h"
#include "editorhistory.h"
#include "editorpages.h"
#include "editortips.h"
#include "factoryblock.h"
#include "identity.h"
#include "keyboardaids.h"
#include "plausibility.h"
#include "productionwindow.h"
#include "servokinds.h"
#include "statuslogmarks.h"
#include "theme.h"
#include "widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>

#include <cstdio>

namespace servoprog {

namespace {

// The window's client area; setFixedSize pins the window to it, and the hand-placed geometries
// below are in its pixels.
constexpr QSize ClientSize{748, 476};
// Where setUpInitialState moves the window when it is built, in screen coordinates.
constexpr QPoint OpenPosition{200, 200};
/// On the bottom strip, between its caption and the brand.
constexpr QRect SimulatedMarkArea{488, 11, 96, 19};

// Each identity label starts as its bare prefix (setUpInitialState) and later shows the prefix
// followed by the session's text (showIdentity), so a field not yet reported keeps only the
// prefix.
const QString ServoNamePrefix = QLatin1String(ServoIdentity::NamePrefix);
const QString ManufacturePrefix = QLatin1String(ServoIdentity::ManufacturePrefix);
const QString FirmwarePrefix = QLatin1String(ServoIdentity::FirmwarePrefix);

// Adds a plain page to a stacked control and names it; the stack owns it and numbers it in the
// order of adding, so mainSheet is 0 and auxiliarySheet 1 in outerPages.
QWidget* page(QStackedWidget* control, const char* name) {
    auto* w = new QWidget(control);
    w->setObjectName(QLatin1String(name));
    control->addWidget(w);
    return w;
}

// Sets the object name and hands back the same pointer with its own type, so a widget can be made,
// named and stored in one expression.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

/// A tab sheet that paints its background picture whenever it is shown, so sheets that never
/// are cost nothing.
class PictureSheet : public QWidget {
public:
    // Styled background off: the sheet's look comes from the picture its paintEvent draws.
    PictureSheet(QWidget* parent, QSize size, QString caption)
        : QWidget(parent), m_size(size), m_caption(std::move(caption)) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    // Paints the whole page picture at m_size on every paint, whatever region asked for it; m_size
    // is the size the sheet was made with (761 × 353 for the parameter pages).
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        theme::paintPageBackground(p, m_size, m_caption);
    }

private:
    // Size the picture is painted at, fixed when the sheet is made.
    QSize m_size;
    // Heading handed to the page painter; the scene-test and empty sheets get an empty one.
    QString m_caption;
};

} // namespace

/// The firmware update's questions, asked on the session's thread and answered by the
/// window's dialogs on the window's thread. The session's thread waits for the answer; the
/// window goes on painting meanwhile.
class MainWindow::Questions : public UpdateQuestions {
public:
    // Held by the window through m_questions, so it is destroyed with the window; the destructor
    // takes it back from the session.
    explicit Questions(MainWindow& window) : m_window(window) {}

    // Runs chooseFirmwareFile on the window's thread and hands the chosen path to the session as a
    // std::string.
    std::string firmwareFile() override {
        return onWindowThread([this] { return m_window.chooseFirmwareFile(); }).toStdString();
    }
    // The std::string becomes a QString before the call is queued and the lambda holds that copy,
    // so nothing refers to the session's string while the window answers.
    bool confirmModel(const std::string& text) override {
        return onWindowThread(
            [this, text = QString::fromStdString(text)] { return m_window.confirmModel(text); });
    }

private:
    // On the window's own thread the question is asked directly: a blocking queued call to an
    // object on the calling thread would deadlock. From any other thread ask runs on the window's
    // thread while the caller blocks until it has returned, its result written into answer.
    template <typename F> auto onWindowThread(F ask) -> decltype(ask()) {
        if (QThread::currentThread() == m_window.thread())
            return ask();
        // Value-initialised, so if the call is not carried out the answer is false or an empty
        // string.
        decltype(ask()) answer{};
        QMetaObject::invokeMethod(&m_window, ask, Qt::BlockingQueuedConnection, &answer);
        return answer;
    }

    // The window the questions are put to; as a member of it, this object never outlives it.
    MainWindow& m_window;
};

// Pairs of description and pattern separated by '|', turned into Qt filters by nameFilters. The
// order counts: OPEN selects entry 0 (parameter files) and chooseFirmwareFile entry 1 (firmware
// files).
const QString MainWindow::OpenFilter =
    QStringLiteral("Servo config file(*.svo)|*.svo|Servo firewire file(*.sfw)|*.sfw");
// A single pair: the save dialog offers parameter files alone, with svo as its default suffix.
const QString MainWindow::SaveFilter = QStringLiteral("Servo config file(*.svo)|*.svo");

// Reads the parts two at a time, description then pattern; a trailing part without a partner is
// dropped, and an empty filter gives an empty list. OpenFilter's four parts give two entries, each
// kept as written since it already ends in its pattern in parentheses; a pair ("Files", "*.svo")
// would give "Files (*.svo)".
QStringList MainWindow::nameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& text = parts[i];
        const QString& pattern = parts[i + 1];
        // The dialog reads the pattern from the parentheses, so a description that already
        // ends with it is shown exactly as written.
        if (text.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            filters << text;
        else
            filters << text + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

// For callers that need no notice once the window listens: beginListening skips the empty
// function.
MainWindow::MainWindow(ServoSession* session, QWidget* parent)
    : MainWindow(session, std::function<void()>(), parent) {}

// Builds its parts in a fixed order: main sheet, editor, buttons, labels, hidden controls,
// auxiliary sheet, editor aids and actions, then the initial state. Later steps use what earlier
// ones made: the editor needs the parameter pages, the tab order the buttons, the actions the
// history.
MainWindow::MainWindow(ServoSession* session, const std::function<void()>& listening,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings(session->settings()),
      m_session(session), m_questions(std::make_unique<Questions>(*this)),
      m_backupStore(session->backupStore()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Program Software"));
    setWindowIcon(QIcon(theme::appIcon(64)));
    setFixedSize(ClientSize);
    setFont(theme::windowFont());
    setAutoFillBackground(true);
    setPalette(theme::windowPalette(palette()));

    // The window reaches file dialogs, the exit, error boxes, the backups dialog and its questions
    // only through these function members; here they are set to the real dialogs and calls.
    runFileDialog = runFileDialogModally;
    // Ends the event loop with the status quitWhenIdle recorded.
    exitApplication = [](int status) { QCoreApplication::exit(status); };
    showError = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };
    runBackupsDialog = [](BackupsDialog* dialog) {
        // An empty path stands for a dialog closed without a choice; onBackupsClicked then does
        // nothing.
        return dialog->exec() == QDialog::Accepted ? dialog->chosenPath() : QString();
    };
    ask = [this](const QString& text, QMessageBox::StandardButtons buttons) {
        return QMessageBox::question(this, QStringLiteral("Program Software"), text, buttons);
    };
    // Both kind buttons take the accept role and are told apart by identity; Cancel, Escape or
    // closing the box leave neither of them clicked and give KindNone.
    askEditKind = [this](const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Program Software"), text,
                        QMessageBox::Cancel, this);
        QAbstractButton* kind3 = box.addButton(tr("Kind 3"), QMessageBox::AcceptRole);
        QAbstractButton* kind4 = box.addButton(tr("Kind 4"), QMessageBox::AcceptRole);
        box.exec();
        // "Kind 3" maps to KindMain and "Kind 4" to KindSecond, the two kinds the parameter pages
        // show.
        return box.clickedButton() == kind3   ? KindMain
               : box.clickedButton() == kind4 ? KindSecond
                                              : KindNone;
    };

    // A session on a thread of its own is listened to first: it may be set going while the
    // pages are built, and what it says meanwhile is queued until this constructor has
    // returned. One on this thread is heard at once, so only once the window is complete.
    const bool sessionQueues = m_session->thread() != thread();
    // Decided once; the same flag picks the matching call after setUpInitialState, so
    // beginListening runs exactly once.
    if (sessionQueues)
        beginListening(listening);

    buildMainSheet();
    // Made after buildMainSheet, whose two parameter pages it fills; the build steps that follow
    // place their widgets over those pages.
    editor = new EditorPages(mainParameterPage, secondKindPage, this);
    buildButtonColumn();
    buildIdentityLabels();
    buildHiddenControls();
    // After the editor, so the click area on the parameter page lies above its controls.
    AuxSheet::Host host;
    // The host hands the auxiliary sheet the pages it works with, two callbacks that reach the
    // dragger through this, and the site and support entries of the settings.
    host.auxiliarySheet = auxiliarySheet;
    host.sceneTestPage = sceneTestPage;
    host.emptyPage = emptyPage;
    host.mainSheet = mainSheet;
    host.mainParameterPage = mainParameterPage;
    host.addDragHandle = [this](QWidget* handle) { dragger->addHandle(handle); };
    host.beginDrag = [this](const QPoint& globalPos) { dragger->begin(globalPos); };
    host.site = settings.site;
    host.support = settings.support;
    aux = new AuxSheet(std::move(host), this);
    // Each change of the inner stack's page tells the auxiliary sheet which page now shows.
    connect(parameterPages, &QStackedWidget::currentChanged, aux,
            [this] { aux->onInnerPageShown(parameterPages->currentWidget()); });
    connect(outerPages, &QStackedWidget::currentChanged, aux, &AuxSheet::onOuterPageChanged);
    connect(bottomStrip, &PictureBox::clicked, aux, &AuxSheet::onBottomStripClicked);
    connect(bottomStrip, &PictureBox::doubleClicked, aux, &AuxSheet::onBottomStripDoubleClicked);
    // Must run after buildButtonColumn, whose buttons close the tab chain, and before
    // buildActions, which takes the undo and redo actions from the history made here.
    buildEditorAids();
    buildActions();

    // Needs the editor, labels and actions built above: it refreshes the value labels, sets fonts
    // and prefixes and enables the buttons for an idle window.
    setUpInitialState();
    if (!sessionQueues)
        beginListening(listening);
    // No servo yet: the editor waits for one.
    updateEditorAvailability();
    updateEditModeAction();
    updateEditModeLabel();
}

// The questions are handed over before the signals are connected, and both before the version line
// is logged, so the statusLine carrying that line finds its connection. The listening callback,
// when one is given, is called last, once the window hears the session.
void MainWindow::beginListening(const std::function<void()>& listening) {
    m_session->setQuestions(m_questions.get());
    connectSession();
    // Through the session, so the version line heads the log file too.
    QMetaObject::invokeMethod(
        m_session, [session = m_session] { session->logStatus(QStringLiteral("V0.1")); });
    if (listening)
        listening();
}

// Every handler uses this window as its context object, so the connections end when the window is
// destroyed.
void MainWindow::connectSession() {
    // The session may live on another thread: these are queued there, direct here.
    connect(m_session, &ServoSession::statusLine, this,
            [this](const QString& text) { logStatus(text); });
    // The receivers below are made later in the constructor: reached through this.
    connect(m_session, &ServoSession::lineExplained, this,
            [this](const QString& text, LineSeverity severity, const QString& hint) {
                statusMarks->markLastLine(text, severity, hint);
            });
    // A ready adapter clears the spare memo before the indicators switch.
    connect(m_session, &ServoSession::adapterReadyChanged, this, [this](bool ready) {
        if (ready)
            spareMemo->clear();
        showConnection(ready);
    });
    connect(m_session, &ServoSession::identityFieldChanged, this, &MainWindow::showIdentity);
    connect(m_session, &ServoSession::secondKindPageChanged, this, &MainWindow::showSecondKindPage);
    // showParameters relies on m_operation to name the history step and to tell a block from a
    // file from one from the servo.
    connect(m_session, &ServoSession::parametersLoaded, this, &MainWindow::showParameters);
    connect(m_session, &ServoSession::servoBlockChanged, this, &MainWindow::onServoBlockChanged);
    connect(m_session, &ServoSession::linkStateChanged, this, &MainWindow::onLinkStateChanged);
    connect(m_session, &ServoSession::parameterFileSaved, this, &MainWindow::onParameterFileSaved);
    // setChecked fires toggled, which sends the value back to the session, but not triggered, so
    // the session's echo is never stored as the user's choice.
    connect(m_session, &ServoSession::verifyChanged, this,
            [this](bool verify) { verifyAction->setChecked(verify); });
    // Kept for updateOperationButtons, which also needs an idle window before DEFAULT is enabled.
    connect(m_session, &ServoSession::defaultAvailableChanged, this, [this](bool available) {
        m_defaultAvailable = available;
        updateOperationButtons();
    });
    connect(m_session, &ServoSession::busyChanged, this, &MainWindow::onSessionBusyChanged);
    connect(m_session, &ServoSession::fileError, this,
            [this](const QString& text) { showError(QStringLiteral("Program Software"), text); });
    // m_quitStatus is non-negative once quitWhenIdle has run; from then on notices go to stderr
    // instead of a message box.
    connect(m_session, &ServoSession::notice, this, [this](const QString& text) {
        // A program on its way out has no one to answer a box: the console hears of it.
        if (m_quitStatus >= 0)
            std::fprintf(stderr, "servoprog: %s\n", qPrintable(text));
        else
            showError(QStringLiteral("Program Software"), text);
    });
    // Each progress report shows the bar; updateTransferFinished hides it again.
    connect(m_session, &ServoSession::updateProgress, this, &MainWindow::showProgress);
    connect(m_session, &ServoSession::updateTransferFinished, this,
            [this] { updateProgressBar->hide(); });
}

// releaseSession does nothing if closeEvent or finishQuit already ran it. The reset of the
// questions pointer runs on the session's thread, directly when that is this one, so the session
// stops calling the Questions object this window owns.
MainWindow::~MainWindow() {
    releaseSession();
    // A session that outlives the window must not ask it anything any more.
    QMetaObject::invokeMethod(
        m_session, [session = m_session] { session->setQuestions(nullptr); }, Qt::AutoConnection);
}

// Both stacks sit 8 pixels left of their parent, offsetting the x of 8 that children such as the
// title strip are given.
void MainWindow::buildMainSheet() {
    outerPages = named(new QStackedWidget(this), "cxpgcntrl2");
    outerPages->setGeometry(-8, 0, 760, 537);
    mainSheet = page(outerPages, "cxtbsht5");
    auxiliarySheet = page(outerPages, "cxtbsht6");
    outerPages->setCurrentWidget(mainSheet);
    // The window's look stays on its pages: the file dialogs, windows of their own, keep the
    // desktop's colours and stay readable.
    outerPages->setStyleSheet(theme::styleSheet());

    titleStrip = named(new PictureBox(mainSheet), "img1");
    titleStrip->setGeometry(8, 0, 750, 87);
    // Each strip picture is rendered for the size its box was just given.
    titleStrip->setPixmap(theme::titleStrip(titleStrip->size()));

    // The log fills its frame; it takes no focus, so Tab passes it by, and does not wrap, so each
    // status line stays one line.
    statusLogFrame = named(new QWidget(mainSheet), "vgScene1");
    statusLogFrame->setGeometry(16, 8, 633, 73);
    statusLog = named(new QPlainTextEdit(statusLogFrame), "Memo1");
    statusLog->setGeometry(0, 0, 633, 73);
    statusLog->setReadOnly(true);
    statusLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    statusLog->setFrameShape(QFrame::NoFrame);
    statusLog->setFocusPolicy(Qt::NoFocus);
    statusLog->document()->setDocumentMargin(5);
    // Made after the log it marks; logStatus and the lineExplained handler both reach it.
    statusMarks = new StatusLogMarks(statusLog);

    // Cleared when the adapter becomes ready and hidden by the first logged line.
    spareMemo = named(new QPlainTextEdit(mainSheet), "cxm1");
    spareMemo->setGeometry(656, 8, 57, 73);
    spareMemo->setReadOnly(true);
    spareMemo->setFrameShape(QFrame::NoFrame);
    spareMemo->setFocusPolicy(Qt::NoFocus);

    // Fills its background, so the Panel colour that setUpInitialState puts into its palette
    // shows.
    workPanel = named(new QWidget(mainSheet), "rzpnl1");
    workPanel->setGeometry(8, 86, 753, 355);
    workPanel->setAutoFillBackground(true);

    parameterPages = named(new QStackedWidget(workPanel), "cxpgcntrl1");
    parameterPages->setGeometry(-8, 0, 761, 353);
    const QSize pageSize(761, 353);
    // All four inner sheets share the page size; the parameter pages are headed "SERVO PARAMETERS"
    // and the other two have no heading.
    auto sheet = [&](const char* name, const QString& caption) {
        auto* w = new PictureSheet(parameterPages, pageSize, caption);
        w->setObjectName(QLatin1String(name));
        parameterPages->addWidget(w);
        return w;
    };
    mainParameterPage = sheet("cxtbsht1", tr("SERVO PARAMETERS"));
    sceneTestPage = sheet("cxtbsht2", QString());
    emptyPage = sheet("cxtbsht3", QString());
    secondKindPage = sheet("cxtbsht4", tr("SERVO PARAMETERS"));
    // The main parameter page shows first; showSecondKindPage switches between the two parameter
    // pages.
    parameterPages->setCurrentWidget(mainParameterPage);

    bottomStrip = named(new PictureBox(mainSheet), "img2");
    bottomStrip->setGeometry(8, 437, 750, 41);
    bottomStrip->setPixmap(theme::bottomStrip(bottomStrip->size()));

    // The two indicators are made side by side and disabled; showConnection shows one of them and
    // moves it to 16, 447, so the mark sits in the same place whether connected or not.
    connectedIndicator = named(new PictureBox(mainSheet), "imgConn");
    connectedIndicator->setGeometry(16, 447, 25, 25);
    connectedIndicator->setPixmap(theme::connectedIndicator(25));
    connectedIndicator->setEnabled(false);
    connectedIndicator->setToolTip(tr("Adapter connected"));
    disconnectedIndicator = named(new PictureBox(mainSheet), "imgNoConn");
    disconnectedIndicator->setGeometry(40, 447, 25, 25);
    disconnectedIndicator->setPixmap(theme::disconnectedIndicator(25));
    disconnectedIndicator->setEnabled(false);
    disconnectedIndicator->setToolTip(tr("No adapter"));

    // In the bottom strip, between its caption and the brand; only seen during an update.
    updateProgressBar = named(new QProgressBar(mainSheet), "pbUpdate");
    updateProgressBar->setGeometry(272, 450, 320, 18);
    updateProgressBar->setRange(0, 100);
    updateProgressBar->setFormat(tr("Updating firmware %p%"));
    updateProgressBar->hide();

    // Both strips drag the window: the dragger watches them, and their pressed signal starts a
    // drag through onStripPressed.
    dragger = new WindowDragger(this);
    dragger->setObjectName(QStringLiteral("windowDragger"));
    dragger->addHandle(titleStrip);
    dragger->addHandle(bottomStrip);
    connect(titleStrip, &PictureBox::pressed, this, &MainWindow::onStripPressed);
    connect(bottomStrip, &PictureBox::pressed, this, &MainWindow::onStripPressed);
}

// Each row holds the address of the member to fill, the object name, the caption and the top edge;
// the loop makes the buttons in table order, which is their order top to bottom, each 89 × 28 at x
// 0 of the column.
void MainWindow::buildButtonColumn() {
    buttonColumn = named(new QWidget(workPanel), "vgscn1");
    buttonColumn->setGeometry(620, 24, 105, 313);
    struct ButtonPlace {
        CornerButton** button;
        const char* name;
        const char* text;
        int y;
    };
    const ButtonPlace places[] = {
        {&readButton, "vgcrnrbtnCornerButton1", "READ", 33},
        {&writeButton, "vgcrnrbtnCornerButton2", "WRITE", 71},
        {&openButton, "vgcrnrbtnCornerButton3", "OPEN", 107},
        {&saveButton, "vgcrnrbtnCornerButton4", "SAVE", 142},
        {&updateButton, "vgcrnrbtnCornerButton5", "UPF", 179},
        {&defaultButton, "vgcrnrbtnCornerButton9", "DEFAULT", 220},
        {&exitButton, "vgcrnrbtnCornerButton6", "EXIT", 260},
    };
    for (const ButtonPlace& s : places) {
        auto* b = new CornerButton(QString::fromLatin1(s.text), buttonColumn);
        b->setObjectName(QLatin1String(s.name));
        b->setGeometry(0, s.y, 89, 28);
        *s.button = b;
    }
    // The corner buttons and the hidden click areas made later call the same handlers.
    connect(readButton, &CornerButton::clicked, this, &MainWindow::onReadClicked);
    connect(writeButton, &CornerButton::clicked, this, &MainWindow::onWriteClicked);
    connect(openButton, &CornerButton::clicked, this, &MainWindow::onOpenClicked);
    connect(saveButton, &CornerButton::clicked, this, &MainWindow::onSaveClicked);
    connect(updateButton, &CornerButton::clicked, this, &MainWindow::onUpdateClicked);
    connect(defaultButton, &CornerButton::clicked, this, &MainWindow::onDefaultClicked);
    connect(exitButton, &CornerButton::clicked, this, &MainWindow::onExitClicked);
}

// Each label is 17 pixels high and takes the window font; on the main page all three lie in the
// group box at x 8, rows 16, 36 and 56.
void MainWindow::buildIdentityLabels() {
    auto label = [](QWidget* parent, const char* name, int x, int y, int width) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, width, 17);
        l->setFont(theme::windowFont());
        return l;
    };
    mainIdentityBox = named(new QGroupBox(mainParameterPage), "cxgrpbx2");
    mainIdentityBox->setGeometry(376, 240, 201, 81);
    mainNameLabel = label(mainIdentityBox, "cxlblServoName", 8, 16, 189);
    mainMadeLabel = label(mainIdentityBox, "cxlblManuf", 8, 36, 189);
    mainFirmwareLabel = label(mainIdentityBox, "cxlblFirm", 8, 56, 189);

    // On the second page the name and made labels are children of the page, not the box, placed
    // where the box's rows would be: the box lies at 64, 168, so 72, 184 and 72, 204 are its rows
    // 8, 16 and 8, 36, as on the main page; the firmware label sits inside the box at 8, 56.
    secondIdentityBox = named(new QGroupBox(secondKindPage), "cxgrpbx4");
    secondIdentityBox->setGeometry(64, 168, 185, 81);
    secondNameLabel = label(secondKindPage, "cxlbl5", 72, 184, 173);
    secondMadeLabel = label(secondKindPage, "cxlbl6", 72, 204, 173);
    secondFirmwareLabel = label(secondIdentityBox, "cxlbl7", 8, 56, 173);
    // Keeps the two page-level labels above the group box they overlap.
    secondNameLabel->raise();
    secondMadeLabel->raise();
}

void MainWindow::buildHiddenControls() {
    // Picture buttons that carry the handlers' names; the corner buttons stand in for them.
    auto hidden = [this](const char* name, int y) {
        auto* p = named(new PictureBox(workPanel), name);
        p->setGeometry(728, y, 20, 20);
        p->hide();
        return p;
    };
    // Spaced 30 pixels apart in a column at x 728; while hidden they take no clicks.
    readClickArea = hidden("imgRead", 40);
    writeClickArea = hidden("img5", 70);
    openClickArea = hidden("imgOpen", 100);
    saveClickArea = hidden("imgSave", 130);
    updateClickArea = hidden("imgUPF", 160);
    exitClickArea = hidden("imgEXIT", 190);
    connect(readClickArea, &PictureBox::clicked, this, &MainWindow::onReadClicked);
    connect(writeClickArea, &PictureBox::clicked, this, &MainWindow::onWriteClicked);
    connect(openClickArea, &PictureBox::clicked, this, &MainWindow::onOpenClicked);
    connect(saveClickArea, &PictureBox::clicked, this, &MainWindow::onSaveClicked);
    connect(updateClickArea, &PictureBox::clicked, this, &MainWindow::onUpdateClicked);
    connect(exitClickArea, &PictureBox::clicked, this, &MainWindow::onExitClicked);

    // Shows the confirmation dialog without any question from the session; hidden like the others.
    confirmPreviewButton = named(new QPushButton(QStringLiteral("exit"), mainSheet), "btn2");
    confirmPreviewButton->setGeometry(680, 100, 57, 25);
    confirmPreviewButton->hide();
    connect(confirmPreviewButton, &QPushButton::clicked, this,
            &MainWindow::onConfirmPreviewClicked);
    // All three stand hidden at the same spot, each captioned "btn1".
    auto btn = [this](const char* name, int y) {
        auto* b = named(new QPushButton(QStringLiteral("btn1"), workPanel), name);
        b->setGeometry(640, y, 75, 25);
        b->hide();
        return b;
    };
    testButton = btn("btn1", 8);
    spareButton1 = btn("btn3", 8);
    spareButton2 = btn("btn4", 8);
    connect(testButton, &QPushButton::clicked, this, &MainWindow::onTestClicked);
    connect(spareButton1, &QPushButton::clicked, this, &MainWindow::onSpareButton1Clicked);
    connect(spareButton2, &QPushButton::clicked, this, &MainWindow::onSpareButton2Clicked);
}

QFileDialog* MainWindow::openDialog() {
    // Made when first needed: a file dialog takes as long to build as the rest of the window.
    if (!m_openDialog) {
        m_openDialog = named(new QFileDialog(this), "dlgOpen1");
        m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_openDialog->setFileMode(QFileDialog::ExistingFile);
        // OPEN and the firmware choice share this dialog, so each use first selects its own filter
        // entry.
        m_openDialog->setNameFilters(nameFilters(OpenFilter));
    }
    return m_openDialog;
}

// Made on first use like the open dialog. AnyFile accepts a name not yet on disk; the dialog adds
// svo to a name typed without a suffix, and saveEditor adds it as well to a path that comes back
// without one.
QFileDialog* MainWindow::saveDialog() {
    if (!m_saveDialog) {
        m_saveDialog = named(new QFileDialog(this), "dlgSave1");
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog->setFileMode(QFileDialog::AnyFile);
        m_saveDialog->setNameFilters(nameFilters(SaveFilter));
        m_saveDialog->setDefaultSuffix(QStringLiteral("svo"));
    }
    return m_saveDialog;
}

// Made on first use; confirmModel and the preview button share the one dialog.
ConfirmDialog* MainWindow::confirmDialog() {
    if (!m_confirmDialog)
        m_confirmDialog = new ConfirmDialog(this);
    return m_confirmDialog;
}

void MainWindow::setUpInitialState() {
    // 1. Colours of the working panel (the link edit took its colours when it was built).
    QPalette pal = workPanel->palette();
    pal.setColor(QPalette::Window, theme::Panel);
    workPanel->setPalette(pal);
    // 2. The page controls are stacks: they have no tabs to hide.
    // 3. Every value label shows its control's design value.
    editor->refreshValueLabels();
    // 4. One font for the parameter page's captions; the identity labels share theirs.
    editor->applyFonts();
    // Copied after applyFonts, so the made and firmware labels take whatever font the name label
    // ends up with.
    mainMadeLabel->setFont(mainNameLabel->font());
    mainFirmwareLabel->setFont(mainNameLabel->font());
    // 5. Where the window opens.
    move(OpenPosition);
    // 6. No adapter yet.
    showConnection(false);
    // 7.
    spareMemo->clear();
    // 8. Bare prefixes until a servo is identified.
    mainNameLabel->setText(ServoNamePrefix);
    secondNameLabel->setText(ServoNamePrefix);
    mainMadeLabel->setText(ManufacturePrefix);
    secondMadeLabel->setText(ManufacturePrefix);
    mainFirmwareLabel->setText(FirmwarePrefix);
    secondFirmwareLabel->setText(FirmwarePrefix);
    // With no operation running this enables READ through EXIT and sets their tooltips; DEFAULT
    // also needs m_defaultAvailable.
    updateOperationButtons();
    // 9. The version line goes to the session as the window begins to listen.
}

// Guarded by m_destroyed, so closeEvent, finishQuit and the destructor between them queue shutdown
// at most once.
void MainWindow::releaseSession() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    // EXIT releases the adapter.
    QMetaObject::invokeMethod(m_session, [session = m_session] { session->shutdown(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A production run ends its units under way first. Asked and answered yes, the program
    // closes once they are done, as the question says: stopping the run alone would leave the
    // user with the windows still open.
    if (m_productionRunning) {
        // Every production case ignores the close; a quit already asked for just waits for the run
        // to end.
        event->ignore();
        if (m_quitStatus >= 0)
            return;
        // The production window is brought forward to ask; confirmStop(true) answers whether to
        // stop, and yes turns the close into quitWhenIdle(0), whose end hides both windows and
        // exits.
        m_productionWindow->show();
        m_productionWindow->raise();
        if (m_productionWindow->confirmStop(true))
            quitWhenIdle(0);
        return;
    }
    // The window keeps working during an update; a close request from the window manager must
    // not tear it down under a running one.
    if (m_operation == Operation::Update) {
        event->ignore();
        return;
    }
    // Any other close, EXIT's included since onExitClicked calls close, releases the session
    // before the window goes.
    releaseSession();
    event->accept();
}

// Appends, tells the marks a line was added, then scrolls to the bottom so the newest line is in
// view; the first line also hides the spare memo.
void MainWindow::logStatus(const QString& text) {
    statusLog->appendPlainText(text);
    statusMarks->lineAppended();
    statusLog->verticalScrollBar()->setValue(statusLog->verticalScrollBar()->maximum());
    spareMemo->hide();
}

// The mark is made on the first true and kept; false only hides it, and a false before any true
// does nothing.
void MainWindow::markSimulated(bool simulated) {
    if (!simulated) {
        if (simulatedMark)
            simulatedMark->hide();
        return;
    }
    if (!simulatedMark) {
        // In the strip's free stretch between its caption and the brand (the update's progress
        // bar lies over it while it shows); a press on it still drags the window, as the
        // strip's own.
        simulatedMark = named(new QLabel(tr("SIMULATED"), bottomStrip), "simulatedMark");
        QFont font = theme::windowFont();
        font.setPixelSize(11);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        simulatedMark->setFont(font);
        simulatedMark->setAlignment(Qt::AlignCenter);
        // Both %1 take the same colour, so text and border match.
        simulatedMark->setStyleSheet(
            QStringLiteral("color: %1; border: 1px solid %1; border-radius: 3px;")
                .arg(theme::SimulatedMark.name()));
        // In the strip's coordinates: the strip lies at 8, 437 on the main sheet, so the mark
        // covers 496–592 by 448–467 there, inside the update bar's 272–592 by 450–468, which is
        // how the bar comes to cover it during an update.
        simulatedMark->setGeometry(SimulatedMarkArea);
        simulatedMark->setToolTip(
            tr("The adapter is simulated (--simulate): no real servo is read or written, and "
               "backups go to a folder of their own."));
    }
    simulatedMark->show();
}

// Shows one indicator and hides the other; whichever shows is moved to 16, 447.
void MainWindow::showConnection(bool ready) {
    connectedIndicator->setVisible(ready);
    disconnectedIndicator->setVisible(!ready);
    PictureBox* shown = ready ? connectedIndicator : disconnectedIndicator;
    shown->move(16, 447);
}

// ---------------------------------------------------------------------- what the session says

void MainWindow::showIdentity(IdentityField field, const QString& text) {
    // Each field goes to its own label as prefix plus text; an empty text leaves the bare prefix.
    switch (field) {
    case IdentityField::MainName:
        mainNameLabel->setText(ServoNamePrefix + text);
        break;
    case IdentityField::MainMade:
        mainMadeLabel->setText(ManufacturePrefix + text);
        break;
    case IdentityField::MainFirmware:
        mainFirmwareLabel->setText(FirmwarePrefix + text);
        break;
    case IdentityField::SecondName:
        secondNameLabel->setText(ServoNamePrefix + text);
        break;
    case IdentityField::SecondMade:
        secondMadeLabel->setText(ManufacturePrefix + text);
        break;
    case IdentityField::SecondFirmware:
        secondFirmwareLabel->setText(FirmwarePrefix + text);
        break;
    }
}

// True shows the second-kind page, false the main parameter page; the other two sheets are not
// reached here.
void MainWindow::showSecondKindPage(bool secondKind) {
    parameterPages->setCurrentWidget(secondKind ? secondKindPage : mainParameterPage);
}

// Handles each block the session loads, in three cases set by the running operation and the edit
// mode: held for later, starting the mode, or decoded into the editor.
void MainWindow::showParameters(int kind, const ServoParams& block) {
    // ownLoad is a block the window asked for in edit mode: the one that starts it, or an OPEN
    // made while in it.
    const bool ownLoad = m_operation == Operation::EditWithoutServo ||
                         (m_editKind != KindNone && m_operation == Operation::Open);
    // Editing without a servo, a servo's block (one put in, or READ) waits until the editor
    // has been handed back to the servo.
    if (m_editKind != KindNone && !ownLoad) {
        // Only the newest block is kept; a later one replaces it. takeInsertedServo is queued once
        // however many blocks arrive before it runs.
        m_insertedServoBlock = std::make_pair(kind, block);
        if (!m_takeInsertedQueued) {
            m_takeInsertedQueued = true;
            QMetaObject::invokeMethod(this, &MainWindow::takeInsertedServo, Qt::QueuedConnection);
        }
        return;
    }
    // The first block of EditWithoutServo starts the mode: its kind becomes the edit kind, and the
    // opened path, empty for the factory settings, becomes the file edited against.
    if (m_operation == Operation::EditWithoutServo) {
        m_editKind = kind;
        m_editFile = m_openingPath;
        m_historyBottomPending = true;
        showSecondKindPage(kind == KindSecond);
        updateEditorAvailability();
        updateEditModeAction();
    }
    // A whole block is one step of the editor's history, named for what brought it.
    QString step;
    // Operations not listed, None among them, name the step "Servo plugged in".
    switch (m_operation) {
    case Operation::Read:
        step = tr("READ");
        break;
    case Operation::Open:
        step = tr("OPEN");
        break;
    case Operation::Default:
        step = tr("DEFAULT");
        break;
    case Operation::Update:
        step = tr("Read after the update");
        break;
    case Operation::EditWithoutServo:
        step = tr("Edit without a servo");
        break;
    default:
        step = tr("Servo plugged in");
        break;
    }
    // The decode between beginStep and endStep is one history step; a kind other than the two
    // pages' opens and closes an empty step.
    history->beginStep(step);
    if (kind == KindMain)
        editor->decodeMainPage(block);
    else if (kind == KindSecond)
        editor->decodeSecondKindPage(block);
    history->endStep();
    // The first settings loaded are the bottom: the design values before them are no one's.
    if (m_historyBottomPending) {
        history->makeBottom();
        m_historyBottomPending = false;
    }

    // What the settings are made for, as far as the window knows.
    const bool fromFile = m_operation == Operation::Open ||
                          (m_operation == Operation::EditWithoutServo && !m_openingPath.isEmpty());
    if (fromFile) {
        const QString key = fileKey(m_openingPath);
        // In edit mode the kind the user named is recorded for the file.
        if (m_editKind != KindNone)
            m_fileKinds.insert(key, m_editKind);
        m_editorKind = m_fileKinds.value(key, KindNone);
        m_editorSource = QFileInfo(m_openingPath).fileName();
    } else {
        // A block from the servo belongs to its own kind and has no source name.
        m_editorKind = kind;
        m_editorSource.clear();
    }
    // In edit mode the change marks count against the file being edited or, with none, the factory
    // settings; an OPEN in the mode makes the opened file the one edited against.
    if (m_editKind != KindNone) {
        if (fromFile)
            m_editFile = m_openingPath;
        changeMarks->setReference(kind, block,
                                  m_editFile.isEmpty() ? ChangeMarks::Against::Factory
                                                       : ChangeMarks::Against::File);
        updateEditModeLabel();
    }
}

void MainWindow::showProgress(int percent) {
    updateProgressBar->setValue(percent);
    updateProgressBar->show();
}

// Refuses silently while another operation or a production run goes on. m_operation is set before
// the request is queued, so signals the request causes already see it; onSessionBusyChanged(false)
// resets it.
void MainWindow::startOperation(Operation operation, std::function<void(ServoSession*)> request) {
    if (m_operation != Operation::None || m_productionRunning)
        return;
    m_operation = operation;
    updateOperationButtons();
    // The request is moved into the queued lambda and run with the session on its thread.
    QMetaObject::invokeMethod(
        m_session, [session = m_session, request = std::move(request)] { request(session); });
}

// Only the end of busy matters. m_openingPath is cleared after showParameters has used it. In edit
// mode a held block or a recognised servo is handed over now, since takeInsertedServo waits for
// the operation; a pending quit finishes last.
void MainWindow::onSessionBusyChanged(bool busy) {
    if (busy)
        return;
    m_operation = Operation::None;
    m_openingPath.clear();
    updateOperationButtons();
    if (m_editKind != KindNone && (m_insertedServoBlock || recognisedKind() != KindNone))
        takeInsertedServo();
    if (m_quitStatus >= 0)
        finishQuit();
}

// Runs once: a second request keeps the first exit status. requestStop is called before anything
// waits on the session.
void MainWindow::quitWhenIdle(int exitStatus) {
    if (m_quitStatus >= 0)
        return;
    m_quitStatus = exitStatus;
    m_session->requestStop();
    // An update waiting on a question would wait for ever: the question is cancelled.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    // A production run ends its units under way first; its end finishes the quit.
    if (m_productionRunning)
        m_productionWindow->stop();
    else if (!operationRunning())
        finishQuit();
}

// Releases the session, hides both windows and exits with the recorded status; with no
// exitApplication set the windows are only hidden.
void MainWindow::finishQuit() {
    releaseSession();
    if (m_productionWindow)
        m_productionWindow->hide();
    hide();
    if (exitApplication)
        exitApplication(m_quitStatus);
}

// Recomputes the buttons and actions that depend on an idle window; called from startOperation,
// onSessionBusyChanged, the DEFAULT and production signals and the initial state.
void MainWindow::updateOperationButtons() {
    const bool idle = m_operation == Operation::None && !m_productionRunning;
    // A production run has its own busy tip; an operation shows the operation tip.
    const QString operationTip = tr("Wait until the servo has finished the current operation");
    const QString busyTip =
        m_productionRunning ? tr("Not available while a production run goes on") : operationTip;
    struct ButtonTip {
        CornerButton* button;
        QString tip;
    };
    const ButtonTip buttons[] = {
        {readButton, tr("Identify the servo and load its parameters (Ctrl+R)")},
        {writeButton, tr("Write the editor's settings into the servo (Ctrl+W)")},
        {openButton, tr("Load a parameter file (*.svo) into the editor (Ctrl+O)")},
        {saveButton, tr("Save the editor's settings as a parameter file (*.svo) (Ctrl+S)")},
        {updateButton, tr("Update the servo's firmware from a firmware file (*.sfw) (Ctrl+U)")},
    };
    for (const ButtonTip& b : buttons) {
        b.button->setEnabled(idle);
        b.button->setToolTip(idle ? b.tip : busyTip);
    }
    // DEFAULT needs the session's word that the servo can restore as well as an idle window; its
    // tooltip names the busy state first, then the missing availability.
    defaultButton->setEnabled(idle && m_defaultAvailable);
    defaultButton->setToolTip(
        !idle ? busyTip
        : m_defaultAvailable
            ? tr("Restore the servo's factory parameters; the settings before are kept as a "
                 "backup (Ctrl+D)")
            : tr("Not available: only kind-3 servos made in May 2020 or later can restore "
                 "their factory parameters"));
    // An update cut off half-way leaves the servo without working firmware: EXIT waits for
    // its end, and says so, instead of looking available and doing nothing.
    const bool updating = m_operation == Operation::Update;
    // EXIT stays enabled during other operations and production runs; closeEvent deals with those.
    exitButton->setEnabled(!updating);
    exitButton->setToolTip(updating ? tr("Not available while the firmware update runs:\n"
                                         "closing now could leave the servo without working "
                                         "firmware.\nEXIT is available again when the update "
                                         "has ended.")
                                    : tr("Close the program and release the adapter (Ctrl+Q)"));
    // Null until buildActions has made it.
    if (backupsAction)
        backupsAction->setEnabled(idle);
    updateEditModeAction();
    // The production window is blocked by a running operation alone, with the operation tip as
    // reason; an empty reason unblocks it.
    if (m_productionWindow)
        m_productionWindow->setStartBlocked(m_operation == Operation::None ? QString()
                                                                           : operationTip);
}

// ------------------------------------------------------------------ read, write and default

void MainWindow::onReadClicked() {
    // READ asks nothing first; startOperation refuses it while busy.
    startOperation(Operation::Read, [](ServoSession* session) { session->readParameters(); });
}

// Checked before any question, so nothing is asked while busy. The settings are copied into the
// request, so edits made after the confirmation don't change what is written.
void MainWindow::onWriteClicked() {
    if (operationRunning() || m_productionRunning)
        return;
    const ServoSettings settings = editor->settings();
    if (!confirmWrite(settings))
        return;
    startOperation(Operation::Write,
                   [settings](ServoSession* session) { session->writeParameters(settings); });
}

void MainWindow::onDefaultClicked() {
    startOperation(Operation::Default, [](ServoSession* session) { session->restoreDefaults(); });
}

// ------------------------------------------------------------------------- parameter files

void MainWindow::onOpenClicked() {
    if (operationRunning() || m_productionRunning)
        return;
    QFileDialog* dialog = openDialog();
    // After a firmware choice the dialog still has the firmware entry selected; OPEN selects
    // parameter files again.
    dialog->selectNameFilter(dialog->nameFilters().constFirst());
    // "open" keeps a remembered folder of its own, apart from the firmware choice's.
    const QString path = chooseFile(dialog, "open");
    if (path.isEmpty())
        return;
    // With no servo the editor has no kind to show a file as: the file is shown by editing
    // without a servo, for the kind the user names.
    if (m_editKind == KindNone && recognisedKind() == KindNone) {
        const int kind = askEditKind(
            tr("No servo is recognised, so the file's settings are shown for editing without "
               "a servo. Which kind of servo is %1 for?")
                .arg(QFileInfo(path).fileName()));
        // Cancelling the kind question drops the file.
        if (kind != KindNone)
            enterEditMode(kind, path);
        return;
    }
    // Kept for showParameters, which takes the file's kind and name from it; m_editKind is
    // KindNone unless editing without a servo.
    m_openingPath = path;
    const int kind = m_editKind;
    startOperation(Operation::Open,
                   [path, kind](ServoSession* session) { session->openParameterFile(path, kind); });
}

void MainWindow::onSaveClicked() {
    saveEditor();
}

// Returns true once the save is queued, not when it has succeeded; false when busy or the dialog
// was cancelled, which leaveEditMode uses to stay in the mode.
bool MainWindow::saveEditor() {
    if (operationRunning() || m_productionRunning)
        return false;
    QString path = chooseFile(saveDialog(), "save");
    if (path.isEmpty())
        return false;
    // A name typed without a suffix gets the one every parameter file has.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".svo");
    // Copied now, so later edits don't reach the file.
    const ServoSettings settings = editor->settings();
    // Without a servo, the page being edited decides; with one, the servo's kind.
    const int kind = m_editKind;
    startOperation(Operation::Save, [path, settings, kind](ServoSession* session) {
        session->saveParameterFile(path, settings, kind);
    });
    return true;
}

// ------------------------------------------------------------- editing with and without a servo

int MainWindow::recognisedKind() const {
    const bool page = m_link.servoKind == KindMain || m_link.servoKind == KindSecond;
    return m_link.adapterReady && m_link.servoPresent && page ? m_link.servoKind : KindNone;
}

// The absolute path, so one file opened by relative and by absolute name shares one entry in
// m_fileKinds.
QString MainWindow::fileKey(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// A servo that appears during edit mode is handed over by a queued takeInsertedServo, queued once
// while one is waiting.
void MainWindow::onLinkStateChanged(const LinkState& state) {
    m_link = state;
    updateEditorAvailability();
    updateEditModeAction();
    if (m_editKind != KindNone && recognisedKind() != KindNone && !m_takeInsertedQueued) {
        m_takeInsertedQueued = true;
        QMetaObject::invokeMethod(this, &MainWindow::takeInsertedServo, Qt::QueuedConnection);
    }
}

// The servo's own block is kept for confirmWrite and leaveEditMode; a block of any other kind
// forgets it.
void MainWindow::onServoBlockChanged(int kind, const ServoParams& block) {
    if (kind == KindMain || kind == KindSecond) {
        m_servoBlock = block;
        m_servoBlockKind = kind;
    } else {
        m_servoBlock.reset();
        m_servoBlockKind = KindNone;
    }
    // Without a servo the marks are against the file being edited.
    if (m_editKind == KindNone)
        changeMarks->setReference(kind, block);
}

void MainWindow::onParameterFileSaved(const QString& path, int kind, const ServoParams& block) {
    // Blocks of other kinds are not recorded.
    if (kind != KindMain && kind != KindSecond)
        return;
    m_fileKinds.insert(fileKey(path), kind);
    if (m_editKind == kind) {
        // The file now holds what the editor shows: it is what the editor is edited against.
        m_editFile = path;
        m_editorKind = kind;
        m_editorSource = QFileInfo(path).fileName();
        changeMarks->setReference(kind, block, ChangeMarks::Against::File);
        updateEditModeLabel();
    }
}

// An empty reason leaves the editor available. It is unavailable only with no edit mode and no
// recognised servo, the reason chosen in order: production run, no adapter, no servo.
void MainWindow::updateEditorAvailability() {
    QString reason;
    if (m_editKind == KindNone && recognisedKind() == KindNone) {
        const QString desk = tr("To prepare settings without a servo, choose \"Edit without a "
                                "servo…\" from the right-click menu, or OPEN a file.");
        if (m_productionRunning)
            reason = tr("A production run holds the adapters.");
        else if (!m_link.adapterReady)
            reason = tr("No adapter: plug the programming adapter in and put a servo into it.") +
                     QLatin1Char(' ') + desk;
        else
            reason =
                tr("No servo recognised: put a servo into the adapter.") + QLatin1Char(' ') + desk;
    }
    editor->setUnavailable(reason);
    // The undo history follows the editor's availability.
    history->setEnabled(reason.isEmpty());
}

void MainWindow::updateEditModeAction() {
    // Null until buildActions; calls made before then are skipped.
    if (!editWithoutServoAction)
        return;
    const bool idle = m_operation == Operation::None && !m_productionRunning;
    // In the mode the action leaves it and needs only an idle window.
    if (m_editKind != KindNone) {
        editWithoutServoAction->setText(tr("Stop editing without a servo"));
        editWithoutServoAction->setEnabled(idle);
        editWithoutServoAction->setToolTip(
            tr("The editor follows the servo in the adapter again (edits not saved to a file "
               "are asked about first)"));
        return;
    }
    editWithoutServoAction->setText(tr("Edit without a servo…"));
    // Out of the mode it starts one only when idle with no servo recognised; the tooltip gives the
    // first reason that blocks it.
    const bool servo = recognisedKind() != KindNone;
    editWithoutServoAction->setEnabled(idle && !servo);
    editWithoutServoAction->setToolTip(
        servo   ? tr("Not available while a servo is in the adapter: the editor shows its "
                       "settings")
        : !idle ? tr("Wait until the servo has finished the current operation")
                : tr("Prepare a kind-3 or kind-4 servo's settings at the desk: start from the "
                     "factory settings or OPEN a file, and SAVE"));
}

void MainWindow::updateEditModeLabel() {
    // Made on first call and kept.
    if (!editModeLabel) {
        // Under the settings of either page, clear of the button column.
        editModeLabel = named(new QLabel(workPanel), "lblEditMode");
        editModeLabel->setGeometry(40, 332, 560, 16);
        editModeLabel->setStyleSheet(QStringLiteral("QLabel { color: #e8e4df; }"));
    }
    if (m_editKind == KindNone) {
        editModeLabel->hide();
        return;
    }
    // Example: editing against arm.svo shows "Editing without a servo: kind N, arm.svo" with the
    // full path as tooltip; with no file it reads "from the factory settings" and has no tooltip.
    const QString against =
        m_editFile.isEmpty() ? tr("from the factory settings") : QFileInfo(m_editFile).fileName();
    editModeLabel->setText(
        tr("Editing without a servo: kind %1, %2").arg(kindNumber(m_editKind)).arg(against));
    editModeLabel->setToolTip(m_editFile.isEmpty() ? QString() : m_editFile);
    editModeLabel->show();
    editModeLabel->raise();
}

// Toggles the mode: leaving can be refused by the user's Cancel; entering needs no recognised
// servo and a kind, and starts from the factory settings.
void MainWindow::onEditWithoutServoClicked() {
    if (operationRunning() || m_productionRunning)
        return;
    if (m_editKind != KindNone) {
        leaveEditMode(false);
        return;
    }
    if (recognisedKind() != KindNone)
        return;
    const int kind = askEditKind(tr("Edit the settings of which kind of servo? The editor starts "
                                    "from the factory settings; OPEN shows a file, SAVE stores "
                                    "one."));
    if (kind != KindNone)
        enterEditMode(kind, QString());
}

// m_editKind is not set here: the mode begins when showParameters receives the block of this
// EditWithoutServo operation, and the opening path then becomes m_editFile.
void MainWindow::enterEditMode(int kind, const QString& path) {
    // The mode starts with the block the session shows; a file that can't be read starts
    // nothing.
    m_openingPath = path;
    startOperation(Operation::EditWithoutServo,
                   [kind, path](ServoSession* session) { session->editWithoutServo(kind, path); });
}

// Only in the mode; changed() lists what differs from the marks' reference.
bool MainWindow::unsavedEdits() const {
    return m_editKind != KindNone && !changeMarks->changed().isEmpty();
}

// Returns false when the user keeps the mode. With a servo put in the box has no Cancel and any
// answer goes on; left by the user, only Save or Discard go on.
bool MainWindow::leaveEditMode(bool servoInserted) {
    if (unsavedEdits()) {
        const QString changes = changeMarks->changed().join(QStringLiteral(", "));
        const QString text =
            servoInserted
                ? tr("A servo was put into the adapter. The editor has changes not saved to a "
                     "file (%1). Save them before the editor shows the servo's settings?")
                      .arg(changes)
                : tr("The editor has changes not saved to a file (%1). Save them before the "
                     "editor follows the servo in the adapter again?")
                      .arg(changes);
        const QMessageBox::StandardButtons buttons =
            servoInserted ? QMessageBox::Save | QMessageBox::Discard
                          : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = ask(text, buttons);
        if (answer == QMessageBox::Cancel ||
            (!servoInserted && answer != QMessageBox::Save && answer != QMessageBox::Discard))
            return false;
        // A save dialog cancelled keeps the mode when leaving was the user's own idea.
        if (answer == QMessageBox::Save && !saveEditor() && !servoInserted)
            return false;
    }
    // A save refused or cancelled still leaves the mode when a servo was put in; a save that
    // started runs on as its own operation.
    m_editKind = KindNone;
    m_editFile.clear();
    // The next block loaded becomes the history's bottom.
    m_historyBottomPending = true;
    // The marks go back to the servo's own kept block, or to an empty block with no kind when none
    // is kept.
    changeMarks->setReference(m_servoBlock ? m_servoBlockKind : KindNone,
                              m_servoBlock.value_or(ServoParams{}));
    if (recognisedKind() != KindNone)
        showSecondKindPage(recognisedKind() == KindSecond);
    updateEditorAvailability();
    updateEditModeAction();
    updateEditModeLabel();
    // A block held during the mode is shown now, with m_editKind already KindNone, so
    // showParameters decodes it instead of holding it again.
    if (m_insertedServoBlock) {
        const auto [kind, block] = *m_insertedServoBlock;
        m_insertedServoBlock.reset();
        showParameters(kind, block);
    }
    return true;
}

void MainWindow::takeInsertedServo() {
    // Cleared first, so a later signal can queue another call while this one runs.
    m_takeInsertedQueued = false;
    // Out of the mode there is nothing to hand over; a held block is dropped.
    if (m_editKind == KindNone) {
        m_insertedServoBlock.reset();
        return;
    }
    // An operation under way (a READ that found the servo) ends first; its end comes back here.
    if (operationRunning())
        return;
    // Neither a held block nor a servo: the servo went before this ran.
    if (!m_insertedServoBlock && recognisedKind() == KindNone)
        return;
    leaveEditMode(true);
}

// Returns whether WRITE may go on; it asks at most two questions, a kind mismatch first, then
// implausible values.
bool MainWindow::confirmWrite(const ServoSettings& settings) {
    const int kind = recognisedKind();
    if (kind == KindNone)
        return true; // the session says why it can't write
    // Only a known editor kind different from the servo's asks; KindNone, such as a file of
    // unrecorded kind, does not.
    if (m_editorKind != KindNone && m_editorKind != kind) {
        const QString source =
            m_editorSource.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_editorSource);
        const QString text = tr("The editor shows settings made for a kind-%1 servo%2; the servo "
                                "in the adapter is kind %3. Write them into it anyway?")
                                 .arg(kindNumber(m_editorKind))
                                 .arg(source)
                                 .arg(kindNumber(kind));
        if (ask(text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    // What WRITE will leave in the servo: its own block with the editor's settings over it.
    ServoParams block =
        m_servoBlock && m_servoBlockKind == kind ? *m_servoBlock : factoryBlock(kind);
    encodeSettings(kind, settings, block);
    const std::vector<Implausible> odd = implausibleSettings(kind, block);
    if (!odd.empty()) {
        const QString text = tr("These settings lie outside what the editor can set:\n\n%1\n\n"
                                "Write them into the servo anyway?")
                                 .arg(QString::fromStdString(describeImplausible(odd)));
        if (ask(text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    // Said yes to: these settings are now this servo's.
    m_editorKind = kind;
    return true;
}

// ------------------------------------------------------------------------ firmware update

void MainWindow::onUpdateClicked() {
    // Questions, handed to the session in beginListening, turns its firmwareFile and confirmModel
    // calls into chooseFirmwareFile and confirmModel here.
    startOperation(Operation::Update, [](ServoSession* session) { session->updateFirmware(); });
}

QString MainWindow::chooseFirmwareFile() {
    // The open dialog's second entry: firmware files.
    QFileDialog* dialog = openDialog();
    // Entry 1 of OpenFilter's list is the firmware pattern; "firmware" keeps its own folder.
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    return chooseFile(dialog, "firmware");
}

// The folder is remembered only when a file was chosen, as that file's folder.
QString MainWindow::chooseFile(QFileDialog* dialog, const char* name) {
    const QString key = folderKey(name);
    // OPEN and the firmware share one dialog: each opens where it was left last.
    const QString path = runFileDialogIn(dialog, settings.remembered.value(key), runFileDialog);
    if (!path.isEmpty())
        remember(key, QFileInfo(path).absolutePath());
    return path;
}

// Nothing is written when the value is already stored. A failed write is logged through the
// session once for the window's life: m_rememberProblemTold stays set.
void MainWindow::remember(const QString& key, const QString& value) {
    if (settings.remembered.contains(key) && settings.remembered.value(key) == value)
        return;
    QString error;
    if (settings.remember(key, value, &error) || m_rememberProblemTold)
        return;
    // Once: a settings file that can't be written now won't be at the next choice either.
    m_rememberProblemTold = true;
    QMetaObject::invokeMethod(m_session,
                              [session = m_session, error] { session->logStatus(error); });
}

// Runs on the window's thread (see Questions); the dialog is placed from the window's position.
bool MainWindow::confirmModel(const QString& text) {
    return confirmDialog()->confirm(text, pos());
}

// ----------------------------------------------------------------------------- the window

void MainWindow::onStripPressed(Qt::MouseButton button, const QPoint& globalPos) {
    Q_UNUSED(button); // every button drags, not only the left one
    dragger->begin(globalPos);
}

// Goes through closeEvent, which deals with production runs and updates.
void MainWindow::onExitClicked() {
    close();
}

void MainWindow::onTestClicked() {
    QMetaObject::invokeMethod(
        m_session, [session = m_session] { session->logStatus(QStringLiteral("Test")); });
    // The inner page control never shows tabs.
}

void MainWindow::onConfirmPreviewClicked() {
    confirmDialog()->show();
}

// --------------------------------------------------------- editor aids, menu and shortcuts

void MainWindow::buildEditorAids() {
    // Tooltips come first: makeEditorAccessible below turns each into a plain-text description and
    // follows later changes.
    applyEditorToolTips(*editor);
    history = new EditorHistory(editor, this);
    // On the heading's line, right of "SERVO PARAMETERS", clear of the button column.
    changeCountLabel = named(new QLabel(workPanel), "lblChanged");
    changeCountLabel->setGeometry(360, 8, 250, 16);
    changeCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    changeMarks = new ChangeMarks(editor, changeCountLabel, this);
    // Watches the two parameter pages; it moves itself into the focused control's parent.
    focusMark = new FocusMark({mainParameterPage, secondKindPage}, this);
    makeEditorAccessible(*editor);
    // The tab chain ends down the button column to EXIT.
    setEditorTabOrder(*editor, {readButton, writeButton, openButton, saveButton, updateButton,
                                defaultButton, exitButton});
    // The buttons' own keys, taken by the window wherever the focus is. A key does what a
    // click does, and nothing while its button is unavailable.
    const std::pair<QKeySequence, CornerButton*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), readButton},
        {QKeySequence(Qt::CTRL | Qt::Key_W), writeButton},
        {QKeySequence(Qt::CTRL | Qt::Key_O), openButton},
        {QKeySequence(Qt::CTRL | Qt::Key_S), saveButton},
        {QKeySequence(Qt::CTRL | Qt::Key_U), updateButton},
        {QKeySequence(Qt::CTRL | Qt::Key_D), defaultButton},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), exitButton},
    };
    // Example: Ctrl+W during a READ finds WRITE disabled and does nothing.
    for (const auto& [key, button] : keys) {
        auto* shortcut = new QShortcut(key, this);
        // button = button copies the structured binding into the lambda, since a binding can't be
        // captured by name before C++20.
        connect(shortcut, &QShortcut::activated, button, [button = button] {
            if (button->isEnabled())
                button->click();
        });
    }
}

// The actions are added to the window and later to the context menu, so both places share their
// enabled state and keys.
void MainWindow::buildActions() {
    backupsAction = new QAction(tr("Backups…"), this);
    backupsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    backupsAction->setToolTip(tr("The servo blocks kept before each WRITE, DEFAULT and update"));
    connect(backupsAction, &QAction::triggered, this, &MainWindow::onBackupsClicked);
    verifyAction = new QAction(tr("Verify after WRITE"), this);
    verifyAction->setCheckable(true);
    // Starts from the stored choice.
    verifyAction->setChecked(settings.verifyWrites);
    verifyAction->setToolTip(tr("Read the block back after WRITE and DEFAULT and compare"));
    // toggled follows every change, the session's echo included, and keeps the session's setting
    // in step.
    connect(verifyAction, &QAction::toggled, this, [this](bool on) {
        QMetaObject::invokeMethod(m_session, [session = m_session, on] { session->setVerify(on); });
    });
    editWithoutServoAction = new QAction(tr("Edit without a servo…"), this);
    connect(editWithoutServoAction, &QAction::triggered, this,
            &MainWindow::onEditWithoutServoClicked);
    // The user's choice, not the session's echo of it, is kept for the next start.
    connect(verifyAction, &QAction::triggered, this, [this](bool on) {
        // Stored as the text "true" or "false" under write/verify.
        settings.verifyWrites = on;
        remember(QStringLiteral("write/verify"),
                 on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    productionAction = new QAction(tr("Production…"), this);
    productionAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    productionAction->setToolTip(tr("Put one profile (and firmware) onto servo after servo, on "
                                    "every adapter, with a record of each (Ctrl+P)"));
    connect(productionAction, &QAction::triggered, this, &MainWindow::onProductionClicked);
    // Added to the window, so their keys work wherever the focus is.
    addAction(backupsAction);
    addAction(productionAction);
    // The undo and redo actions come from the history, so buildEditorAids must have run.
    addAction(history->undoAction());
    addAction(history->redoAction());
}

QMenu* MainWindow::contextMenu() {
    // Built on first use from the same action objects, with their tooltips shown in the menu.
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("mnuContext"));
        m_contextMenu->addAction(backupsAction);
        m_contextMenu->addAction(editWithoutServoAction);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(history->undoAction());
        m_contextMenu->addAction(history->redoAction());
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(verifyAction);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(productionAction);
        m_contextMenu->setToolTipsVisible(true);
    }
    return m_contextMenu;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Opens at the pointer for a right-click that reaches the window.
    contextMenu()->popup(event->globalPos());
    event->accept();
}

void MainWindow::onBackupsClicked() {
    if (operationRunning() || m_productionRunning)
        return;
    // The kind is that of the parameter page now shown.
    const int kind = parameterPages->currentWidget() == secondKindPage ? KindSecond : KindMain;
    // The callback returns a copy of a backup block with the editor's settings encoded over it;
    // the block passed in is not changed.
    BackupsDialog dialog(
        m_backupStore, kind,
        [this, kind](const ServoParams& block) {
            ServoParams laid = block;
            encodeSettings(kind, editor->settings(), laid);
            return laid;
        },
        this);
    const QString path = runBackupsDialog(&dialog);
    if (path.isEmpty())
        return;
    // Without a servo a backup is shown as OPEN shows a file: for the kind of the page.
    if (m_editKind == KindNone && recognisedKind() == KindNone) {
        enterEditMode(kind, path);
        return;
    }
    // With a servo, or in the mode, the backup is opened like a parameter file.
    m_openingPath = path;
    const int editKind = m_editKind;
    startOperation(Operation::Open, [path, editKind](ServoSession* session) {
        session->openParameterFile(path, editKind);
    });
}

ProductionWindow* MainWindow::productionWindow() {
    // Made on first use and kept; it shares the session, device options and settings.
    if (!m_productionWindow) {
        m_productionWindow = new ProductionWindow(m_session, deviceOptions, settings, this);
        // A run's start or end refreshes the buttons, and its end finishes a quit that waited only
        // for it.
        connect(m_productionWindow, &ProductionWindow::runningChanged, this, [this](bool running) {
            m_productionRunning = running;
            updateOperationButtons();
            if (!running && m_quitStatus >= 0 && !operationRunning())
                finishQuit();
        });
        // Gives the new window its blocked state at once.
        updateOperationButtons();
    }
    return m_productionWindow;
}

void MainWindow::onProductionClicked() {
    // Made if needed, then brought forward and activated.
    ProductionWindow* window = productionWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::onSpareButton1Clicked() {}

void MainWindow::onSpareButton2Clicked() {}

} // namespace servoprog
