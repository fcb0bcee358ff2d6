#pragma once

#include "identity.h"
#include "firmwareupdate.h"
#include "reportexchange.h"
#include "servoparams.h"
#include "toolsettings.h"
#include "updatehost.h"
#include "xaes.h"

#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QFileDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace servoprog {

class AuxSheet;
class CornerButton;
class EditorPages;
class HidController;
class HidDevice;
class TForm2;
class PictureBox;
class WindowDragger;

/// The main window: every page, the button column, the status log, the identity labels and
/// the connection indicator. Handlers keep the names of the events they serve.
class TForm1 : public QWidget, public UpdateHost {
    Q_OBJECT
public:
    struct Options {
        /// Every status-log line is appended here too (empty: none).
        QString logPath;
        /// Settings that fell back to their defaults, logged once after the version line.
        QStringList settingsProblems;
    };

    TForm1(HidController* controller, ToolSettings settings, Options options,
           QWidget* parent = nullptr);
    ~TForm1() override;

    /// Appends one line to the status log and hides the spare memo. Never fails.
    void LogStatus(const QString& text) override;
    /// The connection indicator: imgConn when ready, imgNoConn otherwise, always at left 16.
    void ShowConnection(bool ready);

    /// The confirmation window created at start-up; btn2 shows it without making it modal,
    /// the firmware update asks through it.
    void setConfirmationWindow(TForm2* form2) { m_form2 = form2; }

    // Handlers.
    void jv1Arrival(HidDevice* device);
    void jv1DeviceUnplug(HidDevice* device);
    void tmr1Timer();
    void imgReadClick() override;
    void imgUPFClick();
    void img5Click();
    void vgcrnrbtnCornerButton9Click();
    void imgOpenClick();
    void imgSaveClick();
    void FormCreate();
    void FormDestroy();
    /// Both strips: any button starts moving the window.
    void img1MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void imgExitClick();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

    // Open dialog filter entries, 1-based as the dialogs count them.
    static const QString OpenFilter;
    static const QString SaveFilter;
    /// Turns a "text|pattern|text|pattern" filter into the dialog's name filters.
    static QStringList nameFilters(const QString& filter);

    // Components, named as the window's designer named them.
    QStackedWidget* cxpgcntrl2 = nullptr;
    QWidget* cxtbsht5 = nullptr;
    QWidget* cxtbsht6 = nullptr;
    PictureBox* img1 = nullptr;
    QWidget* vgScene1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* cxm1 = nullptr;
    QWidget* rzpnl1 = nullptr;
    QStackedWidget* cxpgcntrl1 = nullptr;
    QWidget* cxtbsht1 = nullptr;
    QWidget* cxtbsht2 = nullptr;
    QWidget* cxtbsht3 = nullptr;
    QWidget* cxtbsht4 = nullptr;
    QWidget* vgscn1 = nullptr;
    CornerButton* vgcrnrbtnCornerButton1 = nullptr; // READ
    CornerButton* vgcrnrbtnCornerButton2 = nullptr; // WRITE
    CornerButton* vgcrnrbtnCornerButton3 = nullptr; // OPEN
    CornerButton* vgcrnrbtnCornerButton4 = nullptr; // SAVE
    CornerButton* vgcrnrbtnCornerButton5 = nullptr; // UPF
    CornerButton* vgcrnrbtnCornerButton9 = nullptr; // DEFAULT
    CornerButton* vgcrnrbtnCornerButton6 = nullptr; // EXIT
    PictureBox* img2 = nullptr;
    PictureBox* imgConn = nullptr;
    PictureBox* imgNoConn = nullptr;
    PictureBox* imgRead = nullptr;
    PictureBox* img5 = nullptr;
    PictureBox* imgOpen = nullptr;
    PictureBox* imgSave = nullptr;
    PictureBox* imgUPF = nullptr;
    PictureBox* imgEXIT = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QGroupBox* cxgrpbx2 = nullptr;
    QGroupBox* cxgrpbx4 = nullptr;
    QLabel* cxlblServoName = nullptr;
    QLabel* cxlblManuf = nullptr;
    QLabel* cxlblFirm = nullptr;
    QLabel* cxlbl5 = nullptr;
    QLabel* cxlbl6 = nullptr;
    QLabel* cxlbl7 = nullptr;
    QFileDialog* dlgOpen1 = nullptr;
    QFileDialog* dlgSave1 = nullptr;
    QTimer tmr1;
    /// The firmware files' cipher; key length 16.
    TXAes xs1;
    HidController* jv1 = nullptr;
    WindowDragger* dragger = nullptr;

    /// OutReport, InReport, ActiveAdapter and the servo-memory operations.
    ReportExchange link;
    /// Adapter and servo state shared by every operation.
    LinkState state;
    /// The program's one working copy of the parameter block.
    ServoParams ParamBuffer{};
    EditorPages* editor = nullptr;
    /// UPF: the firmware update through the servo's boot loader.
    std::unique_ptr<FirmwareUpdate> update;
    /// Shown while firmware lines go to the servo.
    QProgressBar* pbUpdate = nullptr;
    /// The auxiliary sheet, the hidden link edit and the web-link click areas.
    AuxSheet* aux = nullptr;
    ToolSettings settings;

    /// Runs a file dialog and gives the chosen path, or nothing when cancelled. Tests replace
    /// it; the default shows the dialog modally.
    std::function<QString(QFileDialog*)> runFileDialog;
    /// Shows an error to the user. Tests replace it; the default is a message box.
    std::function<void(const QString& title, const QString& text)> showError;

    // Shared operations of the detection.
    void ConnectAdapter();
    void ResetAdapterState();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the firmware update needs from the window.
    void setPollEnabled(bool enabled) override;
    QString chooseFirmwareFile() override;
    bool confirmModel(const QString& text) override;
    void progress(int percent) override;
    void transferFinished() override;

    void buildMainSheet();
    void buildButtonColumn();
    void buildIdentityLabels();
    void buildHiddenControls();
    void buildDialogs();
    void identityRead(const PresencePoll& poll);
    void setIdentityLabels(const QString& name, const QString& made, const QString& firmware);

    Options m_options;
    QFile m_logFile;
    TForm2* m_form2 = nullptr;
    bool m_destroyed = false;
};

} // namespace servoprog
