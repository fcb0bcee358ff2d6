#pragma once

#include "backupstorage.h"
#include "coresettings.h"
#include "devicehub.h"
#include "filesaver.h"
#include "firmwareupdate.h"
#include "messages.h"
#include "paramcodec.h"
#include "presence.h"
#include "reportexchange.h"
#include "results.h"
#include "servoflows.h"
#include "servoparams.h"
#include "sessionevents.h"
#include "statushints.h"
#include "updatehost.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

struct SessionTestAccess;

/// One adapter's whole life: its arrival and removal, the first memory check, the presence
/// poll and the identity read, READ / WRITE / DEFAULT with their backups and read-back,
/// parameter files and the firmware update. It owns the exchange, the adapter and servo state
/// and the parameter buffer; it decides every wire byte and every status-log line, and tells
/// what happens through SessionEvents. The host (the desktop's ServoSession, a browser page)
/// brings the devices (DeviceHub), runs the timers the session asks for, keeps the backups
/// (BackupStorage) and saves files (FileSaver).
///
/// Every exchange blocks the calling thread; the session is used from one thread only (apart
/// from requestStop() and pollsSent()).
class AdapterSession {
public:
    struct Options {
        /// Polls for the servo every pollInterval once an adapter is ready. servoctl runs one
        /// command and needs no poll.
        bool presencePoll = true;
        /// Keeps the servo's block before every WRITE, DEFAULT and firmware update (in the
        /// BackupStorage the host gives; without one, none is kept).
        bool backups = true;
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

    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    /// The hub is not owned and must outlive the session; it may be null (no devices).
    AdapterSession(DeviceHub* hub, const CoreSettings& settings);
    AdapterSession(DeviceHub* hub, const CoreSettings& settings, Options options);
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    /// Who hears what happens; null: nobody. Not owned.
    void setEvents(SessionEvents* events);
    /// Where backups go; null: none are kept. Not owned.
    void setBackupStorage(BackupStorage* storage) { m_backupStorage = storage; }
    /// How SAVE writes its file; null: every SAVE fails. Not owned.
    void setFileSaver(FileSaver* saver) { m_fileSaver = saver; }
    /// Who answers the firmware update's questions; null: every file dialog is cancelled.
    /// Not owned.
    void setQuestions(UpdateQuestions* questions);
    /// The time a backup's name is made from (the system's clock unless a test brings its own).
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }

    /// Asks the running operation to end at its next safe point (a termination signal). May
    /// be called from any thread. Short operations run to their end; a firmware update stops
    /// between two lines with the boot loader told to leave.
    void requestStop() { m_stopRequested = true; }
    /// Also asked at every safe point, on the session's thread (servoctl reads its signals
    /// here, having no event loop while a command runs).
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    bool stopRequested() const;

    bool adapterReady() const { return m_state.adapterReady; }
    bool servoPresent() const { return m_state.servoPresent; }
    int servoKind() const { return m_state.servoKind; }
    const std::string& servoName() const { return m_state.servoName; }
    bool pollBusy() const { return m_state.pollBusy; }
    bool defaultAvailable() const { return m_defaultAvailable; }
    bool busy() const { return m_busy; }
    bool suspended() const { return m_suspended; }
    bool isShutDown() const { return m_shutDown; }
    /// Whether the session has the poll running (it asked the host to start its timer and has
    /// not stopped it since).
    bool pollRunning() const { return m_pollRunning; }
    /// Whether the in-use retry is waiting to fire.
    bool inUseRetryPending() const { return m_inUseRetryPending; }
    /// Whether WRITE and DEFAULT read the block back (off unless the settings or the user
    /// turn it on).
    bool verify() const { return m_verify; }
    /// How the last WRITE's or DEFAULT's read-back ended; nothing when none was made.
    const std::optional<VerifyResult>& lastVerify() const { return m_lastVerify; }
    /// The block the servo holds as far as the session knows: read at insertion, by READ or
    /// by WRITE, written and acknowledged, or read after DEFAULT. Nothing when no servo's
    /// block is known.
    const std::optional<ServoParams>& servoBlock() const { return m_servoBlock; }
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
    const std::string& servoFirmware() const { return m_firmware; }
    /// The adapter's product name; empty with no adapter checked out.
    std::string adapterProductName() const;
    /// The session's one working copy of the parameter block: what WRITE last sent, what OPEN
    /// loaded, what SAVE stored.
    const ServoParams& parameterBuffer() const { return m_parameterBuffer; }
    /// Whether the buffer has been filled since start-up (it starts as zeros).
    bool parameterBufferFilled() const { return m_bufferFilled; }
    const CoreSettings& settings() const { return m_settings; }
    const Options& options() const { return m_options; }

    /// Presence polls sent so far (any thread may ask).
    std::uint64_t pollsSent() const { return m_pollsSent.load(std::memory_order_relaxed); }

    /// Replaces the exchange's pauses (tests, a front end that must not block).
    void setSleeper(ReportExchange::Sleeper sleeper) { m_exchange.setSleeper(std::move(sleeper)); }
    /// Takes the plug notices the hub has due, so that a removal is known now, not at the next
    /// turn of the host's loop.
    void takeDeviceNotices();

    ReportExchange& exchange() { return m_exchange; }
    FirmwareUpdate& firmwareUpdate() { return *m_update; }
    DeviceHub* hub() const { return m_hub; }

    // For a caller that runs one command without the poll (servoctl): the servo is asked
    // now, and what it answered becomes the session's servo. They log nothing; the caller
    // tells the line an outcome carries (logStatus) where it belongs among its own output.

    /// The presence answer, read through the block exchange.
    IdentityAnswer identifyServo();
    /// READ's exchanges (identity, pause, block) without READ's line or the editor's labels.
    ReadOutcome readServo();

