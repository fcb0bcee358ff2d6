#pragma once

#include "scenario.h"
#include "simadapter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

struct CoreSettings;

/// Where the simulation's time comes from, in milliseconds.
class SimClock {
public:
    virtual ~SimClock() = default;
    virtual std::int64_t nowMs() const = 0;
    /// Lets ms pass: sleeps, or on a virtual clock moves it on at once.
    virtual void waitMs(std::int64_t ms) = 0;
};

/// A clock that moves only by the waits, at once: a test sees a 3 s erase without spending
/// 3 s, and a page in a browser never blocks.
class VirtualClock : public SimClock {
public:
    std::int64_t nowMs() const override { return m_ms; }
    void waitMs(std::int64_t ms) override {
        if (ms > 0)
            m_ms += ms;
    }

private:
    std::int64_t m_ms = 0;
};

/// One USB connection to the simulated adapter: what the HID driver buffers for it. A new one
/// is made each time the adapter is plugged in; the adapter's own state lives in SimEngine,
/// so it survives an unplug.
struct SimLink {
    using Report = SimAdapter::Report;
    /// An input report and the moment, on the engine's clock, it reaches the host.
    struct Pending {
        Report report{};
        std::int64_t readyAtMs = 0;
    };
    /// False once the cable is pulled.
    bool attached = true;
    /// Input reports not yet read (a reply still under way included).
    std::deque<Pending> inputs;
};

/// The simulated bench behind one adapter: the adapter and its servo (SimAdapter), when each
/// reply is ready on the clock, the scenario's events and its queue of servos. It decides
/// every reply byte and every moment; a host (the Qt controller, a test, a browser page)
/// makes its links into devices, tells it when timed events are due and keeps a timer for
/// the queue.
class SimEngine {
public:
    using Report = SimAdapter::Report;

    /// What the engine needs from whoever runs it.
    class Host {
    public:
        virtual ~Host() = default;
        /// The adapter was plugged in: makes the device of a fresh connection and returns its
        /// link, which the engine writes replies into. adapterPlugged() follows.
        virtual SimLink* newLink() = 0;
        /// The device of link is to be announced (the engine knows it as the adapter's now).
        virtual void adapterPlugged(SimLink* link) = 0;
        /// The adapter was pulled: link is already detached; its device is to be withdrawn.
        virtual void adapterPulled(SimLink* link) = 0;
        /// Something the simulation could not do that the user should hear of.
        virtual void reportProblem(const std::string& text) = 0;
        /// When the queue's next step is due may have changed (see queueDeadline()).
        virtual void queueChanged() {}
    };

    /// One report on the wire, as the adapter saw it.
    struct WireEntry {
        bool toAdapter = true; // a request; false: a reply the tool read
        Report report{};
    };
    /// The wire log keeps the newest entries only, so a long session stays small.
    static constexpr std::size_t WireLogLimit = 4096;
    /// Input reports the driver buffers before it drops the oldest.
    static constexpr std::size_t InputQueueLimit = 32;

    /// A servo of the scenario's queue as it went, times on the clock (-1: not yet).
    struct QueuedServoState {
        std::int64_t insertedAtMs = -1;
        std::int64_t removedAtMs = -1;
        /// Its memory as it went in, and once it is out, as it came out; while it is in, the
        /// adapter's servoMemory() is the live one.
        Scenario::Block memory{};
    };

    struct Options {
        /// Draws the boot loader's challenges; none: a fixed seed.
        RandomSource challengeRandom;
        /// Draws the latency jitter; none: a fixed seed.
        RandomSource jitterRandom;
        /// Writes the flash image to flash_out.
        ImageSaver imageSaver;
    };

    SimEngine(const Scenario& scenario, const CoreSettings& settings, Options options = {});
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    /// Connects the host; an adapter plugged in from the start is handed to it at once.
    void setHost(Host& host);
    /// The clock replies are timed on; by default the engine's own virtual one. Chosen before
    /// the first exchange.
    void setClock(SimClock& clock) { m_clock = &clock; }
    std::int64_t clockMs() const { return m_clock->nowMs(); }

    /// Start-up, the moment the adapter (if present) is announced: the queue's clock starts.
    /// Call fireDueEvents() right after announcing.
    void start();
    bool started() const { return m_started; }

