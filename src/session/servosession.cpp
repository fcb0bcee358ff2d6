#include "servosession.h"

#include "commands.h"
#include "factoryblock.h"
#include "hidcontroller.h"
#include "hiddevice.h"
#include "identity.h"
#include "messages.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "printable.h"
#include "servoflows.h"
#include "servokinds.h"
#include "simcontroller.h"

namespace servoprog {

/// The session as the firmware update sees it.
class ServoSession::UpdateBridge : public UpdateHost {
public:
    explicit UpdateBridge(ServoSession& session) : m_session(session) {}

    void logStatus(const std::string& text) override {
        m_session.logStatus(QString::fromStdString(text));
    }
    void logExplained(const std::string& text, const LineFacts& facts) override {
        m_session.logExplained(QString::fromStdString(text), facts);
    }
    void readParameters() override { m_session.runRead(); }
    void setPollEnabled(bool enabled) override {
        if (enabled)
            m_session.startPoll();
        else
            m_session.m_pollTimer.stop();
    }
    void takeDeviceNotices() override { m_session.takeDeviceNotices(); }
    void progress(int percent) override { emit m_session.updateProgress(percent); }
    void transferFinished() override { emit m_session.updateTransferFinished(); }
    void explain(const std::string& text) override {
        emit m_session.notice(QString::fromStdString(text));
    }
    bool stopRequested() override { return m_session.stopRequested(); }
    bool backupBeforeErase() override {
        return m_session.makeBackup(BackupAction::Update, m_session.m_servoBlock);
    }

private:
    ServoSession& m_session;
};

/// Tells the views the state once the step that changed it is over, however it ends.
class ServoSession::StatePublisher {
public:
    explicit StatePublisher(ServoSession& session) : m_session(session) {}
    ~StatePublisher() { m_session.publishState(); }
    StatePublisher(const StatePublisher&) = delete;
    StatePublisher& operator=(const StatePublisher&) = delete;

private:
    ServoSession& m_session;
};

namespace {

void registerTypes() {
    qRegisterMetaType<IdentityField>();
    qRegisterMetaType<LinkState>();
    qRegisterMetaType<ServoSettings>();
    qRegisterMetaType<ServoParams>();
    qRegisterMetaType<ServoSession::LineKind>();
    qRegisterMetaType<LineSeverity>();
    qRegisterMetaType<ServoSession::Arrival>();
    qRegisterMetaType<HidDevice*>();
}

} // namespace

ServoSession::ServoSession(HidController* controller, ToolSettings settings, QObject* parent)
    : ServoSession(controller, std::move(settings), Options(), parent) {}

ServoSession::ServoSession(HidController* controller, ToolSettings settings, Options options,
                           QObject* parent)
    : QObject(parent), m_controller(controller), m_settings(std::move(settings)),
      m_options(options), m_pollTimer(this), m_firstTick(this), m_inUseRetry(this),
      m_backupStore(m_options.backupDirectory, m_settings.backupKeep),
      m_verify(m_settings.verifyWrites) {
    registerTypes();
    m_pollTimer.setInterval(m_options.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ServoSession::pollPresence);
    m_firstTick.setSingleShot(true);
    m_firstTick.setInterval(0);
    connect(&m_firstTick, &QTimer::timeout, this, &ServoSession::onFirstTick);
    m_inUseRetry.setSingleShot(true);
    m_inUseRetry.setInterval(InUseRetryInterval);
    connect(&m_inUseRetry, &QTimer::timeout, this, &ServoSession::retryAdapterInUse);
    m_bridge = std::make_unique<UpdateBridge>(*this);
    m_update = std::make_unique<FirmwareUpdate>(m_exchange, m_state, m_settings, *m_bridge);
    if (m_controller) {
        connect(m_controller, &HidController::deviceProblem, this, &ServoSession::reportProblem);
        connect(m_controller, &HidController::arrival, this, &ServoSession::onAdapterArrived);
        connect(m_controller, &HidController::deviceUnplug, this, &ServoSession::onDeviceRemoved);
        if (auto* sim = qobject_cast<SimController*>(m_controller))
            connect(sim, &SimController::problem, this, &ServoSession::reportProblem);
    }
}

ServoSession::~ServoSession() {
    shutdown();
}

bool ServoSession::stopRequested() const {
    return m_stopRequested || (m_stopCheck && m_stopCheck());
}

void ServoSession::setQuestions(UpdateQuestions* questions) {
    m_update->setQuestions(questions);
}

void ServoSession::start() {
    if (m_controller)
        m_controller->start();
}

void ServoSession::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_pollTimer.stop();
    m_inUseRetry.stop();
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
        if (m_exchange.activeAdapter)
            m_controller->release(m_exchange.activeAdapter);
    }
    m_exchange.activeAdapter = nullptr;
}

