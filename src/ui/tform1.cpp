/*
 * Builds the main window by hand at fixed geometry, turns clicks into requests that are queued to
 * a ServoSession, and shows what the session signals: status lines, identity fields, parameter
 * blocks, update progress and the adapter's state. The constructor builds the sheets first, then
 * the editor, button column, labels, hidden controls, dialogs and auxiliary sheet, and only then
 * connects the session, registers the questions object and runs FormCreate. m_operation gates the
 * operations: startOperation sets it, the session's busyChanged(false) clears it, and
 * updateOperationButtons shows it on the buttons. Questions lets the session's thread ask for a
 * firmware file or a model confirmation and block until the window's thread answers.
 */
#include "tform1.h"

#include "auxsheet.h"
#include "editorpages.h"
#include "identity.h"
#include "tform2.h"
#include "theme.h"
#include "widgets.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>

namespace servoprog {

namespace {

constexpr QSize ClientSize{748, 476};
// FormCreate moves the window here.
constexpr QPoint OpenPosition{200, 200};

// Converted once; each label shows the bare prefix until identified, then the prefix followed by
// the session's text.
const QString ServoNamePrefix = QLatin1String(ServoIdentity::NamePrefix);
const QString ManufacturePrefix = QLatin1String(ServoIdentity::ManufacturePrefix);
const QString FirmwarePrefix = QLatin1String(ServoIdentity::FirmwarePrefix);

// Parented to the stack and appended, so a page's index in the stack follows the order of these
// calls.
QWidget* page(QStackedWidget* control, const char* name) {
    auto* w = new QWidget(control);
    w->setObjectName(QLatin1String(name));
    control->addWidget(w);
    return w;
}

// Gives back the same pointer, so creating and naming a widget fit in one expression.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

/// A tab sheet that paints its background picture.
class PictureSheet : public QWidget {
public:
    PictureSheet(QWidget* parent, QPixmap background)
        : QWidget(parent), m_bg(std::move(background)) {
        // The picture is the whole background: the style sheet's background is not painted for
        // this widget.
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    // Drawn once at the top-left, unscaled; the sheets are given pictures made at the page's size.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, m_bg);
    }

private:
    QPixmap m_bg;
};

} // namespace

/// The firmware update's questions, asked on the session's thread and answered by the
/// window's dialogs on the window's thread. The session's thread waits for the answer; the
/// window goes on painting meanwhile.
class TForm1::Questions : public UpdateQuestions {
public:
    // Keeps a reference: the window owns this object through m_questions.
    explicit Questions(TForm1& window) : m_window(window) {}

    // Empty when the dialog is cancelled or nothing is selected, as runFileDialog returns.
    QString firmwareFile() override {
        return onWindowThread([this] { return m_window.chooseFirmwareFile(); });
    }
    bool confirmModel(const QString& text) override {
        return onWindowThread([this, text] { return m_window.confirmModel(text); });
    }

private:
    // Called on the window's own thread, a blocking queued call would wait on itself and deadlock,
    // so the question is asked directly. From any other thread the call is queued to the window's
    // thread and this thread blocks until ask has returned and its result is stored in answer.
    template <typename F> auto onWindowThread(F ask) -> decltype(ask()) {
        if (QThread::currentThread() == m_window.thread())
            return ask();
        // Value-initialised, so the caller gets an empty string or false if the call never
        // delivers a result.
        decltype(ask()) answer{};
        QMetaObject::invokeMethod(&m_window, ask, Qt::BlockingQueuedConnection, &answer);
        return answer;
    }

