#pragma once

#include "servosession.h"
#include "updatehost.h"

#include <QStringList>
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
/// the connection indicator. A view of one servo session: clicks become the session's
/// operations, and what the session signals is shown. The session may live on another thread;
/// the window never waits for it.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    /// The session is not owned and must outlive the window.
    explicit TForm1(ServoSession* session, QWidget* parent = nullptr);
    ~TForm1() override;

    /// Appends one line to the status log and hides the spare memo. Never fails.
    void LogStatus(const QString& text);
    /// The connection indicator: imgConn when ready, imgNoConn otherwise, always at left 16.
    void ShowConnection(bool ready);

    /// The confirmation window created at start-up; btn2 shows it without making it modal,
    /// the firmware update asks through it.
    void setConfirmationWindow(TForm2* form2) { m_form2 = form2; }

    ServoSession* session() const { return m_session; }
    /// Whether an operation the window asked for is still running.
    bool operationRunning() const { return m_operation != Operation::None; }

    // Handlers.
    void imgReadClick();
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
    WindowDragger* dragger = nullptr;
    EditorPages* editor = nullptr;
    /// Shown while firmware lines go to the servo.
    QProgressBar* pbUpdate = nullptr;
    /// The auxiliary sheet, the hidden link edit and the web-link click areas.
    AuxSheet* aux = nullptr;
    /// The session's settings as the window was built: the web links.
    ToolSettings settings;

    /// Runs a file dialog and gives the chosen path, or nothing when cancelled. Tests replace
    /// it; the default shows the dialog modally.
    std::function<QString(QFileDialog*)> runFileDialog;
    /// Shows an error to the user. Tests replace it; the default is a message box.
    std::function<void(const QString& title, const QString& text)> showError;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Questions;
    enum class Operation { None, Read, Write, Default, Open, Save, Update };

    /// The firmware file dialog and the confirmation window, on the window's thread.
    QString chooseFirmwareFile();
    bool confirmModel(const QString& text);

    void connectSession();
    /// Asks the session for an operation unless one is running; the operation buttons show
    /// that they are unavailable until the session reports its end.
    void startOperation(Operation operation, std::function<void(ServoSession*)> request);
    void onSessionBusyChanged(bool busy);
    void updateOperationButtons();
    void showParameters(int kind, const ServoParams& block);
    void showIdentity(IdentityField field, const QString& text);
    void showSecondKindPage(bool secondKind);
    void showProgress(int percent);

    void buildMainSheet();
    void buildButtonColumn();
    void buildIdentityLabels();
    void buildHiddenControls();
    void buildDialogs();

    ServoSession* m_session;
    std::unique_ptr<Questions> m_questions;
    TForm2* m_form2 = nullptr;
    Operation m_operation = Operation::None;
    bool m_defaultAvailable = true;
    bool m_destroyed = false;
};

} // namespace servoprog