void ServoSession::logStatus(const QString& text) {
    emitLine(text, LineKind::Status, nullptr);
}

void ServoSession::logMessage(SessionMessage message) {
    logStatus(QString::fromStdString(messageText(message)));
}

void ServoSession::reportProblem(const QString& text) {
    emitLine(text, LineKind::Problem, nullptr);
}

void ServoSession::logExplained(const QString& text, const LineFacts& facts) {
    emitLine(text, LineKind::Status, &facts);
}

void ServoSession::emitLine(const QString& text, LineKind kind, const LineFacts* facts) {
    emitLine(text, kind, facts, std::nullopt);
}

void ServoSession::emitLine(const QString& text, LineKind kind, const LineFacts* facts,
                            const std::optional<QString>& explanation) {
    emit statusLine(text, kind);
    const LineHint hint = explainStatusLine(text.toStdString(), facts);
    LineSeverity severity = hint.severity;
    const QString hintText = explanation ? *explanation : QString::fromStdString(hint.text);
    // A problem is never just information, whether or not it has a row of its own.
    if (kind == LineKind::Problem && severity == LineSeverity::Info)
        severity = LineSeverity::Warning;
    if (m_updateLines) {
        m_updateLines->last = text;
        if (severity != LineSeverity::Info)
            m_updateLines->problem = text;
    }
    if (severity != LineSeverity::Info)
        emit lineExplained(text, severity, hintText);
}

// ---------------------------------------------------------------- adapter and servo detection

void ServoSession::onAdapterArrived(HidDevice* device) {
    StatePublisher publish(*this);
    if (m_shutDown || m_suspended || !isProgrammingAdapter(device))
        return;
    // An adapter other than the one asked for is left alone.
    if (m_controller && !m_controller->accepts(device))
        return;
    // A second adapter is not taken; the one in use is checked again instead.
    if (!m_exchange.activeAdapter && m_controller)
        m_exchange.activeAdapter = m_controller->checkOutById(AdapterVendorId, AdapterProductId);
    if (m_exchange.activeAdapter) {
        m_inUseRetry.stop();
        m_inUseToldPid.reset();
        m_state.adapterCheckedOut = true;
        connectAdapter();
        // A servo already in the adapter counts as newly plugged in at the next poll.
        m_state.servoWasPresent = false;
        m_state.servoPresent = false;
    } else {
        m_state.adapterCheckedOut = false;
        resetAdapterState();
        m_pollTimer.stop();
        noteAdapterInUse();
        emit adapterArrivalChecked(Arrival::CheckOutFailed);
    }
}

void ServoSession::noteAdapterInUse() {
    if (!m_controller)
        return;
    for (HidDevice* device : m_controller->devices()) {
        if (!isProgrammingAdapter(device) || device->isCheckedOut() ||
            !m_controller->accepts(device))
            continue;
        const std::optional<LockHolder> refused = m_controller->refusedBy(device);
        if (!refused)
            continue;
        const LockHolder& holder = *refused;
        // The window asks again every second: one line per holder, not one per second.
        if (m_inUseToldPid != holder.pid) {
            m_inUseToldPid = holder.pid;
            reportProblem(QString::fromStdString(
                adapterInUseText(device->path(), DeviceLock::inUseText(holder).toStdString(),
                                 m_options.presencePoll)));
        }
        // servoctl runs one command and ends; a session that polls waits for the adapter.
        if (m_options.presencePoll)
            m_inUseRetry.start();
        return;
    }
}

