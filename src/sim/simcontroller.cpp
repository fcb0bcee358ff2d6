#include "simcontroller.h"

#include "simdevice.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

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
      m_eventFired(scenario.events.size(), false) {
    m_realTime.start();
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

HidDevice* SimController::device() const {
    return m_device;
}

void SimController::plugAdapter() {
    perform(SimAction::InsertAdapter);
}

void SimController::unplugAdapter() {
    perform(SimAction::RemoveAdapter);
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
        break;
    }
    case SimAction::InsertAdapter: {
        if (m_plugged)
            return;
        m_plugged = true;
        auto fresh = std::make_unique<SimDevice>(this);
        m_device = fresh.get();
        announce(std::move(fresh));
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
        device.setLastError(QStringLiteral("adapter unplugged"));
        return false;
    }
    Report request;
    std::memcpy(request.data(), report, request.size());
    const SimAdapter::Outcome outcome = m_adapter.exchange(request);
    if (!outcome.delivered) {
        device.setLastError(QStringLiteral("write failed (simulated fault)"));
        return false;
    }
    record(true, request);
    if (!outcome.problem.isEmpty())
        emit problem(outcome.problem);
    if (outcome.reply) {
        const qint64 readyAt = std::max(clockMs(), m_busyUntilMs) + outcome.workMs + replyLatency();
        m_busyUntilMs = readyAt;
        if (device.m_inputs.size() >= InputQueueLimit)
            device.m_inputs.pop_front();
        device.m_inputs.push_back(SimDevice::Pending{*outcome.reply, readyAt});
    }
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
        device.setLastError(QStringLiteral("adapter unplugged"));
        return false;
    }
    // Nothing will ever come: a real read would wait out its timeout here; the simulator says
    // so at once.
    if (device.m_inputs.empty()) {
        device.setLastError(QStringLiteral("no input report within the timeout"));
        return false;
    }
    const qint64 due = device.m_inputs.front().readyAtMs - clockMs();
    if (due > timeout.count()) {
        // Still under way when the read gives up: it stays queued and comes in late.
        wait(timeout.count());
        device.setLastError(QStringLiteral("no input report within %1 ms").arg(timeout.count()));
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
