#include "simengine.h"

#include "commands.h"

#include <algorithm>

namespace servoprog {

namespace {

/// Fixed seed: the jitter of a simulated session replays the same way.
constexpr std::uint32_t JitterSeed = 0x1A7E5C3u;

} // namespace

SimEngine::SimEngine(const Scenario& scenario, const CoreSettings& settings, Options options)
    : m_scenario(scenario), m_adapter(scenario, settings, std::move(options.challengeRandom),
                                      std::move(options.imageSaver)),
      m_jitter(options.jitterRandom ? std::move(options.jitterRandom) : seededRandom(JitterSeed)),
      m_plugged(scenario.adapterPresent), m_eventFired(scenario.events.size(), false) {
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
}

void SimEngine::setHost(Host& host) {
    m_host = &host;
    if (m_plugged && !m_link) {
        m_link = m_host->newLink();
        m_host->adapterPlugged(m_link);
    }
}

void SimEngine::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_scenario.servos) {
        const std::int64_t now = clockMs();
        m_queueRunning = true;
        m_queueSinceMs = now;
        if (m_queueCurrent >= 0) {
            m_queue[static_cast<std::size_t>(m_queueCurrent)].insertedAtMs = now;
            m_queueLastWorkMs = now;
            m_queueRequestsAtInsert = m_adapter.requestCount();
        }
    }
}

void SimEngine::fireEvent(std::size_t index) {
    // A timer and a busy caller may both get to it: once is all.
    if (m_eventFired[index])
        return;
    m_eventFired[index] = true;
    perform(m_scenario.events[index].action);
}

void SimEngine::fireTimedEvents(std::int64_t sinceStartMs) {
    for (std::size_t i = 0; i < m_scenario.events.size(); ++i) {
        const ScenarioEvent& event = m_scenario.events[i];
        if (event.afterMs && *event.afterMs <= sinceStartMs)
            fireEvent(i);
    }
}

bool SimEngine::scenarioPlayedOut() const {
    for (bool fired : m_eventFired)
        if (!fired)
            return false;
    // A servo of the queue that is in comes out by its rule, sooner or later.
    return !m_scenario.servos || (m_queueCurrent < 0 && m_queueNext >= m_scenario.servos->size());
}

void SimEngine::passTime(std::chrono::milliseconds duration) {
    m_clock->waitMs(duration.count());
    advanceQueue();
}

void SimEngine::perform(SimAction action) {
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
        SimLink* gone = m_link;
        m_link = nullptr;
        if (gone) {
            gone->attached = false;
            gone->inputs.clear();
            if (m_host)
                m_host->adapterPulled(gone);
        }
        // Nobody waits on a tool that can't reach the servo: idle time stops.
        queueChanged();
        break;
    }
    case SimAction::InsertAdapter: {
        if (m_plugged)
            return;
        m_plugged = true;
        // The tool gets the same time to resume its work on the servo as it had at its last
        // request.
        m_queueLastWorkMs = std::max(m_queueLastWorkMs, clockMs());
        if (m_host) {
            m_link = m_host->newLink();
            m_host->adapterPlugged(m_link);
        }
        queueChanged();
        break;
    }
    }
}

