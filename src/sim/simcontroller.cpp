#include "simcontroller.h"

#include "commands.h"
#include "simdevice.h"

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
    explicit IoScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~IoScope() { --m_depth; }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;

private:
    int& m_depth;
};

} // namespace

SimController::SimController(const Scenario& scenario, const ToolSettings& settings,
                             QObject* parent)
    : HidController(parent), m_scenario(scenario), m_adapter(scenario, settings),
      m_eventFired(scenario.events.size(), false), m_queueTimer(new QTimer(this)) {
    m_realTime.start();
    m_queueTimer->setSingleShot(true);
    m_queueTimer->setTimerType(Qt::PreciseTimer);
    connect(m_queueTimer, &QTimer::timeout, this, &SimController::advanceQueue);
    if (m_scenario.servos) {
        const std::vector<Scenario::QueuedServo>& servos = *m_scenario.servos;
        m_queue.resize(servos.size());
        for (std::size_t i = 0; i < servos.size(); ++i)
            m_queue[i].memory = servos[i].block;
        m_adapter.setServoPresent(false);
        // One that goes in at once is there when the adapter is first seen, as a lone servo
        // would be; its clock starts with everything else's at start-up.
        if (!servos.empty() && servos.front().insertMs == 0)
            insertQueued(0, 0);
    }
    if (m_scenario.adapterPresent) {
        m_plugged = true;
        m_unannounced = std::make_unique<SimDevice>(this);
        m_device = m_unannounced.get();
    }
}

SimController::~SimController() = default;

void SimController::start() {
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, [this] {
        m_announcing = true;
        if (m_scenario.servos) {
            const qint64 now = clockMs();
            m_queueRunning = true;
            m_queueSinceMs = now;
            if (m_queueCurrent >= 0) {
                m_queue[static_cast<std::size_t>(m_queueCurrent)].insertedAtMs = now;
                m_queueLastWorkMs = now;
                m_queueRequestsAtInsert = m_adapter.requestCount();
            }
        }
        if (m_unannounced)
            addDevice(std::move(m_unannounced));
        fireDueEvents();
        m_clock.start();
        for (std::size_t i = 0; i < m_scenario.events.size(); ++i) {
            const ScenarioEvent& event = m_scenario.events[i];
            if (!event.afterMs)
                continue;
            QTimer::singleShot(*event.afterMs, this, [this, i] { fireEvent(i); });
        }
    });
}

void SimController::fireEvent(std::size_t index) {
    // Its timer and a busy caller's takePendingNotices() may both get to it: once is all.
    if (m_eventFired[index])
        return;
    m_eventFired[index] = true;
    perform(m_scenario.events[index].action);
}

void SimController::takePendingNotices() {
    if (m_ioDepth != 0)
        return;
    advanceQueue();
    if (m_clock.isValid()) {
        const qint64 now = m_clock.elapsed();
        for (std::size_t i = 0; i < m_scenario.events.size(); ++i) {
            const ScenarioEvent& event = m_scenario.events[i];
            if (event.afterMs && *event.afterMs <= now)
                fireEvent(i);
        }
    }
    flushNotices();
}

bool SimController::scenarioPlayedOut() const {
    for (bool fired : m_eventFired)
        if (!fired)
            return false;
    // A servo of the queue that is in comes out by its rule, sooner or later.
    return !m_scenario.servos || (m_queueCurrent < 0 && m_queueNext >= m_scenario.servos->size());
}

HidDevice* SimController::device() const {
    return m_device;
}

void SimController::plugAdapter() {
    perform(SimAction::InsertAdapter);
}

void SimController::unplugAdapter() {
    perform(SimAction::RemoveAdapter);
}

void SimController::passTime(std::chrono::milliseconds duration) {
    wait(duration.count());
    advanceQueue();
}

void SimController::insertServo() {
    perform(SimAction::InsertServo);
}

void SimController::removeServo() {
    perform(SimAction::RemoveServo);
}

void SimController::perform(SimAction action) {
    switch (action) {
    case SimAction::RemoveServo:
        m_adapter.setServoPresent(false);
        break;
    case SimAction::InsertServo:
        m_adapter.setServoPresent(true);
        break;
    case SimAction::RemoveAdapter: {
        if (!m_plugged)
            return;
        m_plugged = false;
        m_adapter.powerLost();
        // Whatever the adapter was busy with ends with its power.
        m_busyUntilMs = 0;
        SimDevice* gone = m_device;
        m_device = nullptr;
        if (gone) {
            gone->detach();
            withdraw(gone);
        }
        // Nobody waits on a tool that can't reach the servo: idle time stops.
        armQueueTimer();
        break;
    }
    case SimAction::InsertAdapter: {
        if (m_plugged)
            return;
        m_plugged = true;
        // The tool gets the same time to resume its work on the servo as it had at its last
        // request.
        m_queueLastWorkMs = std::max(m_queueLastWorkMs, clockMs());
        auto fresh = std::make_unique<SimDevice>(this);
        m_device = fresh.get();
        announce(std::move(fresh));
        armQueueTimer();
        break;
    }
    }
}

