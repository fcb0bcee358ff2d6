/*
 * Wraps the core's AdapterSession in a QObject for the Qt front ends. The core reports through an
 * Events object, which emits the matching session signal with std::string turned into QString, and
 * runs the core's poll and in-use timers as QTimers owned by the session. Controller notices
 * (problems, arrivals, unplugs) and the session's public methods are passed to the core.
 * shutdown() cuts the controller's signals off before the core shuts down, and the destructor
 * calls it.
 */
#include "servosession.h"

#include "hidcontroller.h"
#include "hiddevice.h"
#include "simcontroller.h"

namespace servoprog {

/// What the core tells, as the session's signals; the timers it asks for, as QTimers.
class ServoSession::Events : public SessionEvents {
public:
    // Holds the session by reference. The session owns this object through m_events and gives the
    // core only a raw pointer to it.
    explicit Events(ServoSession& session) : m_session(session) {}

    void statusLine(const std::string& text, LineKind kind) override {
        emit m_session.statusLine(QString::fromStdString(text), kind);
    }
    void lineExplained(const std::string& text, LineSeverity severity,
                       const std::string& hint) override {
        emit m_session.lineExplained(QString::fromStdString(text), severity,
                                     QString::fromStdString(hint));
    }
    void adapterReadyChanged(bool ready) override { emit m_session.adapterReadyChanged(ready); }
    void linkStateChanged(const LinkState& state) override {
        emit m_session.linkStateChanged(state);
    }
    void identityFieldChanged(IdentityField field, const std::string& text) override {
        emit m_session.identityFieldChanged(field, QString::fromStdString(text));
    }
    void secondKindPageChanged(bool secondKind) override {
        emit m_session.secondKindPageChanged(secondKind);
    }
    void parametersLoaded(int kind, const ServoParams& block) override {
        emit m_session.parametersLoaded(kind, block);
    }
    void defaultAvailableChanged(bool available) override {
        emit m_session.defaultAvailableChanged(available);
    }
    void busyChanged(bool busy) override { emit m_session.busyChanged(busy); }
    void fileError(const std::string& text) override {
        emit m_session.fileError(QString::fromStdString(text));
    }
    void parameterFileSaved(const std::string& path, int kind, const ServoParams& block) override {
        emit m_session.parameterFileSaved(QString::fromStdString(path), kind, block);
    }
    void updateProgress(int percent) override { emit m_session.updateProgress(percent); }
    void updateTransferFinished() override { emit m_session.updateTransferFinished(); }
    void notice(const std::string& text) override {
        emit m_session.notice(QString::fromStdString(text));
    }
    void servoBlockChanged(int kind, const ServoParams& block) override {
        emit m_session.servoBlockChanged(kind, block);
    }
    void verifyChanged(bool verify) override { emit m_session.verifyChanged(verify); }
    void backupStored(const std::string& where) override {
        emit m_session.backupStored(QString::fromStdString(where));
    }
    void adapterArrivalChecked(Arrival result) override {
        emit m_session.adapterArrivalChecked(result);
    }

