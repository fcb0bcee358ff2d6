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
#include <vector>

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
    /// clock moves on by it, otherwise it is slept.
    void passTime(std::chrono::milliseconds duration) { wait(duration.count()); }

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
};

} // namespace servoprog
