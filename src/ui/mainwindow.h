#pragma once

#include "devicesetup.h"
#include "servosession.h"
#include "updatehost.h"

#include <QHash>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    /// The same, and listening runs as soon as the window hears the session (its version line
    /// sent first). For a session on a thread of its own that is before the pages are built:
    /// what listening sets going there overlaps the building, and whatever the session signals
    /// meanwhile waits in the event queue until the window is complete. A session on the
    /// window's thread is heard, and listening runs, once the window is complete.
    MainWindow(ServoSession* session, const std::function<void()>& listening,
               QWidget* parent = nullptr);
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
    PictureBox* titleStrip = nullptr;
    QWidget* statusLogFrame = nullptr;
    QPlainTextEdit* statusLog = nullptr;
    QPlainTextEdit* spareMemo = nullptr;
    QWidget* workPanel = nullptr;
    QWidget* secondKindPage = nullptr;
    QWidget* buttonColumn = nullptr;
    CornerButton* readButton = nullptr;    // READ
    CornerButton* writeButton = nullptr;   // WRITE
    CornerButton* openButton = nullptr;    // OPEN
    CornerButton* saveButton = nullptr;    // SAVE
    CornerButton* updateButton = nullptr;  // UPF
    CornerButton* defaultButton = nullptr; // DEFAULT
    CornerButton* exitButton = nullptr;    // EXIT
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
    EditorPages* editor = nullptr;
    /// Shown while firmware lines go to the servo.
    QProgressBar* updateProgressBar = nullptr;
    /// The auxiliary sheet, the hidden link edit and the web-link click areas.
    AuxSheet* aux = nullptr;
    /// The session's settings as the window was built: the web links, and what the window
    /// remembers (dialog folders, verify), kept up to date as it remembers more.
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

    /// "Edit without a servo…": asks for the kind and makes the editor live on that kind's
    /// page from the factory block; OPEN shows a file, SAVE stores what the editor shows over
    /// the file's block. Triggered again while editing (or when a servo is put in), the
    /// editor returns to the servo, asking first about edits not saved to a file.
    QAction* editWithoutServoAction = nullptr;
    void onEditWithoutServoClicked();
    /// The kind of servo the editor is edited for without one (KindMain / KindSecond), or
    /// KindNone when the editor follows the servo in the adapter.
    int editKind() const { return m_editKind; }
    /// Says while editing without a servo what for, and the file.
    QLabel* editModeLabel = nullptr;
    /// Asks which kind of servo the editor should be for (KindMain, KindSecond, or KindNone
    /// when cancelled). Tests replace it; the default is a message box.
    std::function<int(const QString& text)> askEditKind;
    /// Asks a question with the buttons given and returns the one chosen. Tests replace it;
    /// the default is a message box.
    std::function<QMessageBox::StandardButton(const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        ask;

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
    enum class Operation { None, Read, Write, Default, Open, Save, Update, EditWithoutServo };

    /// The firmware file dialog and the confirmation window, on the window's thread.
    QString chooseFirmwareFile();
    /// Runs dialog in the folder last chosen in it (remembered under folderKey(name)) and
    /// remembers the folder of the file chosen.
    QString chooseFile(QFileDialog* dialog, const char* name);
    /// Keeps value under key in the settings file; the first failure is said in the log.
    void remember(const QString& key, const QString& value);
    bool confirmModel(const QString& text);

    /// Takes the session's questions and signals, logs the version line, runs listening.
    void beginListening(const std::function<void()>& listening);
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

    // Editing with and without a servo.
    void onLinkStateChanged(const LinkState& state);
    void onServoBlockChanged(int kind, const ServoParams& block);
    void onParameterFileSaved(const QString& path, int kind, const ServoParams& block);
    /// SAVE with the file dialog; false when no save was asked for (cancelled, or busy).
    bool saveEditor();
    /// Available with a servo whose kind has a page, or while editing without one; otherwise
    /// unavailable with the reason.
    void updateEditorAvailability();
    void updateEditModeAction();
    void updateEditModeLabel();
    /// Starts editing for kind: from the factory block, or from the file at path over it.
    void enterEditMode(int kind, const QString& path);
    /// Back to the servo; false when the user kept editing. A servo put in can't be refused:
    /// then the question is only whether to save first.
    bool leaveEditMode(bool servoInserted);
    /// Whether the editor shows settings that the file or factory block it is edited
    /// against doesn't hold.
    bool unsavedEdits() const;
    /// A servo was put in while editing without one.
    void takeInsertedServo();
    /// The questions before WRITE; false when the user said no.
    bool confirmWrite(const ServoSettings& settings);
    int recognisedKind() const;
    /// Turns a path into the key of m_fileKinds.
    static QString fileKey(const QString& path);

    void buildMainSheet();
    void buildButtonColumn();
    void buildIdentityLabels();
    void buildHiddenControls();
    void buildEditorAids();
    void buildActions();

    // The pages and strips the auxiliary sheet builds on and hears from, and the drag; tests
    // find them by their object names.
    QStackedWidget* outerPages = nullptr;     // cxpgcntrl2
    QWidget* mainSheet = nullptr;             // cxtbsht5
    QWidget* auxiliarySheet = nullptr;        // cxtbsht6
    QStackedWidget* parameterPages = nullptr; // cxpgcntrl1
    QWidget* mainParameterPage = nullptr;     // cxtbsht1
    QWidget* sceneTestPage = nullptr;         // cxtbsht2
    QWidget* emptyPage = nullptr;             // cxtbsht3
    PictureBox* bottomStrip = nullptr;        // img2
    WindowDragger* dragger = nullptr;         // windowDragger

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

    LinkState m_link;
    /// The servo's block as the session last told it, and the kind it was read as.
    std::optional<ServoParams> m_servoBlock;
    int m_servoBlockKind = 0;
    int m_editKind = 0;
    /// The file the editor is edited against without a servo; empty: the factory block.
    QString m_editFile;
    /// A servo's block that came while editing without a servo, shown once the mode is left.
    std::optional<std::pair<int, ServoParams>> m_insertedServoBlock;
    bool m_takeInsertedQueued = false;
    /// The next block loaded is the bottom of the undo history.
    bool m_historyBottomPending = true;
    /// The file OPEN is loading, so its kind can be remembered.
    QString m_openingPath;
    /// The kind each parameter file was opened or saved for in this session, where known.
    QHash<QString, int> m_fileKinds;
    /// The kind of servo the editor's settings were made for, where known: the servo they
    /// were read from, or a file of known kind.
    int m_editorKind = 0;
    QString m_editorSource;
    bool m_rememberProblemTold = false;
};

} // namespace servoprog