    /// Stops the poll and releases the adapter. The session does nothing more afterwards.
    void shutdown();
    /// A line from outside the session (the window's version line, a setup problem) joins the
    /// status log in order with the session's own.
    void logStatus(const std::string& text);
    /// The catalogue's line for message.
    void logMessage(SessionMessage message);
    void reportProblem(const std::string& text);
    /// A status-log line whose explanation names what the outcome was about.
    void logExplained(const std::string& text, const LineFacts& facts);

    void onAdapterArrived(HidDevice* device);
    void onDeviceRemoved(HidDevice* device);
    /// One tick of the presence poll.
    void pollPresence();
    /// The poll's first tick (see SessionEvents::startPollTimer): a tick unless the poll has
    /// stopped meanwhile.
    void firstPollTick();
    /// The in-use retry fired: the adapter another program held is asked for again.
    void retryAdapterInUse();
    /// Starts the presence poll again when the adapter is ready and the poll is off: some of a
    /// firmware update's ways out leave it off until the adapter comes again, and a production
    /// lane must go on seeing its servos come and go. A session made without the poll, or
    /// shut down, stays without it.
    void resumePoll();

    // The operations. Each one runs to its end before the next is taken; a request while one
    // runs is ignored.
    void readParameters();
    /// WRITE: the servo's block with the settings of its kind laid over it.
    WriteResult writeParameters(const ServoSettings& settings);
    DefaultResult restoreDefaults();
    /// OPEN: the file's bytes over the buffer, shown on the page of the recognised servo's kind,
    /// or of kind (KindMain / KindSecond) when one is given: editing without a servo, where
    /// the window knows the kind the file is for.
    void openParameterFile(const std::string& path, int kind = KindNone);
    /// OPEN of a file's leading bytes, already read (a browser hands over the file the user
    /// picked): as openParameterFile() once it has read the file.
    void openParameterBytes(const std::vector<std::uint8_t>& bytes, int kind = KindNone);
    /// SAVE: the settings of the recognised servo's kind, or of kind when one is given, laid
    /// over the buffer and stored. With neither, a buffer that has been filled is stored as it
    /// is; one that never was (nothing read from a servo, no file opened) is refused, so no
    /// file of zeros is ever made.
    void saveParameterFile(const std::string& path, const ServoSettings& settings,
                           int kind = KindNone);
    /// Editing without a servo: the buffer becomes the factory block of kind (KindMain or
    /// KindSecond), with the file at path over it when one is given, and the editor shows it;
    /// OPEN and SAVE with that kind go on from there. A file that can't be read leaves the
    /// buffer as it was and shows nothing.
    void editWithoutServo(int kind, const std::string& path = std::string());
    UpdateResult updateFirmware();
    void setVerify(bool verify);

    /// Suspended, the session lets go of its adapter and takes none (a production run uses
    /// the adapters meanwhile); resumed, it takes the adapter again as if it had just arrived.
    void setSuspended(bool suspended);

private:
    /// Tests set up states that would take many exchanges to reach.
    friend struct SessionTestAccess;
    class UpdateBridge;
    class BusyScope;
    class StatePublisher;

    void connectAdapter();
    void releaseAdapter();
    /// After a check-out that failed: an adapter another program holds is told of once per
    /// holder and, while the session polls, asked for again until it is free.
    void noteAdapterInUse();
    /// explanation set: told instead of the table's (the severity stays the table's).
    void emitLine(const std::string& text, LineKind kind, const LineFacts* facts,
                  const std::optional<std::string>& explanation = std::nullopt);
    /// Starts the poll with a tick at once, then every pollInterval.
    void startPoll();
    void stopPoll();
    void stopInUseRetry();
    void resetAdapterState();
    void identityRead(const PresencePoll& poll);
    /// READ without the busy guard: the firmware update runs it in the middle of its own run.
    void runRead();
    void setIdentity(IdentityField field, const std::string& text);
    void clearIdentity();
    void setDefaultAvailable(bool available);
    void publishState();
    void setAdapterShown(bool ready);
    /// Keeps the servo's block (or m_servoBlock) before action; false when the operation
    /// must not go on. line: set to the backup's line when there is one.
    bool makeBackup(BackupAction action, const std::optional<ServoParams>& block,
                    std::string* line = nullptr);
    void setServoBlock(const std::optional<ServoParams>& block);
    /// OPEN's bytes over the buffer, shown on the page of kind or the servo's.
    void showOpenedBytes(const std::vector<std::uint8_t>& bytes, int kind);
    bool beginOperation();
    void endOperation();

    DeviceHub* m_hub;
    CoreSettings m_settings;
    Options m_options;
    SessionEvents m_silent;
    SessionEvents* m_events = &m_silent;
    BackupStorage* m_backupStorage = nullptr;
    FileSaver* m_fileSaver = nullptr;
    WallClock m_wallClock;
    ReportExchange m_exchange;
    LinkState m_state;
    bool m_pollRunning = false;
    bool m_inUseRetryPending = false;
    /// The holder last told of; nothing once an adapter is checked out.
    std::optional<std::int64_t> m_inUseToldPid;
    ServoParams m_parameterBuffer{};
    /// Whether the buffer holds a block (from a servo, a file or the factory block), not the
    /// zeros it starts with.
    bool m_bufferFilled = false;
    std::optional<ServoParams> m_servoBlock;
    bool m_verify = false;
    std::optional<VerifyResult> m_lastVerify;
    bool m_backupRefused = false;
    bool m_lastWriteOk = false;
    bool m_suspended = false;
    IdentityLabels m_labels;
    std::string m_firmware;
    /// While an update runs: the last error or warning it logged, and its last line.
    struct LineTrack {
        std::string problem;
        std::string last;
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