void ServoSession::retryAdapterInUse() {
    if (m_shutDown || m_suspended || m_exchange.activeAdapter || !m_controller)
        return;
    // One arrival is enough: the check-out looks at every adapter there is.
    const std::vector<HidDevice*> adapters = programmingAdapters(m_controller);
    if (!adapters.empty())
        onAdapterArrived(adapters.front());
}

QString ServoSession::adapterProductName() const {
    return m_exchange.activeAdapter
               ? QString::fromStdString(m_exchange.activeAdapter->productName())
               : QString();
}

std::vector<PluggedAdapter> ServoSession::pluggedAdapters() const {
    return servoprog::pluggedAdapters(m_controller);
}

void ServoSession::connectAdapter() {
    const MemoryCheck check = checkAdapterMemory(m_exchange);
    if (check == MemoryCheck::Initialised)
        logMessage(SessionMessage::AdapterInitialised);
    if (check == MemoryCheck::Failed) {
        m_state.adapterAnnounced = false;
        emit adapterArrivalChecked(Arrival::MemoryCheckFailed);
        return;
    }
    m_state.adapterAnnounced = true;
    m_state.adapterReady = true;
    logStatus(QString::fromStdString(
        adapterInfoText(printableText(m_exchange.activeAdapter->productName()))));
    logMessage(SessionMessage::AdapterPlugIn);
    setAdapterShown(true);
    if (m_options.presencePoll)
        startPoll();
    emit adapterArrivalChecked(Arrival::Ready);
}

void ServoSession::resetAdapterState() {
    m_state.adapterReady = false;
    setAdapterShown(false);
    if (m_state.adapterAnnounced)
        logMessage(SessionMessage::AdapterRemove);
    m_state.servoWasPresent = false;
    m_state.servoPresent = false;
    clearIdentity();
    setServoBlock(std::nullopt);
}

void ServoSession::onDeviceRemoved(HidDevice* device) {
    StatePublisher publish(*this);
    // Other HID devices come and go without touching the adapter in use.
    if (!device || device != m_exchange.activeAdapter)
        return;
    m_state.adapterReady = false;
    m_pollTimer.stop();
    m_state.adapterCheckedOut = false;
    m_controller->release(m_exchange.activeAdapter);
    resetAdapterState();
    m_exchange.activeAdapter = nullptr;
}

void ServoSession::takeDeviceNotices() {
    if (m_controller)
        m_controller->takePendingNotices();
}

void ServoSession::startPoll() {
    // A whole tick's wait before the first poll is what a user sees as a slow start. The first
    // tick comes as soon as the event loop runs: after the step that started the poll has
    // returned (never inside an operation, whose exchanges must not be split, nor before an
    // arrival has marked a servo in the adapter as new), then the usual ticks follow.
    m_pollTimer.start();
    m_firstTick.start();
}

void ServoSession::onFirstTick() {
    // Not once the poll has stopped meanwhile, nor while its ticks are held back (tests that
    // drive the poll by hand hold them back).
    if (!m_pollTimer.isActive() || m_pollTimer.signalsBlocked())
        return;
    m_pollTimer.start();
    pollPresence();
}

