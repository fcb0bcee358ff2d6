/*
 * Drives one programming adapter. It checks the adapter out of the DeviceHub when it arrives,
 * polls for a servo, and runs read, write, default, file and firmware-update operations over
 * m_exchange, reporting lines and state through SessionEvents. Each operation runs inside a
 * BusyScope, so a second one is refused while one runs, and none starts after shutdown. The
 * adapterReady and pollBusy flags of m_state gate the servo exchanges. m_servoBlock holds the
 * block the servo is known to hold, while m_parameterBuffer, with m_bufferFilled, holds the block
 * that files are saved from and opened onto. StatePublisher sends m_state to the views after a
 * step only when it changed.
 */
#include "adaptersession.h"

#include "backupnames.h"
#include "commands.h"
#include "factoryblock.h"
#include "hiddevice.h"
#include "identity.h"
#include "parameterfile.h"
#include "printable.h"
#include "servokinds.h"

namespace servoprog {

/// The session as the firmware update sees it.
class AdapterSession::UpdateBridge : public UpdateHost {
public:
    explicit UpdateBridge(AdapterSession& session) : m_session(session) {}

    void logStatus(const std::string& text) override { m_session.logStatus(text); }
    void logExplained(const std::string& text, const LineFacts& facts) override {
        m_session.logExplained(text, facts);
    }
    // Calls runRead() directly rather than readParameters(): the update already runs inside
    // updateFirmware()'s BusyScope, and a second scope would be refused.
    void readParameters() override { m_session.runRead(); }
    void setPollEnabled(bool enabled) override {
        if (enabled)
            m_session.startPoll();
        else
            m_session.stopPoll();
    }
    void takeDeviceNotices() override { m_session.takeDeviceNotices(); }
    void progress(int percent) override { m_session.m_events->updateProgress(percent); }
    void transferFinished() override { m_session.m_events->updateTransferFinished(); }
    void explain(const std::string& text) override { m_session.m_events->notice(text); }
    bool stopRequested() override { return m_session.stopRequested(); }
    // Backs up m_servoBlock, the last block known, which can be empty. makeBackup() then reports
    // that no block was read.
    bool backupBeforeErase() override {
        return m_session.makeBackup(BackupAction::Update, m_session.m_servoBlock);
    }

private:
    AdapterSession& m_session;
};

/// Tells the views the state once the step that changed it is over, however it ends.
class AdapterSession::StatePublisher {
public:
    explicit StatePublisher(AdapterSession& session) : m_session(session) {}
    // Publishing from the destructor covers every early return of the step that made it.
    ~StatePublisher() { m_session.publishState(); }
    StatePublisher(const StatePublisher&) = delete;
    StatePublisher& operator=(const StatePublisher&) = delete;

private:
    AdapterSession& m_session;
};

/// Marks one operation from its start to its end, whichever way it ends.
class AdapterSession::BusyScope {
public:
    explicit BusyScope(AdapterSession& session) : m_session(session) {
        // Not started while another operation runs or after shutdown. The destructor then leaves
        // the running operation's busy state alone.
        m_started = session.beginOperation();
    }
    ~BusyScope() {
        if (m_started)
            m_session.endOperation();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Makes the `if (BusyScope scope{*this})` form run the body only for a started operation.
    explicit operator bool() const { return m_started; }

private:
    AdapterSession& m_session;
    bool m_started = false;
};

AdapterSession::AdapterSession(DeviceHub* hub, const CoreSettings& settings)
    : AdapterSession(hub, settings, Options()) {}

// The bridge is created before the update because FirmwareUpdate is given a reference to it. The
// verify flag starts from the settings and can change later through setVerify().
AdapterSession::AdapterSession(DeviceHub* hub, const CoreSettings& settings, Options options)
    : m_hub(hub), m_settings(settings), m_options(std::move(options)),
      m_wallClock([] { return std::chrono::system_clock::now(); }),
      m_verify(m_settings.verifyWrites) {
    m_bridge = std::make_unique<UpdateBridge>(*this);
    m_update = std::make_unique<FirmwareUpdate>(m_exchange, m_state, m_settings, *m_bridge);
}

AdapterSession::~AdapterSession() {
    // The host that listened may be going away with the session: it hears nothing more.
    m_events = &m_silent;
    // shutdown() runs after the events are silenced, so its release reaches no listener.
    shutdown();
}

void AdapterSession::setEvents(SessionEvents* events) {
    // A null pointer selects m_silent, so m_events is never null.
    m_events = events ? events : &m_silent;
}

bool AdapterSession::stopRequested() const {
    // A stop is seen either from the session's own flag or from the optional callback.
    return m_stopRequested || (m_stopCheck && m_stopCheck());
}

void AdapterSession::setQuestions(UpdateQuestions* questions) {
    m_update->setQuestions(questions);
}

void AdapterSession::shutdown() {
    // Repeated calls do nothing, which lets both the destructor and a host call this.
    if (m_shutDown)
        return;
    m_shutDown = true;
    stopPoll();
    stopInUseRetry();
    releaseAdapter();
}

void AdapterSession::releaseAdapter() {
    // Gone from the exchange before anyone hears of the release.
    HidDevice* adapter = m_exchange.activeAdapter;
    m_exchange.activeAdapter = nullptr;
    // Without a hub nothing is handed back; the exchange has still dropped the adapter.
    if (m_hub && adapter)
        m_hub->release(adapter);
}

void AdapterSession::logStatus(const std::string& text) {
    emitLine(text, LineKind::Status, nullptr);
}

void AdapterSession::logMessage(SessionMessage message) {
    logStatus(messageText(message));
}

void AdapterSession::reportProblem(const std::string& text) {
    emitLine(text, LineKind::Problem, nullptr);
}

void AdapterSession::logExplained(const std::string& text, const LineFacts& facts) {
    emitLine(text, LineKind::Status, &facts);
}

void AdapterSession::emitLine(const std::string& text, LineKind kind, const LineFacts* facts,
                              const std::optional<std::string>& explanation) {
    // Every line goes to statusLine. Only lines whose hint is not Info also get lineExplained. An
    // explanation replaces the hint's text but never its severity.
    m_events->statusLine(text, kind);
    const LineHint hint = explainStatusLine(text, facts);
    LineSeverity severity = hint.severity;
    const std::string& hintText = explanation ? *explanation : hint.text;
    // A problem is never just information, whether or not it has a row of its own.
    if (kind == LineKind::Problem && severity == LineSeverity::Info)
        severity = LineSeverity::Warning;
    // Set only while updateFirmware() runs: it keeps the last line and the last non-Info line for
    // the update's result.
    if (m_updateLines) {
        m_updateLines->last = text;
        if (severity != LineSeverity::Info)
            m_updateLines->problem = text;
    }
    if (severity != LineSeverity::Info)
        m_events->lineExplained(text, severity, hintText);
}

// ---------------------------------------------------------------- adapter and servo detection

void AdapterSession::onAdapterArrived(HidDevice* device) {
    // Publishing is scoped to the whole function, so even the early returns tell the views the
    // state.
    StatePublisher publish(*this);
    if (m_shutDown || m_suspended || !isProgrammingAdapter(device))
        return;
    // An adapter other than the one asked for is left alone.
    if (m_hub && !m_hub->accepts(device))
        return;
    // A second adapter is not taken; the one in use is checked again instead.
    if (!m_exchange.activeAdapter && m_hub)
        m_exchange.activeAdapter = m_hub->checkOut(AdapterVendorId, AdapterProductId);
    if (m_exchange.activeAdapter) {
        stopInUseRetry();
        // Forgetting the told holder lets a later refusal by the same process be reported again.
        m_inUseToldPid.reset();
        m_state.adapterCheckedOut = true;
        connectAdapter();
        // A servo already in the adapter counts as newly plugged in at the next poll.
        m_state.servoWasPresent = false;
        m_state.servoPresent = false;
    } else {
        m_state.adapterCheckedOut = false;
        // Logs the adapter's removal only if it had been announced as ready.
        resetAdapterState();
        stopPoll();
        noteAdapterInUse();
        m_events->adapterArrivalChecked(Arrival::CheckOutFailed);
    }
}

// Reports the first accepted, free adapter that the hub says another holder refuses, once per
// holder pid. When polling, it also arms the retry timer. Devices already checked out, or with no
// refusal known, are passed over.
void AdapterSession::noteAdapterInUse() {
    if (!m_hub)
        return;
    for (HidDevice* device : m_hub->devices()) {
        if (!isProgrammingAdapter(device) || device->isCheckedOut() || !m_hub->accepts(device))
            continue;
        const std::optional<DeviceHolder> refused = m_hub->refusedBy(device);
        if (!refused)
            continue;
        // The window asks again every second: one line per holder, not one per second.
        if (m_inUseToldPid != refused->pid) {
            m_inUseToldPid = refused->pid;
            reportProblem(adapterInUseText(device->path(), m_hub->inUseText(*refused),
                                           m_options.presencePoll));
        }
        // servoctl runs one command and ends; a session that polls waits for the adapter.
        if (m_options.presencePoll) {
            m_inUseRetryPending = true;
            m_events->startInUseRetry(InUseRetryInterval);
        }
        return;
    }
}

void AdapterSession::retryAdapterInUse() {
    // Cleared first, so a retry that fails again re-arms the timer through noteAdapterInUse().
    m_inUseRetryPending = false;
    if (m_shutDown || m_suspended || m_exchange.activeAdapter || !m_hub)
        return;
    // One arrival is enough: the check-out looks at every adapter there is.
    const std::vector<HidDevice*> adapters = programmingAdapters(m_hub);
    // Any adapter will do, because the check-out in onAdapterArrived() is by vendor and product
    // id.
    if (!adapters.empty())
        onAdapterArrived(adapters.front());
}

void AdapterSession::stopInUseRetry() {
    if (!m_inUseRetryPending)
        return;
    m_inUseRetryPending = false;
    m_events->stopInUseRetry();
}

std::string AdapterSession::adapterProductName() const {
    return m_exchange.activeAdapter ? m_exchange.activeAdapter->productName() : std::string();
}

void AdapterSession::connectAdapter() {
    // An adapter found uninitialised and initialised here goes on to ready. Only a failed check
    // stops the adapter short of ready, so no poll starts for it.
    const MemoryCheck check = checkAdapterMemory(m_exchange);
    if (check == MemoryCheck::Initialised)
        logMessage(SessionMessage::AdapterInitialised);
    if (check == MemoryCheck::Failed) {
        m_state.adapterAnnounced = false;
        m_events->adapterArrivalChecked(Arrival::MemoryCheckFailed);
        return;
    }
    m_state.adapterAnnounced = true;
    m_state.adapterReady = true;
    logStatus(adapterInfoText(printableText(m_exchange.activeAdapter->productName())));
    logMessage(SessionMessage::AdapterPlugIn);
    setAdapterShown(true);
    // Without presence polling, no servo is detected until a command is run.
    if (m_options.presencePoll)
        startPoll();
    m_events->adapterArrivalChecked(Arrival::Ready);
}

void AdapterSession::resetAdapterState() {
    m_state.adapterReady = false;
    setAdapterShown(false);
    if (m_state.adapterAnnounced)
        logMessage(SessionMessage::AdapterRemove);
    m_state.servoWasPresent = false;
    m_state.servoPresent = false;
    // clearIdentity() also empties m_firmware, and each field is reported to the views.
    clearIdentity();
    setServoBlock(std::nullopt);
}

void AdapterSession::onDeviceRemoved(HidDevice* device) {
    StatePublisher publish(*this);
    // Other HID devices come and go without touching the adapter in use.
    if (!device || device != m_exchange.activeAdapter)
        return;
    // Not ready before the poll stops, so a tick already queued returns early in pollPresence().
    m_state.adapterReady = false;
    stopPoll();
    m_state.adapterCheckedOut = false;
    releaseAdapter();
    resetAdapterState();
}

void AdapterSession::takeDeviceNotices() {
    if (m_hub)
        m_hub->takePendingNotices();
}

void AdapterSession::startPoll() {
    // A whole tick's wait before the first poll is what a user sees as a slow start. The first
    // tick comes as soon as the host is back in its loop: after the step that started the poll
    // has returned (never inside an operation, whose exchanges must not be split, nor before
    // an arrival has marked a servo in the adapter as new), then the usual ticks follow.
    m_pollRunning = true;
    m_events->startPollTimer(m_options.pollInterval);
}

void AdapterSession::stopPoll() {
    m_pollRunning = false;
    m_events->stopPollTimer();
}

void AdapterSession::resumePoll() {
    // Restarts only a poll that this session would run and that is not already running: it needs
    // an option to poll, no shutdown and a ready adapter.
    if (m_options.presencePoll && !m_shutDown && m_state.adapterReady && !m_pollRunning)
        startPoll();
}

void AdapterSession::firstPollTick() {
    // Not once the poll has stopped meanwhile.
    if (!m_pollRunning)
        return;
    pollPresence();
}

void AdapterSession::pollPresence() {
    StatePublisher publish(*this);
    if (!m_state.adapterReady) {
        m_state.pollBusy = false;
        return;
    }
    // Set for the exchange, so read, write and the other commands refuse while a poll is in
    // flight. It is counted with a relaxed atomic add, where only the count matters.
    m_state.pollBusy = true;
    m_pollsSent.fetch_add(1, std::memory_order_relaxed);
    const PresencePoll poll = servoprog::pollPresence(m_exchange);
    // A failed exchange leaves pollBusy set: READ, WRITE and UPF refuse until a poll completes.
    if (!poll.completed)
        return;
    // A bad status counts as no servo, but the kind from the last good poll stays in m_state.
    if (poll.goodStatus()) {
        m_state.servoKind = poll.kind();
        m_state.servoPresent = m_state.servoKind != KindNone;
        m_events->secondKindPageChanged(m_state.servoKind == KindSecond);
    } else {
        m_state.servoPresent = false;
    }
    // On the absent-to-present edge, it waits one chunk pause, then logs and reads the identity.
    // On the opposite edge it drops the known block. A steady state does neither.
    if (!m_state.servoWasPresent && m_state.servoPresent) {
        m_exchange.sleep(ReportExchange::ChunkPause);
        logMessage(SessionMessage::ServoPlugIn);
        identityRead(poll);
    }
    if (m_state.servoWasPresent && !m_state.servoPresent) {
        logMessage(SessionMessage::ServoRemove);
        setServoBlock(std::nullopt);
    }
    m_state.servoWasPresent = m_state.servoPresent;
    m_state.pollBusy = false;
}

void AdapterSession::identityRead(const PresencePoll& poll) {
    const bool secondKind = m_state.servoKind == KindSecond;
    // The firmware label comes from the poll itself, so it is set even if the block read below
    // fails.
    m_firmware = ServoIdentity::versionText(poll);
    setIdentity(secondKind ? IdentityField::SecondFirmware : IdentityField::MainFirmware,
                m_firmware);
    ServoParams block{};
    // A failed block read leaves the name, date and default availability as they were, and no
    // block is set.
    if (!m_exchange.readServoMemory(CmdReadBlock, 0, block.data(), ServoBlockLength))
        return;
    m_state.servoName = ServoIdentity::name(block.data());
    const std::string made = ServoIdentity::madeText(block.data());
    setIdentity(secondKind ? IdentityField::SecondName : IdentityField::MainName,
                m_state.servoName);
    setDefaultAvailable(ServoIdentity::offersDefault(m_state.servoKind, block.data()));
    setIdentity(secondKind ? IdentityField::SecondMade : IdentityField::MainMade, made);
    // The editor is loaded before the known block changes, in the same order that runRead() uses.
    m_events->parametersLoaded(m_state.servoKind, block);
    setServoBlock(block);
}

// ------------------------------------------------------------------ read, write and default

bool AdapterSession::beginOperation() {
    // Refused while an operation runs or after shutdown. Only an accepted call raises busyChanged.
    if (m_busy || m_shutDown)
        return false;
    m_busy = true;
    m_events->busyChanged(true);
    return true;
}

void AdapterSession::endOperation() {
    // State is published while still busy, so the views see the final state before the busy flag
    // drops.
    publishState();
    m_busy = false;
    m_events->busyChanged(false);
}

void AdapterSession::readParameters() {
    if (BusyScope scope{*this})
        runRead();
}

void AdapterSession::runRead() {
    // A poll that failed mid-exchange leaves pollBusy set, so reads keep refusing until a poll
    // completes.
    if (!m_state.adapterReady || m_state.pollBusy) {
        logMessage(SessionMessage::AdapterNotReady);
        return;
    }
    const ReadOutcome read = servoprog::readServo(m_exchange);
    m_state.servoKind = read.identity.kind;
    // No servo answered: the name and all identity labels are cleared, including the firmware.
    if (m_state.servoKind == KindNone) {
        logStatus(read.statusLine);
        m_state.servoName.clear();
        clearIdentity();
        return;
    }
    // The main page's firmware label, whatever the kind.
    m_firmware = read.identity.versionText();
    setIdentity(IdentityField::MainFirmware, m_firmware);
    if (!read.blockRead) {
        logStatus(read.statusLine);
        return;
    }
    setServoBlock(read.block);
    const std::string name = ServoIdentity::name(read.block.data());
    // Only a main-kind servo fills the main page's name and date labels. The second kind keeps
    // just its name in the state.
    if (m_state.servoKind == KindMain) {
        m_state.servoName = name;
        setIdentity(IdentityField::MainName, name);
        setIdentity(IdentityField::MainMade, ServoIdentity::madeText(read.block.data()));
    } else if (m_state.servoKind == KindSecond) {
        m_state.servoName = name;
    }
    // Kinds without an editor page still get the known block, but not the editor load or the
    // default button.
    if (hasEditorPage(m_state.servoKind)) {
        setDefaultAvailable(ServoIdentity::offersDefault(m_state.servoKind, read.block.data()));
        m_events->parametersLoaded(m_state.servoKind, read.block);
    }
    // A kind-2 servo is identified but has no editor page: no line.
    if (!read.statusLine.empty())
        logStatus(read.statusLine);
}

WriteResult AdapterSession::writeParameters(const ServoSettings& settings) {
    WriteResult result;
    BusyScope scope{*this};
    if (!scope)
        return result;
    // Reset first, so a refused or failed write leaves no earlier success or verify result behind.
    m_lastWriteOk = false;
    m_lastVerify.reset();
    if (!m_state.adapterReady || m_state.servoKind == KindNone || m_state.pollBusy) {
        result.outcome = WriteResult::Outcome::NoServo;
        result.line = messageText(SessionMessage::WriteNoServo);
        logStatus(result.line);
        return result;
    }
    // Read-modify-write: every byte the editor does not own goes back as the servo sent it.
    // The block WRITE reads first is exactly what the servo held: that is the backup.
    std::string backupLine;
    const WriteOutcome write = writeServo(
        m_exchange, m_state.servoKind, settings, [this, &backupLine](const ServoParams& current) {
            return makeBackup(BackupAction::Write, current, &backupLine);
        });
    // The block read before writing fills the file buffer even when the backup or the write fails
    // after it.
    if (write.blockRead) {
        m_parameterBuffer = write.block;
        m_bufferFilled = true;
    }
    if (!write.statusLine.empty())
        logStatus(write.statusLine);
    result.line = write.statusLine;
    // The outcomes are checked in order: current block unread, backup refused, write failed, and
    // then written.
    if (!write.blockRead) {
        result.outcome = WriteResult::Outcome::CurrentUnread;
        return result;
    }
    // makeBackup() set this flag inside writeServo's callback.
    if (m_backupRefused) {
        result.outcome = WriteResult::Outcome::BackupRefused;
        result.line = backupLine;
        return result;
    }
    if (!write.ok) {
        result.outcome = WriteResult::Outcome::WriteFailed;
        return result;
    }
    // The known block starts as the written one. With verify it becomes the block read back, or
    // nothing if the read-back failed.
    std::optional<ServoParams> held = write.block;
    m_lastWriteOk = true;
    result.outcome = WriteResult::Outcome::Written;
    if (m_verify) {
        const VerifyOutcome verified = verifyWrite(m_exchange, write.block);
        m_lastVerify = VerifyResult{verified.ok(), verified.differing, verified.firstOffset};
        m_lastWriteOk = verified.ok();
        logStatus(verified.statusLine);
        result.line = verified.statusLine;
        result.verify = m_lastVerify;
        if (!verified.blockRead)
            result.outcome = WriteResult::Outcome::ReadBackFailed;
        else if (!verified.ok())
            result.outcome = WriteResult::Outcome::ReadBackDiffers;
        held = verified.blockRead ? std::optional<ServoParams>(verified.block) : std::nullopt;
    }
    setServoBlock(held);
    return result;
}

DefaultResult AdapterSession::restoreDefaults() {
    DefaultResult result;
    BusyScope scope{*this};
    // Unlike writeParameters(), no servo kind is required here, only a ready adapter and no poll
    // in flight.
    if (!scope || !m_state.adapterReady || m_state.pollBusy)
        return result;
    m_lastVerify.reset();
    std::string backupLine;
    // The backup is stored during the restore command's pause, not before it.
    m_exchange.startNextPause();
    if (!makeBackup(BackupAction::Default, m_servoBlock, &backupLine)) {
        // On refusal, the pause started for the backup is dropped, so no pause is left pending for
        // a later command.
        m_exchange.dropStartedPause();
        result.outcome = DefaultResult::Outcome::BackupRefused;
        result.line = backupLine;
        return result;
    }
    const DefaultOutcome outcome = servoprog::restoreDefaults(m_exchange);
    logStatus(outcome.statusLine);
    result.line = outcome.statusLine;
    if (!outcome.ok) {
        result.outcome = DefaultResult::Outcome::Refused;
        return result;
    }
    result.outcome = DefaultResult::Outcome::Restored;
    // The outcome stays Restored, but the known block is cleared because nothing was read after
    // the restore.
    if (!m_verify && !m_options.readBackAfterDefault) {
        // Nothing read since: what the servo holds now is not known here.
        setServoBlock(std::nullopt);
        return result;
    }
    // The editor still shows the settings from before: the next WRITE would quietly undo the
    // factory restore. It shows the servo's block instead.
    const DefaultReadBack readBack = readBackDefaults(m_exchange);
    // With verify, the read-back's status line becomes the result line, and a failed read-back
    // becomes ReadBackFailed.
    if (m_verify) {
        // A restore has nothing to compare against, so the verify result records only whether the
        // block was read, with 0 differing bytes and offset -1.
        m_lastVerify = VerifyResult{readBack.blockRead, 0, -1};
        logStatus(readBack.statusLine);
        result.line = readBack.statusLine;
        if (!readBack.blockRead)
            result.outcome = DefaultResult::Outcome::ReadBackFailed;
    } else if (!readBack.blockRead) {
        // Without verify, a failed read-back is only reported as a problem line, and the outcome
        // stays Restored.
        reportProblem(readBack.statusLine);
    }
    if (!readBack.blockRead) {
        setServoBlock(std::nullopt);
        return result;
    }
    // The block read back also becomes the file buffer, so a save right after the restore writes
    // the factory values.
    m_parameterBuffer = readBack.block;
    m_bufferFilled = true;
    if (hasEditorPage(m_state.servoKind))
        m_events->parametersLoaded(m_state.servoKind, readBack.block);
    setServoBlock(readBack.block);
    return result;
}

void AdapterSession::setSuspended(bool suspended) {
    // Repeating the same state, or any call after shutdown, changes nothing.
    if (suspended == m_suspended || m_shutDown)
        return;
    StatePublisher publish(*this);
    m_suspended = suspended;
    if (suspended) {
        stopPoll();
        stopInUseRetry();
        releaseAdapter();
        // Suspending resets every link flag, including pollBusy, so resuming starts from a clean
        // state.
        m_state = LinkState();
        setAdapterShown(false);
        clearIdentity();
        setServoBlock(std::nullopt);
        return;
    }
    if (!m_hub)
        return;
    // Each device is offered in turn until one is checked out. Later devices are then skipped.
    for (HidDevice* device : m_hub->devices())
        if (!m_exchange.activeAdapter)
            onAdapterArrived(device);
}

void AdapterSession::setVerify(bool verify) {
    if (verify == m_verify)
        return;
    // Only a change is stored and reported.
    m_verify = verify;
    m_events->verifyChanged(verify);
}

bool AdapterSession::makeBackup(BackupAction action, const std::optional<ServoParams>& block,
                                std::string* line) {
    // Cleared on entry, so the flag describes only this call's backup.
    m_backupRefused = false;
    // With backups off or no storage, the operation goes on with nothing stored and no line.
    if (!m_options.backups || !m_backupStorage)
        return true;
    std::string reason;
    std::string where;
    if (!block) {
        reason = backupReasonText(BackupReason::NoBlockRead);
    } else {
        // Named after the servo the block is from: the one in the adapter now.
        const std::string stem =
            backupStem(localBackupTime(m_wallClock()), ServoIdentity::name(block->data()), action);
        if (m_backupStorage->store(stem, std::vector<std::uint8_t>(block->begin(), block->end()),
                                   &where, &reason)) {
            m_events->backupStored(where);
            return true;
        }
    }
    // Failures reach this point either because there was no block or because storing failed; the
    // storage's reason ends up in the text.
    const std::string text = backupFailureText(reason, action, m_options.goOnWithoutBackup);
    // A refusal is recorded only when the options do not allow going on without a backup. The
    // return value says whether the caller may go on.
    m_backupRefused = !m_options.goOnWithoutBackup;
    std::optional<std::string> explanation;
    if (m_backupRefused && m_options.refusalAdvice)
        explanation = backupRefusalAdvice(*m_options.refusalAdvice);
    emitLine(text, LineKind::Problem, nullptr, explanation);
    if (line)
        *line = text;
    return m_options.goOnWithoutBackup;
}

void AdapterSession::setServoBlock(const std::optional<ServoParams>& block) {
    // An empty block is reported as KindNone with a zeroed block.
    m_servoBlock = block;
    m_events->servoBlockChanged(block ? m_state.servoKind : KindNone,
                                block.value_or(ServoParams{}));
}

// ------------------------------------------------------------------------- parameter files

void AdapterSession::openParameterFile(const std::string& path, int kind) {
    // File operations are busy operations too, so they cannot run during a servo exchange.
    BusyScope scope{*this};
    if (!scope)
        return;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readParameterFileBytes(path, bytes, &error)) {
        m_events->fileError(error);
        return;
    }
    showOpenedBytes(bytes, kind);
}

void AdapterSession::openParameterBytes(const std::vector<std::uint8_t>& bytes, int kind) {
    BusyScope scope{*this};
    if (!scope)
        return;
    showOpenedBytes(bytes, kind);
}

void AdapterSession::showOpenedBytes(const std::vector<std::uint8_t>& bytes, int kind) {
    overlayParameterFile(bytes.data(), bytes.size(), m_parameterBuffer);
    m_bufferFilled = true;
    // KindNone means the connected servo's kind. The buffer is filled even when that kind has no
    // editor page to show it.
    const int shown = kind != KindNone ? kind : m_state.servoKind;
    if (hasEditorPage(shown))
        m_events->parametersLoaded(shown, m_parameterBuffer);
}

void AdapterSession::saveParameterFile(const std::string& path, const ServoSettings& settings,
                                       int kind) {
    BusyScope scope{*this};
    if (!scope)
        return;
    // The same kind fallback as on open. A kind without an editor page can still save a buffer
    // that was filled earlier, as the bytes stand.
    const int encoded = kind != KindNone ? kind : m_state.servoKind;
    const bool editorPage = hasEditorPage(encoded);
    if (!editorPage && !m_bufferFilled) {
        m_events->fileError(nothingToSaveText(path));
        return;
    }
    std::string error;
    // Without a file saver, the error is reported and nothing is written.
    if (!m_fileSaver) {
        m_events->fileError(cannotCreateFileText(path, "files can't be saved here"));
        return;
    }
    if (!m_fileSaver->open(path, &error)) {
        m_events->fileError(error);
        return;
    }
    // Nothing read or opened yet, but the servo's block is known (it was read when the servo
    // went in): the file gets that servo's name, date and own bytes, not zeros.
    if (!m_bufferFilled && m_servoBlock && editorPage)
        m_parameterBuffer = *m_servoBlock;
    // The editor's settings are encoded over the buffer, so the bytes they do not cover stay as
    // they were read or opened.
    encodeSettings(encoded, settings, m_parameterBuffer);
    if (!m_fileSaver->write(parameterFileBytes(m_parameterBuffer), &error)) {
        m_events->fileError(error);
        return;
    }
    // Set only after a successful write, so a failed save does not count an unfilled buffer as
    // filled.
    m_bufferFilled = true;
    // Reported as KindNone when the saved kind has no editor page.
    m_events->parameterFileSaved(path, editorPage ? encoded : KindNone, m_parameterBuffer);
}

void AdapterSession::editWithoutServo(int kind, const std::string& path) {
    BusyScope scope{*this};
    // A kind without an editor page is ignored without any message.
    if (!scope || !hasEditorPage(kind))
        return;
    // A short file overlays the factory block, never the zeros or another servo's bytes.
    ServoParams block = factoryBlock(kind);
    std::string error;
    // An empty path gives the factory block alone. A failed load leaves the buffer untouched.
    if (!path.empty() && !loadParameterFile(path, block, &error)) {
        m_events->fileError(error);
        return;
    }
    m_parameterBuffer = block;
    m_bufferFilled = true;
    m_events->parametersLoaded(kind, m_parameterBuffer);
}

// ------------------------------------------------------------------------ firmware update

UpdateResult AdapterSession::updateFirmware() {
    UpdateResult result;
    BusyScope scope{*this};
    if (!scope)
        return result;
    // Active only during run(), so emitLine() tracks exactly this update's lines.
    m_updateLines = LineTrack();
    m_update->run();
    const LineTrack lines = *m_updateLines;
    m_updateLines.reset();
    // The last problem line wins over the last line, so a later Info line cannot hide a failure.
    result.line = lines.problem.empty() ? lines.last : lines.problem;
    switch (m_update->lastOutcome()) {
    case FirmwareUpdate::Outcome::Succeeded:
        result.outcome = UpdateResult::Outcome::Updated;
        break;
    case FirmwareUpdate::Outcome::DryRunPassed:
        result.outcome = UpdateResult::Outcome::DryRunPassed;
        break;
    case FirmwareUpdate::Outcome::Failed:
        // A failure caused by a refused backup is told apart from other failures.
        result.outcome =
            m_backupRefused ? UpdateResult::Outcome::BackupRefused : UpdateResult::Outcome::Failed;
        break;
    }
    return result;
}

// ------------------------------------------------------------------ commands without a poll

IdentityAnswer AdapterSession::identifyServo() {
    IdentityAnswer answer;
    BusyScope scope{*this};
    if (!scope || !m_state.adapterReady)
        return answer;
    // A one-off identify without a poll: the kind, presence and firmware in the state are updated,
    // but no labels or events change.
    answer = servoprog::identifyServo(m_exchange);
    m_state.servoKind = answer.kind;
    m_state.servoPresent = answer.kind != KindNone;
    m_firmware = answer.kind != KindNone ? answer.versionText() : std::string();
    return answer;
}

ReadOutcome AdapterSession::readServo() {
    ReadOutcome read;
    BusyScope scope{*this};
    if (!scope || !m_state.adapterReady)
        return read;
    // Like identifyServo(), it also sets the name and known block when the block was read. Unlike
    // runRead(), it loads no editor page and writes no labels.
    read = servoprog::readServo(m_exchange);
    m_state.servoKind = read.identity.kind;
    m_state.servoPresent = read.identity.kind != KindNone;
    m_firmware = read.identity.kind != KindNone ? read.identity.versionText() : std::string();
    if (read.blockRead) {
        m_state.servoName = ServoIdentity::name(read.block.data());
        setServoBlock(read.block);
    }
    return read;
}

// ----------------------------------------------------------------------- state for the views

void AdapterSession::setIdentity(IdentityField field, const std::string& text) {
    // The field's enum value is the index into m_labels.
    m_labels[static_cast<std::size_t>(field)] = text;
    m_events->identityFieldChanged(field, text);
}

void AdapterSession::clearIdentity() {
    m_firmware.clear();
    // Every field is set empty in turn, and each change is reported to the views.
    for (int i = 0; i < IdentityFieldCount; ++i)
        setIdentity(static_cast<IdentityField>(i), std::string());
}

void AdapterSession::setDefaultAvailable(bool available) {
    m_defaultAvailable = available;
    m_events->defaultAvailableChanged(available);
}

void AdapterSession::publishState() {
    // Compared with the last published state, so repeated StatePublisher scopes send a state only
    // once.
    if (m_state == m_published)
        return;
    m_published = m_state;
    m_events->linkStateChanged(m_state);
}

void AdapterSession::setAdapterShown(bool ready) {
    // Reports only changes, so repeated calls with the same value are silent.
    if (ready == m_adapterShown)
        return;
    m_adapterShown = ready;
    m_events->adapterReadyChanged(ready);
}

} // namespace servoprog