void SimController::fireDueEvents() {
    for (std::size_t i = 0; i < m_scenario.events.size(); ++i) {
        const ScenarioEvent& event = m_scenario.events[i];
        if (m_eventFired[i] || !event.afterReports ||
            *event.afterReports > m_adapter.requestCount())
            continue;
        m_eventFired[i] = true;
        perform(event.action);
    }
    advanceQueue();
}

void SimController::advanceQueue() {
    if (!m_queueRunning)
        return;
    const qint64 now = clockMs();
    // A removal and the next insertion never happen together: the next servo waits for the
    // adapter to be seen empty, so each step ends the loop or makes the next one wait.
    for (;;) {
        if (m_queueCurrent >= 0) {
            if (!queueRemovalDue(now))
                break;
            removeQueued(now);
        } else {
            const std::optional<qint64> due = queueDeadline();
            if (!due || *due > now)
                break;
            insertQueued(m_queueNext, now);
        }
    }
    armQueueTimer();
}

void SimController::insertQueued(std::size_t index, qint64 now) {
    const Scenario::QueuedServo& servo = (*m_scenario.servos)[index];
    m_adapter.setKind(servo.kind);
    m_adapter.setVersion(servo.version);
    m_adapter.setServoMemory(servo.block);
    m_adapter.setFactoryBlock(servo.factory);
    m_adapter.setRestores(servo.restores);
    m_adapter.setStores(servo.stores);
    m_queueCurrent = static_cast<int>(index);
    m_queueNext = index + 1;
    m_queue[index].insertedAtMs = now;
    m_queueRequestsAtInsert = m_adapter.requestCount();
    m_queueWorkedOn = false;
    m_queueCommandAnswered = false;
    m_queueLastWorkMs = now;
    perform(SimAction::InsertServo);
}

void SimController::removeQueued(qint64 now) {
    QueuedServoState& state = m_queue[static_cast<std::size_t>(m_queueCurrent)];
    state.memory = m_adapter.servoMemory();
    state.removedAtMs = now;
    m_queueCurrent = -1;
    m_queueSinceMs = now;
    m_queueEmptyPolls = 0;
    perform(SimAction::RemoveServo);
}

std::optional<qint64> SimController::queueDeadline() const {
    if (m_queueCurrent >= 0) {
        const Scenario::QueuedServo& servo =
            (*m_scenario.servos)[static_cast<std::size_t>(m_queueCurrent)];
        switch (servo.removal) {
        case Scenario::Removal::AfterMs:
            return m_queue[static_cast<std::size_t>(m_queueCurrent)].insertedAtMs +
                   servo.removeAfter;
        case Scenario::Removal::WhenIdle:
            if (m_plugged && m_queueWorkedOn)
                return m_queueLastWorkMs + servo.removeAfter;
            return std::nullopt;
        case Scenario::Removal::AfterReports:
        case Scenario::Removal::AfterCommand:
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (!m_scenario.servos || m_queueNext >= m_scenario.servos->size())
        return std::nullopt;
    // Swapped faster than the tool can tell, the old servo would seem never to have left: the
    // tool takes a servo as gone only once several polls in a row found the adapter empty (one
    // empty answer may be a glitch), and an operator is never quicker than that.
    if (m_queueNext > 0 && m_queueEmptyPolls < Scenario::EmptyPollsBeforeNextServo)
        return std::nullopt;
    return m_queueSinceMs + (*m_scenario.servos)[m_queueNext].insertMs;
}

bool SimController::queueRemovalDue(qint64 now) const {
    const Scenario::QueuedServo& servo =
        (*m_scenario.servos)[static_cast<std::size_t>(m_queueCurrent)];
    if (servo.removal == Scenario::Removal::AfterReports)
        return m_adapter.requestCount() - m_queueRequestsAtInsert >= servo.removeAfter;
    if (servo.removal == Scenario::Removal::AfterCommand)
        return m_queueCommandAnswered;
    const std::optional<qint64> due = queueDeadline();
    return due && *due <= now;
}

void SimController::armQueueTimer() {
    // Virtual time moves only by the waits of the exchanges, which look at the queue anyway.
    if (!m_queueRunning || m_virtualTime)
        return;
    const std::optional<qint64> due = queueDeadline();
    if (!due) {
        m_queueTimer->stop();
        return;
    }
    const qint64 in = std::clamp<qint64>(*due - clockMs(), 0, std::numeric_limits<int>::max());
    m_queueTimer->start(static_cast<int>(in));
}

void SimController::noteQueueRequest(std::uint8_t command, bool answered, bool cleanStatus,
                                     qint64 doneAtMs) {
    if (!m_scenario.servos)
        return;
    if (m_queueCurrent >= 0 && answered) {
        const Scenario::QueuedServo& in =
            (*m_scenario.servos)[static_cast<std::size_t>(m_queueCurrent)];
        if (in.removal == Scenario::Removal::AfterCommand && in.removeAfter == command)
            m_queueCommandAnswered = true;
    }
    if (command == CmdPollPresence) {
        // Only an answer the tool can take for an empty adapter counts; a glitch tells it
        // nothing.
        if (answered && cleanStatus && !m_adapter.servoPresent() &&
            m_queueEmptyPolls < Scenario::EmptyPollsBeforeNextServo)
            ++m_queueEmptyPolls;
        return;
    }
    // The marker belongs to the adapter: checking it is not work on the servo.
    if (m_queueCurrent < 0 || command == CmdReadMarker || command == CmdWriteMarker)
        return;
    m_queueWorkedOn = true;
    m_queueLastWorkMs = std::max(m_queueLastWorkMs, doneAtMs);
}

void SimController::announce(std::unique_ptr<SimDevice> device) {
    if (!m_announcing) {
        // start() hasn't announced anything yet: it will announce whatever is plugged then.
        m_unannounced = std::move(device);
        return;
    }
    if (m_ioDepth == 0 && m_notices.empty()) {
        addDevice(std::move(device));
        return;
    }
    Notice notice;
    notice.added = std::move(device);
    m_notices.push_back(std::move(notice));
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, &SimController::flushNotices);
    }
}

