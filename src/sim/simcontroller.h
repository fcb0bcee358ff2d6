#pragma once

#include "hidcontroller.h"
#include "scenario.h"
#include "simadapter.h"
#include "toolsettings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace servoprog {

class SimDevice;

/// A HID controller whose only device is the simulated adapter. Stands in for the hidapi
/// backend with --simulate and in tests: announces the adapter once the event loop runs,
/// plays the scenario's events and lets a test plug and pull adapter and servo at will.
class SimController : public HidController {
    Q_OBJECT
public:
    using Report = SimAdapter::Report;

    /// One report on the wire, as the adapter saw it.
    struct WireEntry {
        bool toAdapter = true; // a request; false: a reply the tool read
        Report report{};
    };
    /// The wire log keeps the newest entries only, so a long --simulate session stays small.
    static constexpr std::size_t WireLogLimit = 4096;
    /// Input reports the driver buffers before it drops the oldest.
    static constexpr std::size_t InputQueueLimit = 32;

    explicit SimController(const Scenario& scenario = Scenario(),
                           const ToolSettings& settings = ToolSettings(),
                           QObject* parent = nullptr);
    ~SimController() override;

    /// Announces the adapter, when the scenario has one plugged in, once the event loop runs,
    /// and starts the clock of the scenario's timed events. Only the first call counts.
    void start() override;

    /// Plug notices raised inside an exchange, and timed scenario events that are due.
    void takePendingNotices() override;

    SimAdapter& adapter() { return m_adapter; }
    const SimAdapter& adapter() const { return m_adapter; }
    const Scenario& scenario() const { return m_scenario; }

    bool adapterPlugged() const { return m_plugged; }
    /// Plugs the adapter in: a fresh device is announced through arrival().
    void plugAdapter();
    /// Pulls the adapter: its device fails every exchange at once, and deviceUnplug() follows.
    void unplugAdapter();
    void insertServo();
    void removeServo();
    /// The device standing for the plugged adapter (possibly not yet announced); null while
    /// the adapter is out.
    HidDevice* device() const;

    QString productName() const { return m_scenario.product; }
    void setProductName(const QString& name) { m_scenario.product = name; }
    /// What the adapter's device says it is: its path and USB serial number.
    QString devicePath() const { return m_scenario.devicePath; }
    QString serialNumber() const { return m_scenario.serial; }

    /// A servo of the scenario's queue as it went, times on clockMs() (-1: not yet).
    struct QueuedServoState {
        qint64 insertedAtMs = -1;
        qint64 removedAtMs = -1;
        /// Its memory as it went in, and once it is out, as it came out; while it is in, the
        /// adapter's servoMemory() is the live one.
        Scenario::Block memory{};
    };
    /// One entry per servo of the queue, in its order; empty when the scenario has none.
    const std::vector<QueuedServoState>& queue() const { return m_queue; }
    /// The index in queue() of the servo in the adapter; -1 when none of them is.
    int queuedServoIn() const { return m_queueCurrent; }

    /// Whether nothing the scenario holds is still to come: every event has fired, and no
    /// servo of the queue is still in or still to go in. Only a test's own plugging can change
    /// the adapter then.
    bool scenarioPlayedOut() const;

    const std::deque<WireEntry>& wireLog() const { return m_wire; }
    void clearWireLog() { m_wire.clear(); }