    // The regular timer and a zero-interval single-shot start together, so the first poll comes on
    // the next turn of the event loop rather than a full interval later. onFirstTick then restarts
    // the regular timer: with 50 ms, polls fall at about 0, 50, 100 ms.
    void startPollTimer(std::chrono::milliseconds interval) override {
        m_session.m_pollTimer.setInterval(interval);
        m_session.m_pollTimer.start();
        m_session.m_firstTick.start();
    }
    void stopPollTimer() override { m_session.m_pollTimer.stop(); }
    // The delay given here replaces the InUseRetryInterval set in the constructor, for this one
    // start.
    void startInUseRetry(std::chrono::milliseconds delay) override {
        m_session.m_inUseRetry.start(delay);
    }
    void stopInUseRetry() override { m_session.m_inUseRetry.stop(); }

private:
    ServoSession& m_session;
};

namespace {

// Registers these types with Qt's meta-type system so they can travel through queued connections
// between threads. The constructor calls it every time, and registering a type again does no harm.
void registerTypes() {
    qRegisterMetaType<IdentityField>();
    qRegisterMetaType<LinkState>();
    qRegisterMetaType<ServoSettings>();
    qRegisterMetaType<ServoParams>();
    qRegisterMetaType<LineKind>();
    qRegisterMetaType<LineSeverity>();
    qRegisterMetaType<Arrival>();
    qRegisterMetaType<HidDevice*>();
}

} // namespace

// Without options, the defaults of Options apply, including its poll interval.
ServoSession::ServoSession(HidController* controller, ToolSettings settings, QObject* parent)
    : ServoSession(controller, std::move(settings), Options(), parent) {}

ServoSession::ServoSession(HidController* controller, ToolSettings settings, Options options,
                           QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_hub(controller),
      m_backupStore(options.backupDirectory, m_settings.backupKeep), m_pollTimer(this),
      m_firstTick(this), m_inUseRetry(this), m_events(std::make_unique<Events>(*this)),
      m_core(std::make_unique<AdapterSession>(&m_hub, m_settings, options)) {
    registerTypes();
    // The core gets raw pointers to objects the session owns, so they last as long as the core
    // does.
    m_core->setEvents(m_events.get());
    m_core->setBackupStorage(&m_backupStore);
    m_core->setFileSaver(&m_fileSaver);
    // The interval used until the core asks for another one through startPollTimer.
    m_pollTimer.setInterval(options.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ServoSession::pollPresence);
    m_firstTick.setSingleShot(true);
    m_firstTick.setInterval(0);
    connect(&m_firstTick, &QTimer::timeout, this, &ServoSession::onFirstTick);
    m_inUseRetry.setSingleShot(true);
    m_inUseRetry.setInterval(InUseRetryInterval);
    // When the single-shot retry timer fires, the core tries the adapter that was in use again.
    connect(&m_inUseRetry, &QTimer::timeout, this, [this] { m_core->retryAdapterInUse(); });
    // Without a controller, no device notices reach the core, and start() does nothing.
    if (controller) {
        connect(controller, &HidController::deviceProblem, this, &ServoSession::reportProblem);
        connect(controller, &HidController::arrival, this, &ServoSession::onAdapterArrived);
        connect(controller, &HidController::deviceUnplug, this, &ServoSession::onDeviceRemoved);
        // Problems from the simulator are reported the same way as device problems.
        if (auto* sim = qobject_cast<SimController*>(controller))
            connect(sim, &SimController::problem, this, &ServoSession::reportProblem);
    }
}

ServoSession::~ServoSession() {
    // shutdown() returns at once when the core is already shut down, so an earlier explicit call
    // is harmless.
    shutdown();
}

ServoSession::Labels ServoSession::identityLabels() const {
    Labels labels;
    // Converts each of the core's labels to a QString, index for index.
    for (std::size_t i = 0; i < labels.size(); ++i)
        labels[i] = QString::fromStdString(m_core->identityLabels()[i]);
    return labels;
}

std::vector<PluggedAdapter> ServoSession::pluggedAdapters() const {
    return servoprog::pluggedAdapters(m_hub.controller());
}

void ServoSession::start() {
    if (HidController* controller = m_hub.controller())
        controller->start();
}

void ServoSession::shutdown() {
    if (m_core->isShutDown())
        return;
    // Disconnected first, so no arrival or unplug reaches a core that is shutting down.
    if (HidController* controller = m_hub.controller())
        disconnect(controller, nullptr, this, nullptr);
    m_core->shutdown();
}

void ServoSession::logStatus(const QString& text) {
    m_core->logStatus(text.toStdString());
}

void ServoSession::logMessage(SessionMessage message) {
    m_core->logMessage(message);
}

void ServoSession::reportProblem(const QString& text) {
    m_core->reportProblem(text.toStdString());
}

void ServoSession::logExplained(const QString& text, const LineFacts& facts) {
    m_core->logExplained(text.toStdString(), facts);
}

void ServoSession::onAdapterArrived(HidDevice* device) {
    m_core->onAdapterArrived(device);
}

void ServoSession::onDeviceRemoved(HidDevice* device) {
    m_core->onDeviceRemoved(device);
}

void ServoSession::pollPresence() {
    m_core->pollPresence();
}

void ServoSession::resumePoll() {
    m_core->resumePoll();
}

void ServoSession::onFirstTick() {
    // Not once the poll has stopped meanwhile, nor while its ticks are held back (tests that
    // drive the poll by hand hold them back).
    if (!m_pollTimer.isActive() || m_pollTimer.signalsBlocked())
        return;
    // The usual ticks count from this one.
    m_pollTimer.start();
    // This is the first poll; the timer restarted above spaces the following polls one interval
    // from it.
    m_core->pollPresence();
}

void ServoSession::readParameters() {
    m_core->readParameters();
}

WriteResult ServoSession::writeParameters(const ServoSettings& settings) {
    // The core's result comes back as it is, so callers see its success or failure.
    return m_core->writeParameters(settings);
}

DefaultResult ServoSession::restoreDefaults() {
    return m_core->restoreDefaults();
}

void ServoSession::openParameterFile(const QString& path, int kind) {
    m_core->openParameterFile(path.toStdString(), kind);
}

void ServoSession::saveParameterFile(const QString& path, const ServoSettings& settings, int kind) {
    m_core->saveParameterFile(path.toStdString(), settings, kind);
}

void ServoSession::editWithoutServo(int kind, const QString& path) {
    m_core->editWithoutServo(kind, path.toStdString());
}

UpdateResult ServoSession::updateFirmware() {
    return m_core->updateFirmware();
}

void ServoSession::setVerify(bool verify) {
    m_core->setVerify(verify);
}

void ServoSession::setSuspended(bool suspended) {
    // Only forwarded; what suspension holds back is decided in the core.
    m_core->setSuspended(suspended);
}

} // namespace servoprog