void SimController::withdraw(SimDevice* device) {
    if (!m_announcing) {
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
    m_flushQueued = false;
    // One at a time: a listener's own exchanges may raise further notices, which queue behind.
    while (!m_notices.empty()) {
        Notice notice = std::move(m_notices.front());
        m_notices.pop_front();
        if (notice.added)
            addDevice(std::move(notice.added));
        else
            removeDevice(notice.removed);
    }
}

void SimController::record(bool toAdapter, const Report& report) {
    if (m_wire.size() >= WireLogLimit)
        m_wire.pop_front();
    m_wire.push_back(WireEntry{toAdapter, report});
}

bool SimController::deviceWrite(SimDevice& device, const std::uint8_t* report) {
    IoScope scope(m_ioDepth);
    // Events due after the requests so far take effect before this one arrives.
    fireDueEvents();
    if (!device.attached()) {
        device.setLastError("adapter unplugged");
        return false;
    }
    Report request;
    std::memcpy(request.data(), report, request.size());
    const SimAdapter::Outcome outcome = m_adapter.exchange(request);
    if (!outcome.delivered) {
        device.setLastError("write failed (simulated fault)");
        return false;
    }
    record(true, request);
    if (!outcome.problem.isEmpty())
        emit problem(outcome.problem);
    // Idle time counts from the reply: a 3 s erase is work, not a pause.
    qint64 doneAt = clockMs();
    if (outcome.reply) {
        const qint64 readyAt = std::max(clockMs(), m_busyUntilMs) + outcome.workMs + replyLatency();
        m_busyUntilMs = readyAt;
        doneAt = readyAt;
        if (device.m_inputs.size() >= InputQueueLimit)
            device.m_inputs.pop_front();
        device.m_inputs.push_back(SimDevice::Pending{*outcome.reply, readyAt});
    }
    noteQueueRequest(request[1], outcome.reply.has_value(),
                     outcome.reply && (*outcome.reply)[1] == 1 && (*outcome.reply)[2] == 0, doneAt);
    return true;
}

qint64 SimController::clockMs() const {
    return m_virtualTime ? m_virtualMs : m_realTime.elapsed();
}

void SimController::wait(qint64 ms) {
    if (ms <= 0)
        return;
    if (m_virtualTime)
        m_virtualMs += ms;
    else
        QThread::msleep(static_cast<unsigned long>(ms));
}

qint64 SimController::replyLatency() {
    qint64 latency = m_scenario.latencyMs;
    if (m_scenario.latencyJitterMs > 0)
        latency += m_jitter.bounded(m_scenario.latencyJitterMs + 1);
    return latency;
}

bool SimController::deviceRead(SimDevice& device, std::uint8_t* report,
                               std::chrono::milliseconds timeout) {
    IoScope scope(m_ioDepth);
    if (!device.attached()) {
        device.setLastError("adapter unplugged");
        return false;
    }
    // Nothing will ever come: a real read would wait out its timeout here; the simulator says
    // so at once.
    if (device.m_inputs.empty()) {
        device.setLastError("no input report within the timeout");
        return false;
    }
    const qint64 due = device.m_inputs.front().readyAtMs - clockMs();
    if (due > timeout.count()) {
        // Still under way when the read gives up: it stays queued and comes in late.
        wait(timeout.count());
        device.setLastError("no input report within " + std::to_string(timeout.count()) + " ms");
        return false;
    }
    wait(due);
    const Report reply = device.m_inputs.front().report;
    device.m_inputs.pop_front();
    std::memcpy(report, reply.data(), reply.size());
    record(false, reply);
    // The exchange is complete: events due after this many requests happen now.
    fireDueEvents();
    return true;
}

bool SimController::deviceReadWaiting(SimDevice& device, std::uint8_t* report) {
    IoScope scope(m_ioDepth);
    if (!device.attached() || device.m_inputs.empty() ||
        device.m_inputs.front().readyAtMs > clockMs())
        return false;
    const Report reply = device.m_inputs.front().report;
    device.m_inputs.pop_front();
    std::memcpy(report, reply.data(), reply.size());
    record(false, reply);
    return true;
}

} // namespace servoprog
