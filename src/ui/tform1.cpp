#include "tform1.h"

#include "auxsheet.h"
#include "commands.h"
#include "editorpages.h"
#include "hidcontroller.h"
#include "parameterfile.h"
#include "printable.h"
#include "servoflows.h"
#include "tform2.h"
#include "theme.h"
#include "widgets.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QEventLoop>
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

namespace servoprog {

namespace {

constexpr std::chrono::milliseconds PollInterval{300};
constexpr QSize ClientSize{748, 476};
constexpr QPoint OpenPosition{200, 200};

const QString ServoNamePrefix = QStringLiteral("Servo Name: ");
const QString ManufacturePrefix = QStringLiteral("Manufacture: ");
const QString FirmwarePrefix = QStringLiteral("Firmware: ");

QWidget* page(QStackedWidget* control, const char* name) {
    auto* w = new QWidget(control);
    w->setObjectName(QLatin1String(name));
    control->addWidget(w);
    return w;
}

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

/// A tab sheet that paints its background picture.
class PictureSheet : public QWidget {
public:
    PictureSheet(QWidget* parent, QPixmap background)
        : QWidget(parent), m_bg(std::move(background)) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, m_bg);
    }

private:
    QPixmap m_bg;
};

} // namespace

const QString TForm1::OpenFilter =
    QStringLiteral("Servo config file(*.svo)|*.svo|Servo firewire file(*.sfw)|*.sfw");
const QString TForm1::SaveFilter = QStringLiteral("Servo config file(*.svo)|*.svo");