    TForm1& m_window;
};

// Pairs of description and pattern; the first pair is for parameter files, the second for firmware
// files, and both the open and the firmware paths pick them by index.
const QString TForm1::OpenFilter =
    QStringLiteral("Servo config file(*.svo)|*.svo|Servo firewire file(*.sfw)|*.sfw");
const QString TForm1::SaveFilter = QStringLiteral("Servo config file(*.svo)|*.svo");

// A trailing description without a pattern is dropped, since a pair needs i + 1 in range; an empty
// filter splits into one empty part and gives no entries.
QStringList TForm1::nameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& text = parts[i];
        // Example: "Servo config file(*.svo)" with "*.svo" already ends with "(*.svo)" and is
        // kept; "Config" with "*.svo" becomes "Config (*.svo)".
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

// session is dereferenced at once, so it must not be null; settings is a copy taken at
// construction.
TForm1::TForm1(ServoSession* session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings(session->settings()),
      m_session(session), m_questions(std::make_unique<Questions>(*this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Program Software"));
    setWindowIcon(QIcon(theme::appIcon(64)));
    setFixedSize(ClientSize);
    setFont(theme::windowFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::Frame);
    pal.setColor(QPalette::WindowText, theme::Text);
    // darker(140) divides the panel colour's brightness by 1.4 for the edit fields' base.
    pal.setColor(QPalette::Base, theme::Panel.darker(140));
    pal.setColor(QPalette::Text, theme::Text);
    pal.setColor(QPalette::Button, theme::Accent);
    pal.setColor(QPalette::ButtonText, theme::Text);
    pal.setColor(QPalette::Highlight, theme::Accent.lighter(130));
    setPalette(pal);


    // The default hook; tests replace it, so every dialog in this window is run through it.
    runFileDialog = [](QFileDialog* dialog) {
        const bool accepted = dialog->exec() == QDialog::Accepted;
        // A name typed and confirmed with Enter can leave the completion list on screen while
        // the handler goes on; the dialog is kept for next time, so close it here.
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (completer->popup())
                completer->popup()->hide();
        // A cancelled dialog or an empty selection both give an empty path, which every caller
        // treats as no file.
        if (!accepted || dialog->selectedFiles().isEmpty())
            return QString();
        return dialog->selectedFiles().constFirst();
    };
    showError = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };

    // The editor needs cxtbsht1 and cxtbsht4, and the button column and labels need rzpnl1 and the
    // pages, so the main sheet comes first.
    buildMainSheet();
    editor = new EditorPages(cxtbsht1, cxtbsht4, this);
    buildButtonColumn();
    buildIdentityLabels();
    buildHiddenControls();
    buildDialogs();
    // After the editor, so the click area on the parameter page lies above its controls.
    aux = new AuxSheet(this);

    // Connections exist before the session is handed the questions and before FormCreate sends it
    // its first request.
    connectSession();
    m_session->setQuestions(m_questions.get());
    FormCreate();
}

void TForm1::connectSession() {
    // The session may live on another thread: these are queued there, direct here.
    connect(m_session, &ServoSession::statusLine, this,
            [this](const QString& text) { LogStatus(text); });
    connect(m_session, &ServoSession::adapterReadyChanged, this, [this](bool ready) {
        // A ready adapter clears the spare memo.
        if (ready)
            cxm1->clear();
        ShowConnection(ready);
    });
    connect(m_session, &ServoSession::identityFieldChanged, this, &TForm1::showIdentity);
    connect(m_session, &ServoSession::secondKindPageChanged, this, &TForm1::showSecondKindPage);
    connect(m_session, &ServoSession::parametersLoaded, this, &TForm1::showParameters);
    connect(m_session, &ServoSession::defaultAvailableChanged, this, [this](bool available) {
        // Kept for updateOperationButtons, which enables DEFAULT only while this is true.
        m_defaultAvailable = available;
        updateOperationButtons();
    });
    // Only the end of a busy period matters here; it releases the operation buttons.
    connect(m_session, &ServoSession::busyChanged, this, &TForm1::onSessionBusyChanged);
    connect(m_session, &ServoSession::fileError, this,
            [this](const QString& text) { showError(QStringLiteral("Program Software"), text); });
    connect(m_session, &ServoSession::updateProgress, this, &TForm1::showProgress);
    // showProgress shows the bar again on the next progress report.
    connect(m_session, &ServoSession::updateTransferFinished, pbUpdate, &QWidget::hide);
}

TForm1::~TForm1() {
    // Guarded, so a window already closed does not ask for a second shutdown.
    FormDestroy();
    // A session that outlives the window must not ask it anything any more.
    QMetaObject::invokeMethod(m_session, [session = m_session] { session->setQuestions(nullptr); },
                              Qt::AutoConnection);
}

void TForm1::buildMainSheet() {
    cxpgcntrl2 = named(new QStackedWidget(this), "cxpgcntrl2");
    // The outer stack starts left of the window's edge and is wider than it; the picture strips
    // are placed to match that offset.
    cxpgcntrl2->setGeometry(-8, 0, 760, 537);
    cxtbsht5 = page(cxpgcntrl2, "cxtbsht5");
    cxtbsht6 = page(cxpgcntrl2, "cxtbsht6");
    // The main page is shown first; cxtbsht6 is built but never shown here.
    cxpgcntrl2->setCurrentWidget(cxtbsht5);
    // The window's look stays on its pages: the file dialogs, windows of their own, keep the
    // desktop's colours and stay readable.
    cxpgcntrl2->setStyleSheet(theme::styleSheet());

    img1 = named(new PictureBox(cxtbsht5), "img1");
    img1->setGeometry(8, 0, 750, 87);
    // The pixmap is made at the widget's own size, so it fills the strip exactly.
    img1->setPixmap(theme::titleStrip(img1->size()));

    vgScene1 = named(new QWidget(cxtbsht5), "vgScene1");
    vgScene1->setGeometry(16, 8, 633, 73);
    // The status log: read-only, unwrapped and without focus, so it only ever grows through
    // LogStatus.
    Memo1 = named(new QPlainTextEdit(vgScene1), "Memo1");
    Memo1->setGeometry(0, 0, 633, 73);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->document()->setDocumentMargin(5);

    // The spare memo beside the log; LogStatus hides it and a ready adapter clears it.
    cxm1 = named(new QPlainTextEdit(cxtbsht5), "cxm1");
    cxm1->setGeometry(656, 8, 57, 73);
    cxm1->setReadOnly(true);
    cxm1->setFrameShape(QFrame::NoFrame);
    cxm1->setFocusPolicy(Qt::NoFocus);

    rzpnl1 = named(new QWidget(cxtbsht5), "rzpnl1");
    rzpnl1->setGeometry(8, 86, 753, 355);
    rzpnl1->setAutoFillBackground(true);

    cxpgcntrl1 = named(new QStackedWidget(rzpnl1), "cxpgcntrl1");
    cxpgcntrl1->setGeometry(-8, 0, 761, 353);
    // The same size as cxpgcntrl1, so each page's picture covers its whole page.
    const QSize pageSize(761, 353);
    auto sheet = [&](const char* name, const QString& caption) {
        auto* w = new PictureSheet(cxpgcntrl1, theme::pageBackground(pageSize, caption));
        w->setObjectName(QLatin1String(name));
        cxpgcntrl1->addWidget(w);
        return w;
    };
    // Sheets 1 and 4 carry the parameter caption; sheets 2 and 3 get pictures without one.
    cxtbsht1 = sheet("cxtbsht1", tr("SERVO PARAMETERS"));
    cxtbsht2 = sheet("cxtbsht2", QString());
    cxtbsht3 = sheet("cxtbsht3", QString());
    cxtbsht4 = sheet("cxtbsht4", tr("SERVO PARAMETERS"));
    // The main kind's page is the default; showSecondKindPage switches between cxtbsht1 and
    // cxtbsht4.
    cxpgcntrl1->setCurrentWidget(cxtbsht1);

    img2 = named(new PictureBox(cxtbsht5), "img2");
    img2->setGeometry(8, 437, 750, 41);
    img2->setPixmap(theme::bottomStrip(img2->size()));

    // Both indicators are built side by side; ShowConnection shows one of them and moves it to
    // left 16.
    imgConn = named(new PictureBox(cxtbsht5), "imgConn");
    imgConn->setGeometry(16, 447, 25, 25);
    imgConn->setPixmap(theme::connectedIndicator(25));
    imgConn->setEnabled(false);
    imgConn->setToolTip(tr("Adapter connected"));
    imgNoConn = named(new PictureBox(cxtbsht5), "imgNoConn");
    imgNoConn->setGeometry(40, 447, 25, 25);
    imgNoConn->setPixmap(theme::disconnectedIndicator(25));
    imgNoConn->setEnabled(false);
    imgNoConn->setToolTip(tr("No adapter"));

    // In the bottom strip, between its caption and the brand; only seen during an update.
    pbUpdate = named(new QProgressBar(cxtbsht5), "pbUpdate");
    pbUpdate->setGeometry(272, 450, 320, 18);
    pbUpdate->setRange(0, 100);
    // %p is replaced by the bar's percentage of its 0 to 100 range.
    pbUpdate->setFormat(tr("Updating firmware %p%"));
    pbUpdate->hide();

    // Both strips are drag handles, and both route their presses to img1MouseDown.
    dragger = new WindowDragger(this);
    dragger->addHandle(img1);
    dragger->addHandle(img2);
    connect(img1, &PictureBox::pressed, this, &TForm1::img1MouseDown);
    connect(img2, &PictureBox::pressed, this, &TForm1::img1MouseDown);
}

void TForm1::buildButtonColumn() {
    vgscn1 = named(new QWidget(rzpnl1), "vgscn1");
    vgscn1->setGeometry(620, 24, 105, 313);
    struct ButtonPlace {
        CornerButton** button;
        const char* name;
        const char* text;
        int y;
    };
    // One row per corner button: its member, name, caption and top edge inside the column; the
    // loop stores each new button through the member's address.
    const ButtonPlace places[] = {
        {&vgcrnrbtnCornerButton1, "vgcrnrbtnCornerButton1", "READ", 33},
        {&vgcrnrbtnCornerButton2, "vgcrnrbtnCornerButton2", "WRITE", 71},
        {&vgcrnrbtnCornerButton3, "vgcrnrbtnCornerButton3", "OPEN", 107},
        {&vgcrnrbtnCornerButton4, "vgcrnrbtnCornerButton4", "SAVE", 142},
        {&vgcrnrbtnCornerButton5, "vgcrnrbtnCornerButton5", "UPF", 179},
        {&vgcrnrbtnCornerButton9, "vgcrnrbtnCornerButton9", "DEFAULT", 220},
        {&vgcrnrbtnCornerButton6, "vgcrnrbtnCornerButton6", "EXIT", 260},
    };
    for (const ButtonPlace& s : places) {
        auto* b = new CornerButton(QString::fromLatin1(s.text), vgscn1);
        b->setObjectName(QLatin1String(s.name));
        b->setGeometry(0, s.y, 89, 28);
        *s.button = b;
    }
    // Each corner button and its hidden picture box call the same handler.
    connect(vgcrnrbtnCornerButton1, &CornerButton::clicked, this, &TForm1::imgReadClick);
    connect(vgcrnrbtnCornerButton2, &CornerButton::clicked, this, &TForm1::img5Click);
    connect(vgcrnrbtnCornerButton3, &CornerButton::clicked, this, &TForm1::imgOpenClick);
    connect(vgcrnrbtnCornerButton4, &CornerButton::clicked, this, &TForm1::imgSaveClick);
    connect(vgcrnrbtnCornerButton5, &CornerButton::clicked, this, &TForm1::imgUPFClick);
    connect(vgcrnrbtnCornerButton9, &CornerButton::clicked, this,
            &TForm1::vgcrnrbtnCornerButton9Click);
    connect(vgcrnrbtnCornerButton6, &CornerButton::clicked, this, &TForm1::imgExitClick);
}

void TForm1::buildIdentityLabels() {
    // Every label is 17 pixels high and carries the window's font.
    auto label = [](QWidget* parent, const char* name, int x, int y, int width) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, width, 17);
        l->setFont(theme::windowFont());
        return l;
    };
    cxgrpbx2 = named(new QGroupBox(cxtbsht1), "cxgrpbx2");
    cxgrpbx2->setGeometry(376, 240, 201, 81);
    cxlblServoName = label(cxgrpbx2, "cxlblServoName", 8, 16, 189);
    cxlblManuf = label(cxgrpbx2, "cxlblManuf", 8, 36, 189);
    cxlblFirm = label(cxgrpbx2, "cxlblFirm", 8, 56, 189);

