#pragma once

#include "devicesetup.h"
#include "servosession.h"
#include "updatehost.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace servoprog {

class AuxSheet;
class BackupsDialog;
class ChangeMarks;
class EditorHistory;
class FocusMark;
class CornerButton;
class EditorPages;
class HidController;
class HidDevice;
class ConfirmDialog;
class PictureBox;
class ProductionWindow;
class StatusLogMarks;
class WindowDragger;

/// The main window: every page, the button column, the status log, the identity labels and
/// the connection indicator. A view of one servo session: clicks become the session's
/// operations, and what the session signals is shown. The session may live on another thread;
/// the window never waits for it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    /// The session is not owned and must outlive the window.
    explicit MainWindow(ServoSession* session, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Appends one line to the status log and hides the spare memo. Never fails.
    void logStatus(const QString& text);
    /// The colours and explanations of the status log's errors and warnings.
    StatusLogMarks* statusMarks = nullptr;
    /// Says in the bottom strip that the adapter is the simulator: what the window shows
    /// then reached no real servo.
    void markSimulated(bool simulated);
    QLabel* simulatedMark = nullptr;
    /// The connection indicator: connectedIndicator when ready, disconnectedIndicator otherwise,
    /// always at left 16.
    void showConnection(bool ready);

    /// The confirmation window created at start-up; confirmPreviewButton shows it without making it
    /// modal, the firmware update asks through it.
    void setConfirmationWindow(ConfirmDialog* confirmDialog) { m_confirmDialog = confirmDialog; }

    ServoSession* session() const { return m_session; }
    /// Whether an operation the window asked for is still running.
    bool operationRunning() const { return m_operation != Operation::None; }

    /// A termination signal: the running operation is asked to stop at its next safe point
    /// (a question the update waits on is cancelled), and once nothing runs the window
    /// releases the adapter and the program ends with exitStatus.
    void quitWhenIdle(int exitStatus);
    /// Ends the program; tests replace it.
    std::function<void(int exitStatus)> exitApplication;

    // Handlers.
    void onReadClicked();
    void onUpdateClicked();
    void onWriteClicked();
    void onDefaultClicked();
    void onOpenClicked();
    void onSaveClicked();
    void setUpInitialState();
    void releaseSession();
    /// Both strips: any button starts moving the window.
    void onStripPressed(Qt::MouseButton button, const QPoint& globalPos);
    void onExitClicked();
    void onTestClicked();
    void onConfirmPreviewClicked();
    void onSpareButton1Clicked();
    void onSpareButton2Clicked();

    // Open dialog filter entries, 1-based as the dialogs count them.
    static const QString OpenFilter;
    static const QString SaveFilter;
    /// Turns a "text|pattern|text|pattern" filter into the dialog's name filters.
    static QStringList nameFilters(const QString& filter);

    // Components, named as the window's designer named them.
    QStackedWidget* outerPages = nullptr;
    QWidget* mainSheet = nullptr;
    QWidget* auxiliarySheet = nullptr;
    PictureBox* titleStrip = nullptr;
    QWidget* statusLogFrame = nullptr;
    QPlainTextEdit* statusLog = nullptr;
    QPlainTextEdit* spareMemo = nullptr;
    QWidget* workPanel = nullptr;
    QStackedWidget* parameterPages = nullptr;
    QWidget* mainParameterPage = nullptr;
    QWidget* sceneTestPage = nullptr;
    QWidget* emptyPage = nullptr;
    QWidget* secondKindPage = nullptr;
    QWidget* buttonColumn = nullptr;
    CornerButton* readButton = nullptr;    // READ
    CornerButton* writeButton = nullptr;   // WRITE
    CornerButton* openButton = nullptr;    // OPEN
    CornerButton* saveButton = nullptr;    // SAVE
    CornerButton* updateButton = nullptr;  // UPF
    CornerButton* defaultButton = nullptr; // DEFAULT
    CornerButton* exitButton = nullptr;    // EXIT
    PictureBox* bottomStrip = nullptr;
    PictureBox* connectedIndicator = nullptr;
    PictureBox* disconnectedIndicator = nullptr;
    PictureBox* readClickArea = nullptr;
    PictureBox* writeClickArea = nullptr;
    PictureBox* openClickArea = nullptr;
    PictureBox* saveClickArea = nullptr;
    PictureBox* updateClickArea = nullptr;
    PictureBox* exitClickArea = nullptr;
    QPushButton* testButton = nullptr;
    QPushButton* confirmPreviewButton = nullptr;
    QPushButton* spareButton1 = nullptr;
    QPushButton* spareButton2 = nullptr;
    QGroupBox* mainIdentityBox = nullptr;
    QGroupBox* secondIdentityBox = nullptr;
    QLabel* mainNameLabel = nullptr;
    QLabel* mainMadeLabel = nullptr;
    QLabel* mainFirmwareLabel = nullptr;
    QLabel* secondNameLabel = nullptr;
    QLabel* secondMadeLabel = nullptr;
    QLabel* secondFirmwareLabel = nullptr;
    /// The file dialogs, made the first time they are needed.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();
    /// The confirmation window: the one set, or one made the first time it is needed.
    ConfirmDialog* confirmDialog();
    WindowDragger* dragger = nullptr;
    EditorPages* editor = nullptr;
    /// Shown while firmware lines go to the servo.
    QProgressBar* updateProgressBar = nullptr;
    /// The auxiliary sheet, the hidden link edit and the web-link click areas.
    AuxSheet* aux = nullptr;
    /// The session's settings as the window was built: the web links.
    ToolSettings settings;

    /// Runs a file dialog and gives the chosen path, or nothing when cancelled. Tests replace
    /// it; the default shows the dialog modally.
    std::function<QString(QFileDialog*)> runFileDialog;
    /// Shows an error to the user. Tests replace it; the default is a message box.
    std::function<void(const QString& title, const QString& text)> showError;
    /// Runs the backups list and gives the backup chosen to load, or nothing. Tests replace
    /// it; the default shows the list modally.
    std::function<QString(BackupsDialog*)> runBackupsDialog;

    /// Undo and redo of the editor's settings.
    EditorHistory* history = nullptr;
    /// The marks of the settings the servo doesn't hold yet, and their count above the editor.
    ChangeMarks* changeMarks = nullptr;
    QLabel* changeCountLabel = nullptr;
    /// The frame around the editor control that has the keyboard focus.
    FocusMark* focusMark = nullptr;
    /// The window's context menu: backups, undo and redo, read-back verify.
    QMenu* contextMenu();
    QAction* backupsAction = nullptr;
    QAction* verifyAction = nullptr;

    /// "Backups…": the list of automatic backups; the one chosen is loaded like OPEN.
    void onBackupsClicked();

    /// How the program was started (simulator or hidapi, trace, settings file): where a
    /// production run's adapters come from. Set before the production window is first opened.
    DeviceOptions deviceOptions;
    /// "Production…" (Ctrl+P): opens the production window.
    QAction* productionAction = nullptr;
    void onProductionClicked();
    /// The production window, made the first time it is needed.
    ProductionWindow* productionWindow();
    /// Whether a production run holds the adapters; the window's own operations are
    /// unavailable meanwhile.
    bool productionRunning() const { return m_productionRunning; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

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
    void finishQuit();
    void updateOperationButtons();
    void showParameters(int kind, const ServoParams& block);
    void showIdentity(IdentityField field, const QString& text);
    void showSecondKindPage(bool secondKind);
    void showProgress(int percent);

    void buildMainSheet();
    void buildButtonColumn();
    void buildIdentityLabels();
    void buildHiddenControls();
    void buildEditorAids();
    void buildActions();

    ServoSession* m_session;
    std::unique_ptr<Questions> m_questions;
    ConfirmDialog* m_confirmDialog = nullptr;
    QFileDialog* m_openDialog = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    QMenu* m_contextMenu = nullptr;
    ProductionWindow* m_productionWindow = nullptr;
    bool m_productionRunning = false;
    BackupStore m_backupStore;
    Operation m_operation = Operation::None;
    bool m_defaultAvailable = true;
    int m_quitStatus = -1;
    bool m_destroyed = false;
};

} // namespace servoprog
