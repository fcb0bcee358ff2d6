/*
 * A HidController whose only adapter is simulated by a SimEngine, with this object registered as
 * the engine's host through setHost. The deviceWrite, deviceRead and deviceReadWaiting calls pass
 * reports to the engine, and the engine calls back to plug or pull the adapter, report problems
 * and move its queue. announce and withdraw hold devices back until start() has run, and they
 * defer notices while a device call is in progress or earlier notices still wait. Deferred notices
 * are flushed in order from the event loop. Time comes from a sleeping real clock or a virtual
 * one; in real time a single-shot timer advances the engine's queue at its deadline.
 */
#include "simcontroller.h"

#include "simdevice.h"

#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

namespace servoprog {

namespace {

/// Counts the device calls in progress, so notices raised inside one are deferred.
class IoScope {
public:
    // Each device call holds one of these, so m_ioDepth is non-zero exactly while a device call is
    // running; announce, withdraw and takePendingNotices check it.
    explicit IoScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~IoScope() { --m_depth; }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;

private:
    int& m_depth;
};

/// The boot loader's flash image, written whole or not at all, so a reader never sees half
/// an image.
bool saveImage(const std::string& path, const std::vector<std::uint8_t>& bytes,
               std::string* reason) {
    QSaveFile file(QString::fromStdString(path));
    const auto size = static_cast<qint64>(bytes.size());
    // QSaveFile writes to a temporary file and commit() replaces the target; if any step fails,
    // the target keeps its old contents and the error text is returned.
    if (file.open(QIODevice::WriteOnly) &&
        file.write(reinterpret_cast<const char*>(bytes.data()), size) == size && file.commit())
        return true;
    *reason = file.errorString().toStdString();
    return false;
}

SimEngine::Options engineOptions() {
    SimEngine::Options options;
    options.imageSaver = &saveImage;
    return options;
}

} // namespace

void SimController::RealClock::waitMs(std::int64_t ms) {
    // A zero or negative wait returns at once.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

SimController::SimController(const Scenario& scenario, const ToolSettings& settings,
                             QObject* parent)
    : HidController(parent), m_engine(scenario, settings, engineOptions()),
      m_queueTimer(new QTimer(this)) {
    m_engine.setClock(m_realClock);
    m_queueTimer->setSingleShot(true);
    // A precise timer, so the queue advances close to its deadline instead of within a coarse
    // timer's slack.
    m_queueTimer->setTimerType(Qt::PreciseTimer);
    connect(m_queueTimer, &QTimer::timeout, this, [this] { m_engine.advanceQueue(); });
    m_engine.setHost(*this);
}

SimController::~SimController() = default;

void SimController::setVirtualTime(bool on) {
    m_virtualTime = on;
    if (on)
        m_engine.setClock(m_virtualClock);
    else
        m_engine.setClock(m_realClock);
}

void SimController::start() {
    // Only the first call schedules anything.
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, [this] {
        m_announcing = true;
        m_engine.start();
        // A device plugged before this point was held in m_unannounced; m_announcing is already
        // true, so it is added now without being queued.
        if (m_unannounced)
            addDevice(std::move(m_unannounced));
        m_engine.fireDueEvents();
        // Timed events are measured from here, after the due events have fired; an event with
        // afterMs gets its own single-shot timer, and events without one are skipped in this loop.
        m_clock.start();
        const std::vector<ScenarioEvent>& events = m_engine.scenario().events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (!events[i].afterMs)
                continue;
            QTimer::singleShot(*events[i].afterMs, this, [this, i] { m_engine.fireEvent(i); });
        }
    });
}

void SimController::takePendingNotices() {
    // Inside a device call this returns at once, and notices raised there wait for the queued
    // flush.
    if (m_ioDepth != 0)
        return;
    m_engine.advanceQueue();
    // m_clock becomes valid only once start()'s deferred call has run.
    if (m_clock.isValid())
        m_engine.fireTimedEvents(m_clock.elapsed());
    flushNotices();
}

HidDevice* SimController::device() const {
    return m_device;
}

SimLink* SimController::newLink() {
    // The new device is owned here until announce hands it on, and m_device keeps its address for
    // device() and adapterPulled.
    m_made = std::make_unique<SimDevice>(this);
    m_device = m_made.get();
    return &m_device->link();
}