    /// Replies take their time on this controller's clock: a reply is due its latency (and,
    /// for an erase, the boot loader's erase time) after its request, a read waits for it up
    /// to its timeout, and one that comes later is left for the next request to find, as a
    /// late answer. The clock is real time, or with virtual time one that moves only by the
    /// waits, at once: a test sees a 3 s erase without spending 3 s. Chosen before the first
    /// exchange.
    void setVirtualTime(bool on) { m_virtualTime = on; }
    /// Milliseconds on the clock; with virtual time, the sum of the waits so far.
    qint64 clockMs() const;
    /// Time passing between two requests (a question on the screen): with virtual time the
    /// clock moves on by it, otherwise it is slept. Servos of the queue due meanwhile go in or
    /// come out.
    void passTime(std::chrono::milliseconds duration);

signals:
    /// Something the simulation could not do that the user should hear of.
    void problem(const QString& text);

private:
    friend class SimDevice;
    bool deviceWrite(SimDevice& device, const std::uint8_t* report);
    bool deviceRead(SimDevice& device, std::uint8_t* report, std::chrono::milliseconds timeout);
    bool deviceReadWaiting(SimDevice& device, std::uint8_t* report);
    /// Waits on the clock: sleeps, or with virtual time moves the clock on.
    void wait(qint64 ms);
    /// The latency of the next reply, its jitter drawn.
    qint64 replyLatency();

    void perform(SimAction action);
    /// A timed scenario event, at most once.
    void fireEvent(std::size_t index);
    void fireDueEvents();
    /// Puts in and takes out the queue's servos that are due by now; with real time, sets
    /// the timer for the next one.
    void advanceQueue();
    void insertQueued(std::size_t index, qint64 now);
    void removeQueued(qint64 now);
    /// When the queue's next step is due on the clock; none when no time brings it.
    std::optional<qint64> queueDeadline() const;
    bool queueRemovalDue(qint64 now) const;
    void armQueueTimer();
    /// What a request the adapter took means to the queue's removal rules; cleanStatus: its
    /// reply carries status 1 and no error.
    void noteQueueRequest(std::uint8_t command, bool answered, bool cleanStatus, qint64 doneAtMs);
    void announce(std::unique_ptr<SimDevice> device);
    void withdraw(SimDevice* device);
    void flushNotices();
    void record(bool toAdapter, const Report& report);

    /// An arrival or removal waiting to be told to the controller's listeners.
    struct Notice {
        std::unique_ptr<SimDevice> added;
        SimDevice* removed = nullptr;
    };

    Scenario m_scenario;
    SimAdapter m_adapter;
    bool m_plugged = false;
    bool m_started = false;
    bool m_announcing = false;
    /// Nesting depth of device I/O: notices raised inside it wait for the event loop, since
    /// listeners would otherwise run (and could free the device) in the middle of a read.
    int m_ioDepth = 0;
    SimDevice* m_device = nullptr;
    std::unique_ptr<SimDevice> m_unannounced;
    std::deque<Notice> m_notices;
    bool m_flushQueued = false;
    std::vector<bool> m_eventFired;
    /// Runs from the moment the timed events were scheduled.
    QElapsedTimer m_clock;
    std::deque<WireEntry> m_wire;
    QElapsedTimer m_realTime;
    bool m_virtualTime = false;
    qint64 m_virtualMs = 0;
    /// The adapter answers one request at a time: a reply is not due before the previous one.
    qint64 m_busyUntilMs = 0;
    /// Fixed seed: the jitter of a simulated session replays the same way.
    QRandomGenerator m_jitter{0x1A7E5C3u};

    std::vector<QueuedServoState> m_queue;
    int m_queueCurrent = -1;
    std::size_t m_queueNext = 0;
    /// From start-up on: before it nothing goes in or out.
    bool m_queueRunning = false;
    /// Start-up, or when the last servo came out: what the next one's insert_ms counts from.
    qint64 m_queueSinceMs = 0;
    qint64 m_queueRequestsAtInsert = 0;
    /// The tool has done more than poll the servo in the adapter, last until this moment.
    bool m_queueWorkedOn = false;
    qint64 m_queueLastWorkMs = 0;
    /// The servo in has had a request answered that carries its removal command.
    bool m_queueCommandAnswered = false;
    /// Presence requests the adapter has answered while empty since the last removal.
    int m_queueEmptyPolls = 0;
    QTimer* m_queueTimer = nullptr;
};

} // namespace servoprog