    cxgrpbx4 = named(new QGroupBox(cxtbsht4), "cxgrpbx4");
    cxgrpbx4->setGeometry(64, 168, 185, 81);
    // cxlbl5 and cxlbl6 sit on the page, not in the box: 64 + 8 = 72 and 168 + 16 = 184 (or 168 +
    // 36 = 204) put them where a label inside the box would be.
    cxlbl5 = label(cxtbsht4, "cxlbl5", 72, 184, 173);
    cxlbl6 = label(cxtbsht4, "cxlbl6", 72, 204, 173);
    cxlbl7 = label(cxgrpbx4, "cxlbl7", 8, 56, 173);
    // Raised above every sibling on the page, the group box they overlap among them.
    cxlbl5->raise();
    cxlbl6->raise();
}

void TForm1::buildHiddenControls() {
    // Picture buttons that carry the handlers' names; the corner buttons stand in for them.
    auto hidden = [this](const char* name, int y) {
        auto* p = named(new PictureBox(rzpnl1), name);
        p->setGeometry(728, y, 20, 20);
        p->hide();
        return p;
    };
    imgRead = hidden("imgRead", 40);
    img5 = hidden("img5", 70);
    imgOpen = hidden("imgOpen", 100);
    imgSave = hidden("imgSave", 130);
    imgUPF = hidden("imgUPF", 160);
    imgEXIT = hidden("imgEXIT", 190);
    connect(imgRead, &PictureBox::clicked, this, &TForm1::imgReadClick);
    connect(img5, &PictureBox::clicked, this, &TForm1::img5Click);
    connect(imgOpen, &PictureBox::clicked, this, &TForm1::imgOpenClick);
    connect(imgSave, &PictureBox::clicked, this, &TForm1::imgSaveClick);
    connect(imgUPF, &PictureBox::clicked, this, &TForm1::imgUPFClick);
    connect(imgEXIT, &PictureBox::clicked, this, &TForm1::imgExitClick);

    // btn2 shows the confirmation window, if one is set.
    btn2 = named(new QPushButton(QStringLiteral("exit"), cxtbsht5), "btn2");
    btn2->setGeometry(680, 100, 57, 25);
    btn2->hide();
    connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
    // All three share one place, one caption and the hidden state.
    auto btn = [this](const char* name, int y) {
        auto* b = named(new QPushButton(QStringLiteral("btn1"), rzpnl1), name);
        b->setGeometry(640, y, 75, 25);
        b->hide();
        return b;
    };
    btn1 = btn("btn1", 8);
    btn3 = btn("btn3", 8);
    btn4 = btn("btn4", 8);
    connect(btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(btn3, &QPushButton::clicked, this, &TForm1::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TForm1::btn4Click);
}

void TForm1::buildDialogs() {
    // Both dialogs are members and are reused, so a chosen filter and folder stay with them
    // between calls.
    dlgOpen1 = named(new QFileDialog(this), "dlgOpen1");
    dlgOpen1->setAcceptMode(QFileDialog::AcceptOpen);
    // The open dialog accepts only existing files; the save dialog accepts any name.
    dlgOpen1->setFileMode(QFileDialog::ExistingFile);
    dlgOpen1->setNameFilters(nameFilters(OpenFilter));
    dlgSave1 = named(new QFileDialog(this), "dlgSave1");
    dlgSave1->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave1->setFileMode(QFileDialog::AnyFile);
    dlgSave1->setNameFilters(nameFilters(SaveFilter));
}

void TForm1::FormCreate() {
    // 1. Colours of the working panel (the link edit took its colours when it was built).
    QPalette pal = rzpnl1->palette();
    pal.setColor(QPalette::Window, theme::Panel);
    rzpnl1->setPalette(pal);
    // 2. The page controls are stacks: they have no tabs to hide.
    // 3. Every value label shows its control's design value.
    editor->refreshValueLabels();
    // 4. One font for the parameter page's captions; the identity labels share theirs.
    editor->applyFonts();
    // The identity labels take the servo name label's font.
    cxlblManuf->setFont(cxlblServoName->font());
    cxlblFirm->setFont(cxlblServoName->font());
    // 5. Where the window opens.
    move(OpenPosition);
    // 6. No adapter yet.
    ShowConnection(false);
    // 7.
    cxm1->clear();
    // 8. Bare prefixes until a servo is identified.
    cxlblServoName->setText(ServoNamePrefix);
    cxlbl5->setText(ServoNamePrefix);
    cxlblManuf->setText(ManufacturePrefix);
    cxlbl6->setText(ManufacturePrefix);
    cxlblFirm->setText(FirmwarePrefix);
    cxlbl7->setText(FirmwarePrefix);
    // With no operation running and the default flag still true, every operation button starts
    // enabled.
    updateOperationButtons();
    // 9. Through the session, so the version line heads the log file too.
    QMetaObject::invokeMethod(m_session,
                              [session = m_session] { session->logStatus(QStringLiteral("V0.1")); });
}

void TForm1::FormDestroy() {
    // FormDestroy runs from both closeEvent and the destructor; the flag makes the second call do
    // nothing.
    if (m_destroyed)
        return;
    m_destroyed = true;
    // EXIT releases the adapter.
    QMetaObject::invokeMethod(m_session, [session = m_session] { session->shutdown(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window keeps working during an update; a close request from the window manager must
    // not tear it down under a running one.
    if (m_operation == Operation::Update) {
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
}

void TForm1::LogStatus(const QString& text) {
    Memo1->appendPlainText(text);
    // Scrolled to the end after each line, so the newest line stays in view.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    cxm1->hide();
}

void TForm1::ShowConnection(bool ready) {
    imgConn->setVisible(ready);
    imgNoConn->setVisible(!ready);
    // Whichever indicator is shown takes the left place, so the state is always seen at left 16.
    PictureBox* shown = ready ? imgConn : imgNoConn;
    shown->move(16, 447);
}

// ---------------------------------------------------------------------- what the session says

void TForm1::showIdentity(IdentityField field, const QString& text) {
    // Main fields go to the labels on cxtbsht1, second-kind fields to those on cxtbsht4; each
    // replaces the whole label text.
    switch (field) {
    case IdentityField::MainName:
        cxlblServoName->setText(ServoNamePrefix + text);
        break;
    case IdentityField::MainMade:
        cxlblManuf->setText(ManufacturePrefix + text);
        break;
    case IdentityField::MainFirmware:
        cxlblFirm->setText(FirmwarePrefix + text);
        break;
    case IdentityField::SecondName:
        cxlbl5->setText(ServoNamePrefix + text);
        break;
    case IdentityField::SecondMade:
        cxlbl6->setText(ManufacturePrefix + text);
        break;
    case IdentityField::SecondFirmware:
        cxlbl7->setText(FirmwarePrefix + text);
        break;
    }
}

void TForm1::showSecondKindPage(bool secondKind) {
    cxpgcntrl1->setCurrentWidget(secondKind ? cxtbsht4 : cxtbsht1);
}

void TForm1::showParameters(int kind, const ServoParams& block) {
    // A kind that is neither KindMain nor KindSecond is ignored.
    if (kind == KindMain)
        editor->DecodeParams(block);
    else if (kind == KindSecond)
        editor->DecodeSecondKindParams(block);
}

void TForm1::showProgress(int percent) {
    // Every progress report shows the bar; the end of the transfer hides it.
    pbUpdate->setValue(percent);
    pbUpdate->show();
}

void TForm1::startOperation(Operation operation, std::function<void(ServoSession*)> request) {
    // A request while one runs is dropped, not queued.
    if (m_operation != Operation::None)
        return;
    // Set before the request is queued, so clicks arriving before the session reports busy are
    // rejected too.
    m_operation = operation;
    updateOperationButtons();
    // The request is moved into the queued call and runs on the session's thread with the session
    // as its argument.
    QMetaObject::invokeMethod(m_session, [session = m_session, request = std::move(request)] {
        request(session);
    });
}

void TForm1::onSessionBusyChanged(bool busy) {
    // busy = true changes nothing, since m_operation is already set; any report of busy = false
    // ends the operation, whichever request started it.
    if (busy)
        return;
    m_operation = Operation::None;
    updateOperationButtons();
}

void TForm1::updateOperationButtons() {
    const bool idle = m_operation == Operation::None;
    const QString busyTip = tr("Wait until the servo has finished the current operation");
    struct ButtonTip {
        CornerButton* button;
        QString tip;
    };
    // EXIT is not in this list and is never disabled.
    const ButtonTip buttons[] = {
        {vgcrnrbtnCornerButton1, tr("Identify the servo and load its parameters")},
        {vgcrnrbtnCornerButton2, tr("Write the editor's settings into the servo")},
        {vgcrnrbtnCornerButton3, tr("Load a parameter file (*.svo) into the editor")},
        {vgcrnrbtnCornerButton4, tr("Save the editor's settings as a parameter file (*.svo)")},
        {vgcrnrbtnCornerButton5, tr("Update the servo's firmware from a firmware file (*.sfw)")},
    };
    for (const ButtonTip& b : buttons) {
        b.button->setEnabled(idle);
        b.button->setToolTip(idle ? b.tip : busyTip);
    }
    // DEFAULT needs both an idle window and a servo the session reports as able to restore
    // defaults.
    vgcrnrbtnCornerButton9->setEnabled(idle && m_defaultAvailable);
    vgcrnrbtnCornerButton9->setToolTip(
        !idle ? busyTip
        : m_defaultAvailable
            ? tr("Restore the servo's factory parameters")
            : tr("Only servos made in May 2020 or later can restore their factory parameters"));
}

// ------------------------------------------------------------------ read, write and default

void TForm1::imgReadClick() {
    startOperation(Operation::Read, [](ServoSession* session) { session->readParameters(); });
}

void TForm1::img5Click() {
    // A snapshot taken on the window's thread, so edits made after the click do not change what is
    // written.
    const ServoSettings settings = editor->settings();
    startOperation(Operation::Write,
                   [settings](ServoSession* session) { session->writeParameters(settings); });
}

void TForm1::vgcrnrbtnCornerButton9Click() {
    startOperation(Operation::Default, [](ServoSession* session) { session->restoreDefaults(); });
}

// ------------------------------------------------------------------------- parameter files

void TForm1::imgOpenClick() {
    // No dialog while an operation runs; startOperation checks again once the dialog has closed.
    if (operationRunning())
        return;
    // The dialog is shared with the firmware path, which leaves the firmware filter chosen; this
    // puts parameter files back first.
    dlgOpen1->selectNameFilter(dlgOpen1->nameFilters().constFirst());
    const QString path = runFileDialog(dlgOpen1);
    if (path.isEmpty())
        return;
    startOperation(Operation::Open,
                   [path](ServoSession* session) { session->openParameterFile(path); });
}

void TForm1::imgSaveClick() {
    if (operationRunning())
        return;
    const QString path = runFileDialog(dlgSave1);
    if (path.isEmpty())
        return;
    // Taken after the dialog closes, so the file holds the editor as it is when the path is
    // confirmed.
    const ServoSettings settings = editor->settings();
    startOperation(Operation::Save, [path, settings](ServoSession* session) {
        session->saveParameterFile(path, settings);
    });
}

// ------------------------------------------------------------------------ firmware update

void TForm1::imgUPFClick() {
    // No file is chosen here; the session asks for it through Questions while the update runs.
    startOperation(Operation::Update, [](ServoSession* session) { session->updateFirmware(); });
}

QString TForm1::chooseFirmwareFile() {
    // The open dialog's second entry: firmware files.
    dlgOpen1->selectNameFilter(dlgOpen1->nameFilters().at(1));
    return runFileDialog(dlgOpen1);
}

bool TForm1::confirmModel(const QString& text) {
    // False without a confirmation window, so the update then treats the model as not confirmed.
    return m_form2 && m_form2->confirm(text, pos());
}

// ----------------------------------------------------------------------------- the window

void TForm1::img1MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    // Every button drags, not only the left one.
    Q_UNUSED(button); // every button drags, not only the left one
    dragger->begin(globalPos);
}

void TForm1::imgExitClick() {
    // Goes through closeEvent, so EXIT is refused while an update runs.
    close();
}

void TForm1::btn1Click() {
    // Queued to the session like every other log request.
    QMetaObject::invokeMethod(m_session,
                              [session = m_session] { session->logStatus(QStringLiteral("Test")); });
    // The inner page control never shows tabs.
}

void TForm1::btn2Click() {
    // Shown without blocking the window; nothing happens when no confirmation window is set.
    if (m_form2)
        m_form2->show();
}

void TForm1::btn3Click() {}

void TForm1::btn4Click() {}

} // namespace servoprog