QStringList TForm1::nameFilters(const QString& filter) {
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

TForm1::TForm1(HidController* controller, ToolSettings toolSettings, Options options,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), jv1(controller),
      settings(std::move(toolSettings)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Program Software"));
    setWindowIcon(QIcon(theme::appIcon(64)));
    setFixedSize(ClientSize);
    setFont(theme::windowFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::Frame);
    pal.setColor(QPalette::WindowText, theme::Text);
    pal.setColor(QPalette::Base, theme::Panel.darker(140));
    pal.setColor(QPalette::Text, theme::Text);
    pal.setColor(QPalette::Button, theme::Accent);
    pal.setColor(QPalette::ButtonText, theme::Text);
    pal.setColor(QPalette::Highlight, theme::Accent.lighter(130));
    setPalette(pal);

    if (!m_options.logPath.isEmpty()) {
        m_logFile.setFileName(m_options.logPath);
        // A log that can't be opened must not keep the window from starting; the status log
        // says so below.
        m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    xs1.SetKeyLen(16);
    xs1.setMessageHook([this](const std::string& caption, const std::string& text) {
        QMessageBox::warning(this, QString::fromStdString(caption), QString::fromStdString(text));
    });

    tmr1.setInterval(PollInterval);
    tmr1.stop();

    runFileDialog = [](QFileDialog* dialog) {
        const bool accepted = dialog->exec() == QDialog::Accepted;
        // A name typed and confirmed with Enter can leave the completion list on screen while
        // the handler goes on; the dialog is kept for next time, so close it here.
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (completer->popup())
                completer->popup()->hide();
        if (!accepted || dialog->selectedFiles().isEmpty())
            return QString();
        return dialog->selectedFiles().constFirst();
    };
    showError = [this](const QString& title, const QString& text) {
        QMessageBox::critical(this, title, text);
    };

    buildMainSheet();
    editor = new EditorPages(cxtbsht1, cxtbsht4, this);
    buildButtonColumn();
    buildIdentityLabels();
    buildHiddenControls();
    buildDialogs();
    // After the editor, so the click area on the parameter page lies above its controls.
    aux = new AuxSheet(this);
    update = std::make_unique<FirmwareUpdate>(link, state, xs1, settings, *this);

    FormCreate();

    if (!m_options.logPath.isEmpty() && !m_logFile.isOpen())
        LogStatus(
            tr("Can't write the log file %1: %2").arg(m_options.logPath, m_logFile.errorString()));
    for (const QString& problem : m_options.settingsProblems)
        LogStatus(problem);
    connect(&tmr1, &QTimer::timeout, this, &TForm1::tmr1Timer);
    if (jv1) {
        connect(jv1, &HidController::deviceProblem, this, &TForm1::LogStatus);
        connect(jv1, &HidController::arrival, this, &TForm1::jv1Arrival);
        connect(jv1, &HidController::deviceUnplug, this, &TForm1::jv1DeviceUnplug);
    }
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::buildMainSheet() {
    cxpgcntrl2 = named(new QStackedWidget(this), "cxpgcntrl2");
    cxpgcntrl2->setGeometry(-8, 0, 760, 537);
    cxtbsht5 = page(cxpgcntrl2, "cxtbsht5");
    cxtbsht6 = page(cxpgcntrl2, "cxtbsht6");
    cxpgcntrl2->setCurrentWidget(cxtbsht5);
    // The window's look stays on its pages: the file dialogs, windows of their own, keep the
    // desktop's colours and stay readable.
    cxpgcntrl2->setStyleSheet(theme::styleSheet());

    img1 = named(new PictureBox(cxtbsht5), "img1");
    img1->setGeometry(8, 0, 750, 87);
    img1->setPixmap(theme::titleStrip(img1->size()));

    vgScene1 = named(new QWidget(cxtbsht5), "vgScene1");
    vgScene1->setGeometry(16, 8, 633, 73);
    Memo1 = named(new QPlainTextEdit(vgScene1), "Memo1");
    Memo1->setGeometry(0, 0, 633, 73);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->document()->setDocumentMargin(5);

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
    const QSize pageSize(761, 353);
    auto sheet = [&](const char* name, const QString& caption) {
        auto* w = new PictureSheet(cxpgcntrl1, theme::pageBackground(pageSize, caption));
        w->setObjectName(QLatin1String(name));
        cxpgcntrl1->addWidget(w);
        return w;
    };
    cxtbsht1 = sheet("cxtbsht1", tr("SERVO PARAMETERS"));
    cxtbsht2 = sheet("cxtbsht2", QString());
    cxtbsht3 = sheet("cxtbsht3", QString());
    cxtbsht4 = sheet("cxtbsht4", tr("SERVO PARAMETERS"));
    cxpgcntrl1->setCurrentWidget(cxtbsht1);

    img2 = named(new PictureBox(cxtbsht5), "img2");
    img2->setGeometry(8, 437, 750, 41);
    img2->setPixmap(theme::bottomStrip(img2->size()));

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
    pbUpdate->setFormat(tr("Updating firmware %p%"));
    pbUpdate->hide();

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
    cxlbl5 = label(cxtbsht4, "cxlbl5", 72, 184, 173);
    cxlbl6 = label(cxtbsht4, "cxlbl6", 72, 204, 173);
    cxlbl7 = label(cxgrpbx4, "cxlbl7", 8, 56, 173);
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

    btn2 = named(new QPushButton(QStringLiteral("exit"), cxtbsht5), "btn2");
    btn2->setGeometry(680, 100, 57, 25);
    btn2->hide();
    connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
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
    dlgOpen1 = named(new QFileDialog(this), "dlgOpen1");
    dlgOpen1->setAcceptMode(QFileDialog::AcceptOpen);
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
    // 9.
    LogStatus(QStringLiteral("V0.1"));
}

void TForm1::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    tmr1.stop();
    if (jv1 && link.ActiveAdapter)
        jv1->Release(link.ActiveAdapter);
    link.ActiveAdapter = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The transfer lets paint events through; a close request from the window manager comes
    // that way too and must not tear the window down under a running update.
    if (update && update->running()) {
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
}

void TForm1::LogStatus(const QString& text) {
    Memo1->appendPlainText(text);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    cxm1->hide();
    if (m_logFile.isOpen()) {
        m_logFile.write(text.toUtf8());
        m_logFile.write("\n");
        m_logFile.flush();
    }
}

void TForm1::ShowConnection(bool ready) {
    imgConn->setVisible(ready);
    imgNoConn->setVisible(!ready);
    PictureBox* shown = ready ? imgConn : imgNoConn;
    shown->move(16, 447);
}

// ---------------------------------------------------------------- adapter and servo detection

void TForm1::jv1Arrival(HidDevice* device) {
    if (device->vendorId() != AdapterVendorId || device->productId() != AdapterProductId)
        return;
    // A second adapter is not taken; the one in use is checked again instead.
    if (!link.ActiveAdapter)
        jv1->CheckOutByID(link.ActiveAdapter, AdapterVendorId, AdapterProductId);
    if (link.ActiveAdapter) {
        state.AdapterCheckedOut = true;
        ConnectAdapter();
        // A servo already in the adapter counts as newly plugged in at the next poll.
        state.ServoWasPresent = false;
        state.ServoPresent = false;
    } else {
        state.AdapterCheckedOut = false;
        ResetAdapterState();
        tmr1.stop();
    }
}

void TForm1::ConnectAdapter() {
    const MemoryCheck check = InitialMemoryCheck(link);
    if (check == MemoryCheck::Initialised)
        LogStatus(QStringLiteral("Initial read parameter!"));
    if (check == MemoryCheck::Failed) {
        state.AdapterAnnounced = false;
        return;
    }
    state.AdapterAnnounced = true;
    state.AdapterReady = true;
    cxm1->clear();
    LogStatus(QStringLiteral("Info:") + printableText(link.ActiveAdapter->GetProductName()));
    LogStatus(QStringLiteral("Adapter plug-in!"));
    ShowConnection(true);
    tmr1.start();
}

void TForm1::ResetAdapterState() {
    state.AdapterReady = false;
    ShowConnection(false);
    if (state.AdapterAnnounced)
        LogStatus(QStringLiteral("Adapter remove!"));
    state.ServoWasPresent = false;
    state.ServoPresent = false;
    setIdentityLabels(QString(), QString(), QString());
}

void TForm1::jv1DeviceUnplug(HidDevice* device) {
    // Other HID devices come and go without touching the adapter in use.
    if (!device || device != link.ActiveAdapter)
        return;
    state.AdapterReady = false;
    tmr1.stop();
    state.AdapterCheckedOut = false;
    jv1->Release(link.ActiveAdapter);
    ResetAdapterState();
    link.ActiveAdapter = nullptr;
}

void TForm1::tmr1Timer() {
    if (!state.AdapterReady) {
        state.PollBusy = false;
        return;
    }
    state.PollBusy = true;
    const PresencePoll poll = pollPresence(link);
    // A failed exchange leaves PollBusy set: READ, WRITE and UPF refuse until a poll completes.
    if (!poll.completed)
        return;
    if (poll.goodStatus()) {
        state.ServoKind = poll.kind();
        state.ServoPresent = state.ServoKind != KindNone;
        cxpgcntrl1->setCurrentWidget(state.ServoKind == KindSecond ? cxtbsht4 : cxtbsht1);
    } else {
        state.ServoPresent = false;
    }
    if (!state.ServoWasPresent && state.ServoPresent) {
        link.sleep(ReportExchange::ChunkPause);
        LogStatus(QStringLiteral("Servo plug-in!"));
        identityRead(poll);
    }
    if (state.ServoWasPresent && !state.ServoPresent)
        LogStatus(QStringLiteral("Servo remove!"));
    state.ServoWasPresent = state.ServoPresent;
    state.PollBusy = false;
}

void TForm1::identityRead(const PresencePoll& poll) {
    const bool secondKind = state.ServoKind == KindSecond;
    (secondKind ? cxlbl7 : cxlblFirm)->setText(FirmwarePrefix + ServoIdentity::versionText(poll));
    ServoParams block{};
    if (!link.ReadServoMemory(CmdReadBlock, 0, block.data(), ServoBlockLength))
        return;
    state.ServoNameText = ServoIdentity::name(block.data());
    const QString made = ServoIdentity::madeText(block.data());
    if (secondKind) {
        cxlbl5->setText(ServoNamePrefix + state.ServoNameText);
        vgcrnrbtnCornerButton9->setEnabled(false);
        cxlbl6->setText(ManufacturePrefix + made);
        editor->DecodeSecondKindParams(block);
    } else {
        cxlblServoName->setText(ServoNamePrefix + state.ServoNameText);
        vgcrnrbtnCornerButton9->setEnabled(ServoIdentity::canRestoreDefaults(block.data()));
        cxlblManuf->setText(ManufacturePrefix + made);
        editor->DecodeParams(block);
    }
}

void TForm1::setIdentityLabels(const QString& name, const QString& made, const QString& firmware) {
    cxlblServoName->setText(ServoNamePrefix + name);
    cxlbl5->setText(ServoNamePrefix + name);
    cxlblManuf->setText(ManufacturePrefix + made);
    cxlbl6->setText(ManufacturePrefix + made);
    cxlblFirm->setText(FirmwarePrefix + firmware);
    cxlbl7->setText(FirmwarePrefix + firmware);
}

// ------------------------------------------------------------------ read, write and default

void TForm1::imgReadClick() {
    if (!state.AdapterReady || state.PollBusy) {
        LogStatus(QStringLiteral("Error 01:Please check connect of module!"));
        return;
    }
    const ReadOutcome read = readServo(link);
    state.ServoKind = read.identity.kind;
    if (state.ServoKind == KindNone) {
        LogStatus(read.statusLine);
        state.ServoNameText.clear();
        setIdentityLabels(QString(), QString(), QString());
        return;
    }
    // The main page's firmware label, whatever the kind.
    cxlblFirm->setText(FirmwarePrefix + read.identity.versionText());
    if (!read.blockRead) {
        LogStatus(read.statusLine);
        return;
    }
    const QString name = ServoIdentity::name(read.block.data());
    if (state.ServoKind == KindMain) {
        state.ServoNameText = name;
        cxlblServoName->setText(ServoNamePrefix + name);
        cxlblManuf->setText(ManufacturePrefix + ServoIdentity::madeText(read.block.data()));
        vgcrnrbtnCornerButton9->setEnabled(ServoIdentity::canRestoreDefaults(read.block.data()));
        editor->DecodeParams(read.block);
    } else if (state.ServoKind == KindSecond) {
        state.ServoNameText = name;
        vgcrnrbtnCornerButton9->setEnabled(false);
        editor->DecodeSecondKindParams(read.block);
    }
    // A kind-2 servo is identified but has no editor page: no line.
    if (!read.statusLine.isEmpty())
        LogStatus(read.statusLine);
}

void TForm1::img5Click() {
    if (!state.AdapterReady || state.ServoKind == KindNone || state.PollBusy) {
        LogStatus(QLatin1String(FlowText::WriteNoServo));
        return;
    }
    // Read-modify-write: every byte the editor does not own goes back as the servo sent it.
    const WriteOutcome write =
        writeServo(link, state.ServoKind, [this](int kind, ServoParams& block) {
            if (kind == KindMain)
                editor->EncodeParams(block);
            else
                editor->EncodeSecondKindParams(block);
        });
    if (write.blockRead)
        ParamBuffer = write.block;
    LogStatus(write.statusLine);
}

void TForm1::vgcrnrbtnCornerButton9Click() {
    if (!state.AdapterReady || state.PollBusy)
        return;
    LogStatus(restoreDefaults(link).statusLine);
}

// ------------------------------------------------------------------------- parameter files

void TForm1::imgOpenClick() {
    dlgOpen1->selectNameFilter(dlgOpen1->nameFilters().constFirst());
    const QString path = runFileDialog(dlgOpen1);
    if (path.isEmpty())
        return;
    QString error;
    if (!loadParameterFile(path, ParamBuffer, &error)) {
        showError(QStringLiteral("Program Software"), error);
        return;
    }
    if (state.ServoKind == KindMain)
        editor->DecodeParams(ParamBuffer);
    else if (state.ServoKind == KindSecond)
        editor->DecodeSecondKindParams(ParamBuffer);
}

void TForm1::imgSaveClick() {
    const QString path = runFileDialog(dlgSave1);
    if (path.isEmpty())
        return;
    ParameterFileWriter file(path);
    QString error;
    if (!file.open(&error)) {
        showError(QStringLiteral("Program Software"), error);
        return;
    }
    if (state.ServoKind == KindMain)
        editor->EncodeParams(ParamBuffer);
    else if (state.ServoKind == KindSecond)
        editor->EncodeSecondKindParams(ParamBuffer);
    if (!file.write(ParamBuffer, &error))
        showError(QStringLiteral("Program Software"), error);
}

// ------------------------------------------------------------------------ firmware update

void TForm1::imgUPFClick() {
    update->imgUPFClick();
}

void TForm1::setPollEnabled(bool enabled) {
    if (enabled)
        tmr1.start();
    else
        tmr1.stop();
}

QString TForm1::chooseFirmwareFile() {
    // The open dialog's second entry: firmware files.
    dlgOpen1->selectNameFilter(dlgOpen1->nameFilters().at(1));
    return runFileDialog(dlgOpen1);
}

bool TForm1::confirmModel(const QString& text) {
    return m_form2 && m_form2->confirm(text, pos());
}

void TForm1::progress(int percent) {
    pbUpdate->setValue(percent);
    pbUpdate->show();
    // Let the window paint its progress; clicks and keys wait until the update has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::transferFinished() {
    pbUpdate->hide();
}

// ----------------------------------------------------------------------------- the window

void TForm1::img1MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    Q_UNUSED(button); // every button drags, not only the left one
    dragger->begin(globalPos);
}

void TForm1::imgExitClick() {
    close();
}

void TForm1::btn1Click() {
    LogStatus(QStringLiteral("Test"));
    // The inner page control never shows tabs.
}

void TForm1::btn2Click() {
    if (m_form2)
        m_form2->show();
}

void TForm1::btn3Click() {}

void TForm1::btn4Click() {}

} // namespace servoprog