void SimController::adapterPlugged(SimLink* link) {
    // Only the link from the latest newLink is announced, and any other link is ignored.
    if (!m_made || &m_made->link() != link)
        return;
    announce(std::move(m_made));
}

void SimController::adapterPulled(SimLink* link) {
    SimDevice* gone = m_device;
    if (!gone || &gone->link() != link)
        return;
    // m_device is cleared first, so device() returns null before anyone hears of the removal.
    m_device = nullptr;
    gone->detach();
    withdraw(gone);
}

void SimController::reportProblem(const std::string& text) {
    emit problem(QString::fromStdString(text));
}

void SimController::queueChanged() {
    // Virtual time moves only by the waits of the exchanges, which look at the queue anyway.
    if (m_virtualTime)
        return;
    const std::optional<std::int64_t> due = m_engine.queueDeadline();
    if (!due) {
        m_queueTimer->stop();
        return;
    }
    // For example, a deadline of 1500 with the clock at 1200 starts a 300 ms timer, and a deadline
    // already passed gives 0; the upper bound keeps the value within QTimer's int.
    const qint64 in =
        std::clamp<qint64>(*due - m_engine.clockMs(), 0, std::numeric_limits<int>::max());
    m_queueTimer->start(static_cast<int>(in));
}

void SimController::announce(std::unique_ptr<SimDevice> device) {
    if (!m_announcing) {
        // start() hasn't announced anything yet: it will announce whatever is plugged then.
        m_unannounced = std::move(device);
        return;
    }
    // A device is added at once only when no device call runs and no earlier notice waits, so
    // notices never overtake each other.
    if (m_ioDepth == 0 && m_notices.empty()) {
        addDevice(std::move(device));
        return;
    }
    Notice notice;
    notice.added = std::move(device);
    m_notices.push_back(std::move(notice));
    // Only one flush is queued at a time, and the flag is cleared when that flush runs.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, &SimController::flushNotices);
    }
}

void SimController::withdraw(SimDevice* device) {
    if (!m_announcing) {
        // Before start, a removal only drops the held device if it is the one pulled.
        if (m_unannounced.get() == device)
            m_unannounced.reset();
        return;
    }
    if (m_ioDepth == 0 && m_notices.empty()) {
        removeDevice(device);
        return;
    }
    Notice notice;
    notice.removed = device;
    m_notices.push_back(std::move(notice));
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, &SimController::flushNotices);
    }
}

void SimController::flushNotices() {
    // Cleared first, so a notice queued while this runs either gets drained by this loop or
    // schedules a new flush.
    m_flushQueued = false;
    // One at a time: a listener's own exchanges may raise further notices, which queue behind.
    while (!m_notices.empty()) {
        // The notice is moved out and popped before it is handled, so notices a listener adds
        // meanwhile do not disturb it.
        Notice notice = std::move(m_notices.front());
        m_notices.pop_front();
        if (notice.added)
            addDevice(std::move(notice.added));
        else
            removeDevice(notice.removed);
    }
}

bool SimController::deviceWrite(SimDevice& device, const std::uint8_t* report) {
    IoScope scope(m_ioDepth);
    Report request;
    // Exactly one Report's size is copied from the caller's buffer, which must hold at least that
    // many bytes.
    std::memcpy(request.data(), report, request.size());
    std::string error;
    if (m_engine.write(device.link(), request, &error))
        return true;
    // On failure the engine's error text is stored on the device for its caller.
    device.setLastError(error);
    return false;
}

bool SimController::deviceRead(SimDevice& device, std::uint8_t* report,
                               std::chrono::milliseconds timeout) {
    IoScope scope(m_ioDepth);
    Report reply;
    std::string error;
    if (!m_engine.read(device.link(), reply, timeout, &error)) {
        device.setLastError(error);
        return false;
    }
    std::memcpy(report, reply.data(), reply.size());
    return true;
}

bool SimController::deviceReadWaiting(SimDevice& device, std::uint8_t* report) {
    IoScope scope(m_ioDepth);
    Report reply;
    // Unlike deviceRead, a false result records no error on the device.
    if (!m_engine.readWaiting(device.link(), reply))
        return false;
    std::memcpy(report, reply.data(), reply.size());
    return true;
}

} // namespace servoprog
