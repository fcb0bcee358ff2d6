#pragma once

#include "devicesetup.h"
#include "productionrun.h"
#include "toolsettings.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFileDialog;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;

namespace servoprog {

class ServoSession;

/// The production window: one profile (and firmware) onto servo after servo, on every adapter
/// at once, with a CSV record. The user chooses the profile, the firmware, verify and the record
/// file, then Start; each adapter gets a lane showing its step and, large enough to read from
/// across the bench, whether the servo in it passed. While a run goes on the window's own
/// session lets go of its adapter (the run's sessions use it) and takes it back afterwards.
class ProductionWindow : public QWidget {
    Q_OBJECT
public:
    /// session: the main window's own, suspended during a run; not owned, must outlive the
    /// window. devices: how the program was started, where the run's adapters come from.
    /// settings: for checking a firmware file before any servo is touched.
    ProductionWindow(ServoSession* session, DeviceOptions devices, ToolSettings settings,
                     QWidget* parent = nullptr);
    ~ProductionWindow() override;

    /// From Start until the run has ended and the window's session has its adapter back.
    bool running() const { return m_phase != Phase::Idle; }
    /// The counts of the current or last run.
    const ProductionSummary& summary() const { return m_summary; }
    /// Start is unavailable for reason (the main window is busy); empty: available again.
    void setStartBlocked(const QString& reason);

    /// Each choice is remembered for the next start (in the settings file the window was
    /// given), and restored then while its file (for the record: its folder) is still there.
    void setProfilePath(const QString& path);
    void setFirmwarePath(const QString& path);
    void setRecordPath(const QString& path);
    const QString& profilePath() const { return m_profilePath; }
    const QString& firmwarePath() const { return m_firmwarePath; }
    const QString& recordPath() const { return m_recordPath; }

    // Handlers.
    void chooseProfile();
    void chooseFirmware();
    void chooseRecord();
    /// Checks the choices, lets the window's session go of its adapter, finds the adapters and
    /// starts the run. Whatever stops it is said in the message line, and nothing runs then.
    void start();
    /// No lane takes a further servo; units under way end first.
    void stop();

    /// The simulated adapters a run uses, one lane each (with the simulator).
    QStringList simulatedScenarios;
    /// How often each lane asks for its servo.
    std::chrono::milliseconds pollInterval = ProductionRun::DefaultPollInterval;

    /// Runs a file dialog and gives the chosen path, or nothing when cancelled. Tests replace
    /// it; the default shows the dialog modally.
    std::function<QString(QFileDialog*)> runFileDialog;
    /// Asked when the window (programCloses false) or the program (true) is closed during a
    /// run: true stops the run, and the window or the program closes once it has ended. Tests
    /// replace it; the default is a question box.
    std::function<bool(bool programCloses)> confirmStop;
    /// Asked before a run whose profile holds settings the editor could not set (text names
    /// them): true starts it all the same. Tests replace it; the default is a question box.
    std::function<bool(const QString& text)> confirmImplausible;

    /// One adapter's lane.
    struct LaneView {
        QFrame* frame = nullptr;
        QLabel* adapterLabel = nullptr;
        /// The large PASS / FAIL panel; its "state" property is idle, working, paused, pass or
        /// fail.
        QLabel* stateLabel = nullptr;
        QLabel* stepLabel = nullptr;
        QLabel* countLabel = nullptr;
        int units = 0;
        int failed = 0;
        /// "PASS" or "FAIL: reason" of the lane's last unit; empty before its first.
        QString lastResult;
        /// Whether the lane's last unit passed; nothing before its first.
        std::optional<bool> lastPassed;
        /// The panel shows PAUSED: the lane's adapter is out.
        bool paused = false;
    };
    std::vector<LaneView> lanes;

    QLineEdit* profileEdit = nullptr;
    QPushButton* profileButton = nullptr;
    QLineEdit* firmwareEdit = nullptr;
    QPushButton* firmwareButton = nullptr;
    QPushButton* noFirmwareButton = nullptr;
    QCheckBox* verifyBox = nullptr;
    QSpinBox* countEdit = nullptr;
    QLineEdit* recordEdit = nullptr;
    QPushButton* recordButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    /// What stopped a start, a problem during the run, or how the last run ended.
    QLabel* messageLabel = nullptr;
    QWidget* laneArea = nullptr;
    QLabel* laneHint = nullptr;
    QLabel* unitsValue = nullptr;
    QLabel* passedValue = nullptr;
    QLabel* failedValue = nullptr;
    QLabel* perUnitValue = nullptr;
    /// The last units, newest first.
    QTableWidget* unitsTable = nullptr;

    /// The table keeps this many of the last units.
    static constexpr int TableRows = 200;

signals:
    /// A run began (the window's session is being let go of) or ended (it is taken back).
    void runningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Phase { Idle, Preparing, Running, Stopping };

    QFileDialog* fileDialog(QFileDialog*& dialog, const char* name, const QString& filter,
                            bool save);
    /// Runs dialog in the folder last chosen in it (remembered under folderKey(name)) and
    /// remembers the folder of the file chosen.
    QString chooseFile(QFileDialog* dialog, const char* name);
    /// The last run's profile, firmware and record, where they still are.
    void restoreChoices();
    /// Keeps value under key in the settings file; the first failure is said in the message
    /// line.
    void remember(const QString& key, const QString& value);
    void onSessionSuspended(const std::vector<PluggedAdapter>& plugged);
    void abandonStart(const QString& message);
    void onRunFinished();
    void resumeSession();
    void setPhase(Phase phase);
    void showMessage(const QString& text, bool problem);
    void updateControls();
    void buildLanes(const std::vector<ProductionRun::Adapter>& adapters);
    void onLaneStep(int lane, LaneStep step, const QString& text);
    void onUnit(int lane, const UnitRecord& record);
    void setLaneState(LaneView& lane, const char* state, const QString& text);
    /// The lanes' room: every lane up to two rows, a scroll bar beyond.
    void fitLaneArea();
    /// Keeps the window whole on its screen.
    void fitScreen();
    /// What a window manager's frame takes, as a guess before the first show: this much each
    /// side, eight times it for the title bar and the bottom.
    static constexpr int FrameAllowance = 5;
    void showCounters();

    ServoSession* m_session;
    DeviceOptions m_devices;
    ToolSettings m_settings;
    std::unique_ptr<ProductionRun> m_run;
    std::unique_ptr<ProductionJob> m_job;
    ProductionSummary m_summary;
    Phase m_phase = Phase::Idle;
    QString m_profilePath;
    QString m_firmwarePath;
    QString m_recordPath;
    QString m_startBlocked;
    /// The problem the message line tells; empty when it tells none.
    QString m_problem;
    bool m_closeWhenEnded = false;
    QFileDialog* m_profileDialog = nullptr;
    QFileDialog* m_firmwareDialog = nullptr;
    QFileDialog* m_recordDialog = nullptr;
    QGridLayout* m_laneGrid = nullptr;
    bool m_rememberProblemTold = false;
    QScrollArea* m_laneScroll = nullptr;
    bool m_placed = false;
};

} // namespace servoprog