    // What the device of a link does. Each fails with the reason in error.
    bool write(SimLink& link, const Report& request, std::string* error);
    bool read(SimLink& link, Report& reply, std::chrono::milliseconds timeout, std::string* error);
    /// Takes a reply that is ready now, without waiting; false when none is.
    bool readWaiting(SimLink& link, Report& reply);

    /// Events counted in requests that are due, then the queue.
    void fireDueEvents();
    /// Events timed from start-up that are due sinceStartMs after it.
    void fireTimedEvents(std::int64_t sinceStartMs);
    /// A scenario event, at most once.
    void fireEvent(std::size_t index);
    /// Puts in and takes out the queue's servos that are due by now.
    void advanceQueue();
    /// When the queue's next step is due on the clock; none when no time brings it (or the
    /// queue hasn't started).
    std::optional<std::int64_t> queueDeadline() const;
    /// Time passing between two requests (a question on the screen): the clock waits, and
    /// servos of the queue due meanwhile go in or come out.
    void passTime(std::chrono::milliseconds duration);

    SimAdapter& adapter() { return m_adapter; }
    const SimAdapter& adapter() const { return m_adapter; }
    const Scenario& scenario() const { return m_scenario; }
    void setProductName(const std::string& name) { m_scenario.product = name; }

    bool adapterPlugged() const { return m_plugged; }
    void plugAdapter() { perform(SimAction::InsertAdapter); }
    void unplugAdapter() { perform(SimAction::RemoveAdapter); }
    void insertServo() { perform(SimAction::InsertServo); }
    void removeServo() { perform(SimAction::RemoveServo); }
    void perform(SimAction action);

    const std::vector<SimEngine::QueuedServoState>& queue() const { return m_queue; }
    /// The index in queue() of the servo in the adapter; -1 when none of them is.
    int queuedServoIn() const { return m_queueCurrent; }
    /// Whether nothing the scenario holds is still to come: every event has fired, and no
    /// servo of the queue is still in or still to go in.
    bool scenarioPlayedOut() const;

    const std::deque<WireEntry>& wireLog() const { return m_wire; }
    void clearWireLog() { m_wire.clear(); }

private:
    /// The latency of the next reply, its jitter drawn.
    std::int64_t replyLatency();
    void insertQueued(std::size_t index, std::int64_t now);
    void removeQueued(std::int64_t now);
    bool queueRemovalDue(std::int64_t now) const;
    /// What a request the adapter took means to the queue's removal rules; cleanStatus: its
    /// reply carries status 1 and no error.
    void noteQueueRequest(std::uint8_t command, bool answered, bool cleanStatus,
                          std::int64_t doneAtMs);
    void record(bool toAdapter, const Report& report);
    void queueChanged();
    bool takeReply(SimLink& link, Report& reply);

    Scenario m_scenario;
    SimAdapter m_adapter;
    Host* m_host = nullptr;
    VirtualClock m_ownClock;
    SimClock* m_clock = &m_ownClock;
    RandomSource m_jitter;
    bool m_plugged = false;
    bool m_started = false;
    SimLink* m_link = nullptr;
    std::vector<bool> m_eventFired;
    std::deque<WireEntry> m_wire;
    /// The adapter answers one request at a time: a reply is not due before the previous one.
    std::int64_t m_busyUntilMs = 0;

    std::vector<SimEngine::QueuedServoState> m_queue;
    int m_queueCurrent = -1;
    std::size_t m_queueNext = 0;
    /// From start-up on: before it nothing goes in or out.
    bool m_queueRunning = false;
    /// Start-up, or when the last servo came out: what the next one's insert_ms counts from.
    std::int64_t m_queueSinceMs = 0;
    std::int64_t m_queueRequestsAtInsert = 0;
    /// The tool has done more than poll the servo in the adapter, last until this moment.
    bool m_queueWorkedOn = false;
    std::int64_t m_queueLastWorkMs = 0;
    /// The servo in has had a request answered that carries its removal command.
    bool m_queueCommandAnswered = false;
    /// Presence requests the adapter has answered while empty since the last removal.
    int m_queueEmptyPolls = 0;
};

} // namespace servoprog