void ServoSession::pollPresence() {
    StatePublisher publish(*this);
    if (!m_state.adapterReady) {
        m_state.pollBusy = false;
        return;
    }
    m_state.pollBusy = true;
    m_pollsSent.fetch_add(1, std::memory_order_relaxed);
    const PresencePoll poll = servoprog::pollPresence(m_exchange);
    // A failed exchange leaves pollBusy set: READ, WRITE and UPF refuse until a poll completes.
    if (!poll.completed)
        return;
    if (poll.goodStatus()) {
        m_state.servoKind = poll.kind();
        m_state.servoPresent = m_state.servoKind != KindNone;
        emit secondKindPageChanged(m_state.servoKind == KindSecond);
    } else {
        m_state.servoPresent = false;
    }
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

void ServoSession::identityRead(const PresencePoll& poll) {
    const bool secondKind = m_state.servoKind == KindSecond;
    m_firmware = QString::fromStdString(ServoIdentity::versionText(poll));
    setIdentity(secondKind ? IdentityField::SecondFirmware : IdentityField::MainFirmware,
                m_firmware);
    ServoParams block{};
    if (!m_exchange.readServoMemory(CmdReadBlock, 0, block.data(), ServoBlockLength))
        return;
    m_state.servoName = ServoIdentity::name(block.data());
    const QString made = QString::fromStdString(ServoIdentity::madeText(block.data()));
    setIdentity(secondKind ? IdentityField::SecondName : IdentityField::MainName,
                QString::fromStdString(m_state.servoName));
    setDefaultAvailable(ServoIdentity::offersDefault(m_state.servoKind, block.data()));
    setIdentity(secondKind ? IdentityField::SecondMade : IdentityField::MainMade, made);
    emit parametersLoaded(m_state.servoKind, block);
    setServoBlock(block);
}

// ------------------------------------------------------------------ read, write and default

bool ServoSession::beginOperation() {
    if (m_busy || m_shutDown)
        return false;
    m_busy = true;
    emit busyChanged(true);
    return true;
}

void ServoSession::endOperation() {
    publishState();
    m_busy = false;
    emit busyChanged(false);
}

/// Marks one operation from its start to its end, whichever way it ends.
class ServoSession::BusyScope {
public:
    explicit BusyScope(ServoSession& session) : m_session(session) {
        m_started = session.beginOperation();
    }
    ~BusyScope() {
        if (m_started)
            m_session.endOperation();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    explicit operator bool() const { return m_started; }

private:
    ServoSession& m_session;
    bool m_started = false;
};

void ServoSession::readParameters() {
    if (BusyScope scope{*this})
        runRead();
}

void ServoSession::runRead() {
    if (!m_state.adapterReady || m_state.pollBusy) {
        logMessage(SessionMessage::AdapterNotReady);
        return;
    }
    const ReadOutcome read = servoprog::readServo(m_exchange);
    m_state.servoKind = read.identity.kind;
    if (m_state.servoKind == KindNone) {
        logStatus(QString::fromStdString(read.statusLine));
        m_state.servoName.clear();
        clearIdentity();
        return;
    }
    // The main page's firmware label, whatever the kind.
    m_firmware = QString::fromStdString(read.identity.versionText());
    setIdentity(IdentityField::MainFirmware, m_firmware);
    if (!read.blockRead) {
        logStatus(QString::fromStdString(read.statusLine));
        return;
    }
    setServoBlock(read.block);
    const QString name = QString::fromStdString(ServoIdentity::name(read.block.data()));
    if (m_state.servoKind == KindMain) {
        m_state.servoName = name.toStdString();
        setIdentity(IdentityField::MainName, name);
        setIdentity(IdentityField::MainMade,
                    QString::fromStdString(ServoIdentity::madeText(read.block.data())));
    } else if (m_state.servoKind == KindSecond) {
        m_state.servoName = name.toStdString();
    }
    if (hasEditorPage(m_state.servoKind)) {
        setDefaultAvailable(ServoIdentity::offersDefault(m_state.servoKind, read.block.data()));
        emit parametersLoaded(m_state.servoKind, read.block);
    }
    // A kind-2 servo is identified but has no editor page: no line.
    if (!read.statusLine.empty())
        logStatus(QString::fromStdString(read.statusLine));
}

WriteResult ServoSession::writeParameters(const ServoSettings& settings) {
    WriteResult result;
    BusyScope scope{*this};
    if (!scope)
        return result;
    m_lastWriteOk = false;
    m_lastVerify.reset();
    if (!m_state.adapterReady || m_state.servoKind == KindNone || m_state.pollBusy) {
        result.outcome = WriteResult::Outcome::NoServo;
        result.line = messageText(SessionMessage::WriteNoServo);
        logStatus(QString::fromStdString(result.line));
        return result;
    }
    // Read-modify-write: every byte the editor does not own goes back as the servo sent it.
    // The block WRITE reads first is exactly what the servo held: that is the backup.
    QString backupLine;
    const WriteOutcome write = writeServo(
        m_exchange, m_state.servoKind, settings, [this, &backupLine](const ServoParams& current) {
            return makeBackup(BackupAction::Write, current, &backupLine);
        });
    if (write.blockRead) {
        m_parameterBuffer = write.block;
        m_bufferFilled = true;
    }
    if (!write.statusLine.empty())
        logStatus(QString::fromStdString(write.statusLine));
    result.line = write.statusLine;
    if (!write.blockRead) {
        result.outcome = WriteResult::Outcome::CurrentUnread;
        return result;
    }
    if (m_backupRefused) {
        result.outcome = WriteResult::Outcome::BackupRefused;
        result.line = backupLine.toStdString();
        return result;
    }
    if (!write.ok) {
        result.outcome = WriteResult::Outcome::WriteFailed;
        return result;
    }
    std::optional<ServoParams> held = write.block;
    m_lastWriteOk = true;
    result.outcome = WriteResult::Outcome::Written;
    if (m_verify) {
        const VerifyOutcome verified = verifyWrite(m_exchange, write.block);
        m_lastVerify = VerifyResult{verified.ok(), verified.differing, verified.firstOffset};
        m_lastWriteOk = verified.ok();
        logStatus(QString::fromStdString(verified.statusLine));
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

DefaultResult ServoSession::restoreDefaults() {
    DefaultResult result;
    BusyScope scope{*this};
    if (!scope || !m_state.adapterReady || m_state.pollBusy)
        return result;
    m_lastVerify.reset();
    QString backupLine;
    if (!makeBackup(BackupAction::Default, m_servoBlock, &backupLine)) {
        result.outcome = DefaultResult::Outcome::BackupRefused;
        result.line = backupLine.toStdString();
        return result;
    }
    const DefaultOutcome outcome = servoprog::restoreDefaults(m_exchange);
    logStatus(QString::fromStdString(outcome.statusLine));
    result.line = outcome.statusLine;
    if (!outcome.ok) {
        result.outcome = DefaultResult::Outcome::Refused;
        return result;
    }
    result.outcome = DefaultResult::Outcome::Restored;
    if (!m_verify && !m_options.readBackAfterDefault) {
        // Nothing read since: what the servo holds now is not known here.
        setServoBlock(std::nullopt);
        return result;
    }
    // The editor still shows the settings from before: the next WRITE would quietly undo the
    // factory restore. It shows the servo's block instead.
    const DefaultReadBack readBack = readBackDefaults(m_exchange);
    if (m_verify) {
        m_lastVerify = VerifyResult{readBack.blockRead, 0, -1};
        logStatus(QString::fromStdString(readBack.statusLine));
        result.line = readBack.statusLine;
        if (!readBack.blockRead)
            result.outcome = DefaultResult::Outcome::ReadBackFailed;
    } else if (!readBack.blockRead) {
        reportProblem(QString::fromStdString(readBack.statusLine));
    }
    if (!readBack.blockRead) {
        setServoBlock(std::nullopt);
        return result;
    }
    m_parameterBuffer = readBack.block;
    m_bufferFilled = true;
    if (hasEditorPage(m_state.servoKind))
        emit parametersLoaded(m_state.servoKind, readBack.block);
    setServoBlock(readBack.block);
    return result;
}

void ServoSession::setSuspended(bool suspended) {
    if (suspended == m_suspended || m_shutDown)
        return;
    StatePublisher publish(*this);
    m_suspended = suspended;
    if (suspended) {
        m_pollTimer.stop();
        m_inUseRetry.stop();
        if (m_controller && m_exchange.activeAdapter)
            m_controller->release(m_exchange.activeAdapter);
        m_exchange.activeAdapter = nullptr;
        m_state = LinkState();
        setAdapterShown(false);
        clearIdentity();
        setServoBlock(std::nullopt);
        return;
    }
    if (!m_controller)
        return;
    for (HidDevice* device : m_controller->devices())
        if (!m_exchange.activeAdapter)
            onAdapterArrived(device);
}

void ServoSession::setVerify(bool verify) {
    if (verify == m_verify)
        return;
    m_verify = verify;
    emit verifyChanged(verify);
}

bool ServoSession::makeBackup(BackupAction action, const std::optional<ServoParams>& block,
                              QString* line) {
    m_backupRefused = false;
    if (!m_options.backups)
        return true;
    QString reason;
    QString path;
    if (!block)
        reason = QStringLiteral("no block of this servo has been read");
    // Named after the servo the block is from: the one in the adapter now.
    else if (m_backupStore.store(*block, QString::fromStdString(ServoIdentity::name(block->data())),
                                 action, &path, &reason)) {
        emit backupStored(path);
        return true;
    }
    const QString text = QString::fromStdString(
        backupFailureText(reason.toStdString(), action, m_options.goOnWithoutBackup));
    m_backupRefused = !m_options.goOnWithoutBackup;
    std::optional<QString> explanation;
    if (m_backupRefused && m_options.refusalAdvice)
        explanation = QString::fromStdString(backupRefusalAdvice(*m_options.refusalAdvice));
    emitLine(text, LineKind::Problem, nullptr, explanation);
    if (line)
        *line = text;
    return m_options.goOnWithoutBackup;
}

void ServoSession::setServoBlock(const std::optional<ServoParams>& block) {
    m_servoBlock = block;
    emit servoBlockChanged(block ? m_state.servoKind : KindNone, block.value_or(ServoParams{}));
}

// ------------------------------------------------------------------------- parameter files

void ServoSession::openParameterFile(const QString& path, int kind) {
    BusyScope scope{*this};
    if (!scope)
        return;
    std::string error;
    if (!loadParameterFile(path.toStdString(), m_parameterBuffer, &error)) {
        emit fileError(QString::fromStdString(error));
        return;
    }
    m_bufferFilled = true;
    const int shown = kind != KindNone ? kind : m_state.servoKind;
    if (hasEditorPage(shown))
        emit parametersLoaded(shown, m_parameterBuffer);
}

void ServoSession::saveParameterFile(const QString& path, const ServoSettings& settings, int kind) {
    BusyScope scope{*this};
    if (!scope)
        return;
    const int encoded = kind != KindNone ? kind : m_state.servoKind;
    const bool editorPage = hasEditorPage(encoded);
    if (!editorPage && !m_bufferFilled) {
        emit fileError(
            QStringLiteral(
                "Nothing to save to %1: no servo is recognised, and no servo's settings have been "
                "read and no file opened. Put a servo into the adapter and READ it, or use \"Edit "
                "without a servo…\" in the window's right-click menu.")
                .arg(path));
        return;
    }
    ParameterFileWriter file(path);
    QString error;
    if (!file.open(&error)) {
        emit fileError(error);
        return;
    }
    // Nothing read or opened yet, but the servo's block is known (it was read when the servo
    // went in): the file gets that servo's name, date and own bytes, not zeros.
    if (!m_bufferFilled && m_servoBlock && editorPage)
        m_parameterBuffer = *m_servoBlock;
    encodeSettings(encoded, settings, m_parameterBuffer);
    if (!file.write(m_parameterBuffer, &error)) {
        emit fileError(error);
        return;
    }
    m_bufferFilled = true;
    emit parameterFileSaved(path, editorPage ? encoded : KindNone, m_parameterBuffer);
}

void ServoSession::editWithoutServo(int kind, const QString& path) {
    BusyScope scope{*this};
    if (!scope || !hasEditorPage(kind))
        return;
    // A short file overlays the factory block, never the zeros or another servo's bytes.
    ServoParams block = factoryBlock(kind);
    std::string error;
    if (!path.isEmpty() && !loadParameterFile(path.toStdString(), block, &error)) {
        emit fileError(QString::fromStdString(error));
        return;
    }
    m_parameterBuffer = block;
    m_bufferFilled = true;
    emit parametersLoaded(kind, m_parameterBuffer);
}

// ------------------------------------------------------------------------ firmware update

UpdateResult ServoSession::updateFirmware() {
    UpdateResult result;
    BusyScope scope{*this};
    if (!scope)
        return result;
    m_updateLines = LineTrack();
    m_update->run();
    const LineTrack lines = *m_updateLines;
    m_updateLines.reset();
    result.line = (lines.problem.isEmpty() ? lines.last : lines.problem).toStdString();
    switch (m_update->lastOutcome()) {
    case FirmwareUpdate::Outcome::Succeeded:
        result.outcome = UpdateResult::Outcome::Updated;
        break;
    case FirmwareUpdate::Outcome::DryRunPassed:
        result.outcome = UpdateResult::Outcome::DryRunPassed;
        break;
    case FirmwareUpdate::Outcome::Failed:
        result.outcome =
            m_backupRefused ? UpdateResult::Outcome::BackupRefused : UpdateResult::Outcome::Failed;
        break;
    }
    return result;
}

// ------------------------------------------------------------------ commands without a poll

IdentityAnswer ServoSession::identifyServo() {
    IdentityAnswer answer;
    BusyScope scope{*this};
    if (!scope || !m_state.adapterReady)
        return answer;
    answer = servoprog::identifyServo(m_exchange);
    m_state.servoKind = answer.kind;
    m_state.servoPresent = answer.kind != KindNone;
    m_firmware = answer.kind != KindNone ? QString::fromStdString(answer.versionText()) : QString();
    return answer;
}

ReadOutcome ServoSession::readServo() {
    ReadOutcome read;
    BusyScope scope{*this};
    if (!scope || !m_state.adapterReady)
        return read;
    read = servoprog::readServo(m_exchange);
    m_state.servoKind = read.identity.kind;
    m_state.servoPresent = read.identity.kind != KindNone;
    m_firmware = read.identity.kind != KindNone
                     ? QString::fromStdString(read.identity.versionText())
                     : QString();
    if (read.blockRead) {
        m_state.servoName = ServoIdentity::name(read.block.data());
        setServoBlock(read.block);
    }
    return read;
}

// ----------------------------------------------------------------------- state for the views

void ServoSession::setIdentity(IdentityField field, const QString& text) {
    m_labels[static_cast<std::size_t>(field)] = text;
    emit identityFieldChanged(field, text);
}

void ServoSession::clearIdentity() {
    m_firmware.clear();
    for (int i = 0; i < IdentityFieldCount; ++i)
        setIdentity(static_cast<IdentityField>(i), QString());
}

void ServoSession::setDefaultAvailable(bool available) {
    m_defaultAvailable = available;
    emit defaultAvailableChanged(available);
}

void ServoSession::publishState() {
    if (m_state == m_published)
        return;
    m_published = m_state;
    emit linkStateChanged(m_state);
}

void ServoSession::setAdapterShown(bool ready) {
    if (ready == m_adapterShown)
        return;
    m_adapterShown = ready;
    emit adapterReadyChanged(ready);
}

} // namespace servoprog
