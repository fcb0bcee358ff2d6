#pragma once

#include "backupstore.h"
#include "devicesetup.h"
#include "firmwareupdate.h"
#include "messages.h"
#include "paramcodec.h"
#include "presence.h"
#include "reportexchange.h"
#include "results.h"
#include "servoflows.h"
#include "servoparams.h"
#include "statushints.h"
#include "toolsettings.h"
#include "updatehost.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace servoprog {

struct SessionTestAccess;
class HidController;
class HidDevice;

/// The identity labels of both editor pages: what each shows after its caption.
enum class IdentityField {
    MainName,
    MainMade,
    MainFirmware,
    SecondName,
    SecondMade,
    SecondFirmware
};
inline constexpr int IdentityFieldCount = 6;
using IdentityLabels = std::array<QString, IdentityFieldCount>;

/// One adapter's whole life: its arrival and removal, the first memory check, the presence
/// poll and the identity read, READ / WRITE / DEFAULT, parameter files and the firmware update.
/// It owns the exchange, the adapter and servo state, the poll timer, the firmware cipher and
/// the parameter buffer, and tells what happens through signals: status-log lines, state
/// changes, blocks for the editor, progress. It has no widget; the window and servoctl are two
/// views of it.
///
/// Every exchange blocks the thread the session lives on. The window moves it to an I/O thread
/// of its own and talks to it through queued signals; servoctl and tests keep it on the
/// calling thread, where everything runs deterministically.
class ServoSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool adapterReady READ adapterReady NOTIFY adapterReadyChanged)
    Q_PROPERTY(bool servoPresent READ servoPresent NOTIFY linkStateChanged)
    Q_PROPERTY(int servoKind READ servoKind NOTIFY linkStateChanged)
    Q_PROPERTY(QString servoName READ servoName NOTIFY linkStateChanged)
    Q_PROPERTY(bool pollBusy READ pollBusy NOTIFY linkStateChanged)
    Q_PROPERTY(bool defaultAvailable READ defaultAvailable NOTIFY defaultAvailableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    /// A status-log line is the system's own; a problem line tells of a device or a setting
    /// that is not as it should be (the window logs both, servoctl puts problems on stderr).
    enum class LineKind { Status, Problem };
    Q_ENUM(LineKind)

    /// How the last adapter's arrival ended.
    enum class Arrival { Ready, CheckOutFailed, MemoryCheckFailed };
    Q_ENUM(Arrival)

    struct Options {
        /// Polls for the servo every pollInterval once an adapter is ready. servoctl runs one
        /// command and needs no poll.
        bool presencePoll = true;
        /// Keeps the servo's block before every WRITE, DEFAULT and firmware update.
        bool backups = true;
        /// Where they go; empty: BackupStore::defaultDirectory().
        QString backupDirectory;
        /// A backup that can't be made: true, one line says so and the operation goes on
        /// (the window); false, the operation is refused (servoctl, which exits 1).
        bool goOnWithoutBackup = true;
        /// How often the poll asks for the servo.
        std::chrono::milliseconds pollInterval{300};
        /// DEFAULT reads the restored block back for the editor even when verify is off.
        /// servoctl shows no editor and reads back only to verify.
        bool readBackAfterDefault = true;
        /// What the explanation of a refused backup tells to do instead of the table's text:
        /// the way on that the program offers (servoctl's --no-backup, a run's restart).
        std::optional<BackupAdvice> refusalAdvice;
    };

    /// How often an adapter another program holds is asked for again.
    static constexpr std::chrono::milliseconds InUseRetryInterval{1000};

    /// The controller is not owned and must outlive the session; it may be null (no devices).
    ServoSession(HidController* controller, ToolSettings settings, QObject* parent = nullptr);
    ServoSession(HidController* controller, ToolSettings settings, Options options,
                 QObject* parent = nullptr);
    ~ServoSession() override;

    /// Asks the running operation to end at its next safe point (a termination signal). May
    /// be called from any thread. Short operations run to their end; a firmware update stops
    /// between two lines with the boot loader told to leave.
    void requestStop() { m_stopRequested = true; }
    /// Also asked at every safe point, on the session's thread (servoctl reads its signals
    /// here, having no event loop while a command runs).
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    bool stopRequested() const;

    /// Who answers the firmware update's questions; null: every file dialog is cancelled.
    /// Not owned.
    void setQuestions(UpdateQuestions* questions);

    bool adapterReady() const { return m_state.adapterReady; }
    bool servoPresent() const { return m_state.servoPresent; }
    int servoKind() const { return m_state.servoKind; }
    QString servoName() const { return QString::fromStdString(m_state.servoName); }
    bool pollBusy() const { return m_state.pollBusy; }
    bool defaultAvailable() const { return m_defaultAvailable; }
    bool busy() const { return m_busy; }
    bool suspended() const { return m_suspended; }
    /// Whether WRITE and DEFAULT read the block back (off unless the settings or the user
    /// turn it on).
    bool verify() const { return m_verify; }
    /// How the last WRITE's or DEFAULT's read-back ended; nothing when none was made.
    const std::optional<VerifyResult>& lastVerify() const { return m_lastVerify; }
    /// The block the servo holds as far as the session knows: read at insertion, by READ or
    /// by WRITE, written and acknowledged, or read after DEFAULT. Nothing when no servo's
    /// block is known.
    const std::optional<ServoParams>& servoBlock() const { return m_servoBlock; }
    const BackupStore& backupStore() const { return m_backupStore; }
    /// Whether the last WRITE, DEFAULT or update that needed a backup was refused for lack of
    /// one (only when goOnWithoutBackup is false).
    bool backupRefused() const { return m_backupRefused; }
    /// Whether the last WRITE reached the servo as acknowledged (verified too, when verify
    /// is on).
    bool lastWriteOk() const { return m_lastWriteOk; }
    bool updateRunning() const { return m_update->running(); }
    const LinkState& state() const { return m_state; }
    const IdentityLabels& identityLabels() const { return m_labels; }
    /// The firmware version of the servo in the adapter as last answered (by the poll's
    /// identity read or by READ); empty when none is known.
    const QString& servoFirmware() const { return m_firmware; }
    /// The adapter's product name; empty with no adapter checked out.
    QString adapterProductName() const;
    /// The session's one working copy of the parameter block: what WRITE last sent, what OPEN
    /// loaded, what SAVE stored.
    const ServoParams& parameterBuffer() const { return m_parameterBuffer; }
    /// Whether the buffer has been filled since start-up (it starts as zeros).
    bool parameterBufferFilled() const { return m_bufferFilled; }
    const ToolSettings& settings() const { return m_settings; }

    /// Presence polls sent so far (any thread may ask).
    std::uint64_t pollsSent() const { return m_pollsSent.load(std::memory_order_relaxed); }

    /// Replaces the exchange's pauses (tests, servoctl's tests).
    void setSleeper(ReportExchange::Sleeper sleeper) { m_exchange.setSleeper(std::move(sleeper)); }
    /// Takes the plug notices the controller has due, so that a removal is known now, not at
    /// the next turn of the event loop.
    void takeDeviceNotices();

    // For tests and the production run's counts, on the session's thread only.
    ReportExchange& exchange() { return m_exchange; }
    QTimer& pollTimer() { return m_pollTimer; }
    FirmwareUpdate& firmwareUpdate() { return *m_update; }
    HidController* controller() const { return m_controller; }
    /// The programming adapters plugged in, as paths and serial numbers. Call on the session's
    /// thread: the controller's list lives there.
    std::vector<PluggedAdapter> pluggedAdapters() const;

    // For a caller that runs one command without the poll (servoctl): the servo is asked
    // now, and what it answered becomes the session's servo. They log nothing; the caller
    // tells the line an outcome carries (logStatus) where it belongs among its own output.

    /// The presence answer, read through the block exchange.
    IdentityAnswer identifyServo();
    /// READ's exchanges (identity, pause, block) without READ's line or the editor's labels.
    ReadOutcome readServo();

public slots:
    /// Starts watching the controller's devices; an adapter already plugged in arrives once
    /// the event loop runs.
    void start();
    /// Stops the poll and releases the adapter. The session does nothing more afterwards.
    void shutdown();
    /// A line from outside the session (the window's version line, a setup problem) joins the
    /// status log in order with the session's own.
    void logStatus(const QString& text);
    /// The catalogue's line for message.
    void logMessage(SessionMessage message);
    void reportProblem(const QString& text);
    /// A status-log line whose explanation names what the outcome was about.
    void logExplained(const QString& text, const servoprog::LineFacts& facts);

    void onAdapterArrived(servoprog::HidDevice* device);
    void onDeviceRemoved(servoprog::HidDevice* device);
    /// One tick of the presence poll.
    void pollPresence();

    // The operations. Each one runs to its end before the next is taken; a request while one
    // runs is ignored.
    void readParameters();
    /// WRITE: the servo's block with the settings of its kind laid over it.
    servoprog::WriteResult writeParameters(const servoprog::ServoSettings& settings);
    servoprog::DefaultResult restoreDefaults();
    /// OPEN: the file's bytes over the buffer, shown on the page of the recognised servo's kind,
    /// or of kind (KindMain / KindSecond) when one is given: editing without a servo, where
    /// the window knows the kind the file is for.
    void openParameterFile(const QString& path, int kind = KindNone);
    /// SAVE: the settings of the recognised servo's kind, or of kind when one is given, laid
    /// over the buffer and stored. With neither, a buffer that has been filled is stored as it
    /// is; one that never was (nothing read from a servo, no file opened) is refused, so no
    /// file of zeros is ever made.
    void saveParameterFile(const QString& path, const servoprog::ServoSettings& settings,
                           int kind = KindNone);
    /// Editing without a servo: the buffer becomes the factory block of kind (KindMain or
    /// KindSecond), with the file at path over it when one is given, and the editor shows it;
    /// OPEN and SAVE with that kind go on from there. A file that can't be read leaves the
    /// buffer as it was and shows nothing.
    void editWithoutServo(int kind, const QString& path = QString());
    servoprog::UpdateResult updateFirmware();
    void setVerify(bool verify);

    /// Suspended, the session lets go of its adapter and takes none (a production run uses
    /// the adapters meanwhile); resumed, it takes the adapter again as if it had just arrived.
    void setSuspended(bool suspended);

signals:
    /// Every status-log line, in order.
    void statusLine(const QString& text, servoprog::ServoSession::LineKind kind);
    /// Right after the statusLine of an error or a warning: what it means and what to do
    /// (empty when nothing can be said). Not part of the log itself.
    void lineExplained(const QString& text, servoprog::LineSeverity severity, const QString& hint);
    void adapterReadyChanged(bool ready);
    /// The adapter and servo state changed; told once at the end of each step that changed it.
    void linkStateChanged(const servoprog::LinkState& state);
    /// One identity label is set (the same text again included).
    void identityFieldChanged(servoprog::IdentityField field, const QString& text);
    /// The editor shows the second-kind page (a kind-4 servo) or the main page; told on every
    /// poll that finds a servo kind.
    void secondKindPageChanged(bool secondKind);
    /// A block for the editor to show, decoded as a servo of kind (KindMain or KindSecond).
    void parametersLoaded(int kind, const servoprog::ServoParams& block);
    /// DEFAULT is offered or not; told whenever a servo's block was read.
    void defaultAvailableChanged(bool available);
    /// An operation started or ended.
    void busyChanged(bool busy);
    /// A parameter file could not be opened, read or written; text names it and the reason.
    void fileError(const QString& text);
    /// SAVE stored block (the buffer as it now is) in the file at path, with the settings of
    /// kind laid over it (KindNone: the buffer went as it was).
    void parameterFileSaved(const QString& path, int kind, const servoprog::ServoParams& block);
    void updateProgress(int percent);
    void updateTransferFinished();
    /// Something the user must hear of where the status log is silent.
    void notice(const QString& text);
    /// What the servo holds changed as far as the session knows (kind KindNone: no servo's
    /// block is known). The editor marks what it shows differently.
    void servoBlockChanged(int kind, const servoprog::ServoParams& block);
    void verifyChanged(bool verify);
    /// A backup was stored.
    void backupStored(const QString& path);
    /// An adapter's arrival has been handled.
    void adapterArrivalChecked(servoprog::ServoSession::Arrival result);

private:
    /// Tests set up states that would take many exchanges to reach.
    friend struct SessionTestAccess;
    class UpdateBridge;
    class BusyScope;

    void connectAdapter();
    /// After a check-out that failed: an adapter another program holds is told of once per
    /// holder and, while the session polls, asked for again until it is free.
    void noteAdapterInUse();
    void retryAdapterInUse();
    void emitLine(const QString& text, LineKind kind, const LineFacts* facts);
    /// explanation set: told instead of the table's (the severity stays the table's).
    void emitLine(const QString& text, LineKind kind, const LineFacts* facts,
                  const std::optional<QString>& explanation);
    /// Starts the poll with a tick at once, then every pollInterval.
    void startPoll();
    void onFirstTick();
    void resetAdapterState();
    void identityRead(const PresencePoll& poll);
    /// READ without the busy guard: the firmware update runs it in the middle of its own run.
    void runRead();
    void setIdentity(IdentityField field, const QString& text);
    void clearIdentity();
    void setDefaultAvailable(bool available);
    void publishState();
    class StatePublisher;
    void setAdapterShown(bool ready);
    /// Keeps the servo's block (or m_servoBlock) before action; false when the operation
    /// must not go on.
    /// line: set to the backup's line when there is one.
    bool makeBackup(BackupAction action, const std::optional<ServoParams>& block,
                    QString* line = nullptr);
    void setServoBlock(const std::optional<ServoParams>& block);
    bool beginOperation();
    void endOperation();

    HidController* m_controller;
    ToolSettings m_settings;
    Options m_options;
    ReportExchange m_exchange;
    LinkState m_state;
    QTimer m_pollTimer;
    QTimer m_firstTick;
    QTimer m_inUseRetry;
    /// The holder last told of; nothing once an adapter is checked out.
    std::optional<qint64> m_inUseToldPid;
    ServoParams m_parameterBuffer{};
    /// Whether the buffer holds a block (from a servo, a file or the factory block), not the
    /// zeros it starts with.
    bool m_bufferFilled = false;
    std::optional<ServoParams> m_servoBlock;
    BackupStore m_backupStore;
    bool m_verify = false;
    std::optional<VerifyResult> m_lastVerify;
    bool m_backupRefused = false;
    bool m_lastWriteOk = false;
    bool m_suspended = false;
    IdentityLabels m_labels;
    QString m_firmware;
    /// While an update runs: the last error or warning it logged, and its last line.
    struct LineTrack {
        QString problem;
        QString last;
    };
    std::optional<LineTrack> m_updateLines;
    bool m_defaultAvailable = true;
    bool m_adapterShown = false;
    bool m_busy = false;
    bool m_shutDown = false;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::uint64_t> m_pollsSent{0};
    std::function<bool()> m_stopCheck;
    LinkState m_published;
    std::unique_ptr<UpdateBridge> m_bridge;
    std::unique_ptr<FirmwareUpdate> m_update;
};

} // namespace servoprog

Q_DECLARE_METATYPE(servoprog::LineSeverity)
Q_DECLARE_METATYPE(servoprog::IdentityField)
Q_DECLARE_METATYPE(servoprog::LinkState)
Q_DECLARE_METATYPE(servoprog::ServoSettings)
Q_DECLARE_METATYPE(servoprog::ServoParams)