void SimEngine::fireDueEvents() {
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

void SimEngine::advanceQueue() {
    if (!m_queueRunning)
        return;
    const std::int64_t now = clockMs();
    // A removal and the next insertion never happen together: the next servo waits for the
    // adapter to be seen empty, so each step ends the loop or makes the next one wait.
    for (;;) {
        if (m_queueCurrent >= 0) {
            if (!queueRemovalDue(now))
                break;
            removeQueued(now);
        } else {
            const std::optional<std::int64_t> due = queueDeadline();
            if (!due || *due > now)
                break;
            insertQueued(m_queueNext, now);
        }
    }
    queueChanged();
}

void SimEngine::insertQueued(std::size_t index, std::int64_t now) {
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

void SimEngine::removeQueued(std::int64_t now) {
    QueuedServoState& state = m_queue[static_cast<std::size_t>(m_queueCurrent)];
    state.memory = m_adapter.servoMemory();
    state.removedAtMs = now;
    m_queueCurrent = -1;
    m_queueSinceMs = now;
    m_queueEmptyPolls = 0;
    perform(SimAction::RemoveServo);
}

std::optional<std::int64_t> SimEngine::queueDeadline() const {
    if (!m_queueRunning)
        return std::nullopt;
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

bool SimEngine::queueRemovalDue(std::int64_t now) const {
    const Scenario::QueuedServo& servo =
        (*m_scenario.servos)[static_cast<std::size_t>(m_queueCurrent)];
    if (servo.removal == Scenario::Removal::AfterReports)
        return m_adapter.requestCount() - m_queueRequestsAtInsert >= servo.removeAfter;
    if (servo.removal == Scenario::Removal::AfterCommand)
        return m_queueCommandAnswered;
    const std::optional<std::int64_t> due = queueDeadline();
    return due && *due <= now;
}

void SimEngine::queueChanged() {
    if (m_host && m_queueRunning)
        m_host->queueChanged();
}

void SimEngine::noteQueueRequest(std::uint8_t command, bool answered, bool cleanStatus,
                                 std::int64_t doneAtMs) {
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

void SimEngine::record(bool toAdapter, const Report& report) {
    if (m_wire.size() >= WireLogLimit)
        m_wire.pop_front();
    m_wire.push_back(WireEntry{toAdapter, report});
}

std::int64_t SimEngine::replyLatency() {
    std::int64_t latency = m_scenario.latencyMs;
    if (m_scenario.latencyJitterMs > 0)
        latency +=
            randomBelow(m_jitter, static_cast<std::uint32_t>(m_scenario.latencyJitterMs) + 1);
    return latency;
}

bool SimEngine::write(SimLink& link, const Report& request, std::string* error) {
    // Events due after the requests so far take effect before this one arrives.
    fireDueEvents();
    if (!link.attached) {
        *error = "adapter unplugged";
        return false;
    }
    const SimAdapter::Outcome outcome = m_adapter.exchange(request);
    if (!outcome.delivered) {
        *error = "write failed (simulated fault)";
        return false;
    }
    record(true, request);
    if (!outcome.problem.empty() && m_host)
        m_host->reportProblem(outcome.problem);
    // Idle time counts from the reply: a 3 s erase is work, not a pause.
    std::int64_t doneAt = clockMs();
    if (outcome.reply) {
        const std::int64_t readyAt =
            std::max(clockMs(), m_busyUntilMs) + outcome.workMs + replyLatency();
        m_busyUntilMs = readyAt;
        doneAt = readyAt;
        if (link.inputs.size() >= InputQueueLimit)
            link.inputs.pop_front();
        link.inputs.push_back(SimLink::Pending{*outcome.reply, readyAt});
    }
    noteQueueRequest(request[1], outcome.reply.has_value(),
                     outcome.reply && (*outcome.reply)[ReplyStatus] == 1 &&
                         (*outcome.reply)[ReplyError] == 0,
                     doneAt);
    return true;
}

bool SimEngine::takeReply(SimLink& link, Report& reply) {
    reply = link.inputs.front().report;
    link.inputs.pop_front();
    record(false, reply);
    return true;
}

bool SimEngine::read(SimLink& link, Report& reply, std::chrono::milliseconds timeout,
                     std::string* error) {
    if (!link.attached) {
        *error = "adapter unplugged";
        return false;
    }
    // Nothing will ever come: a real read would wait out its timeout here; the simulator says
    // so at once.
    if (link.inputs.empty()) {
        *error = "no input report within the timeout";
        return false;
    }
    const std::int64_t due = link.inputs.front().readyAtMs - clockMs();
    if (due > timeout.count()) {
        // Still under way when the read gives up: it stays queued and comes in late.
        m_clock->waitMs(timeout.count());
        *error = "no input report within " + std::to_string(timeout.count()) + " ms";
        return false;
    }
    m_clock->waitMs(due);
    takeReply(link, reply);
    // The exchange is complete: events due after this many requests happen now.
    fireDueEvents();
    return true;
}

bool SimEngine::readWaiting(SimLink& link, Report& reply) {
    if (!link.attached || link.inputs.empty() || link.inputs.front().readyAtMs > clockMs())
        return false;
    return takeReply(link, reply);
}

} // namespace servoprog
