#pragma once

#include "hidcontroller.h"
#include "scenario.h"
#include "simadapter.h"
#include "simengine.h"
#include "toolsettings.h"

#include <QElapsedTimer>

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
/// What the adapter answers and when is SimEngine's; this puts it on Qt's event loop.
class SimController : public HidController, private SimEngine::Host {
    Q_OBJECT
public:
    using Report = SimAdapter::Report;
    using WireEntry = SimEngine::WireEntry;
    using QueuedServoState = SimEngine::QueuedServoState;
    static constexpr std::size_t WireLogLimit = SimEngine::WireLogLimit;
    static constexpr std::size_t InputQueueLimit = SimEngine::InputQueueLimit;

    explicit SimController(const Scenario& scenario = Scenario(),
                           const ToolSettings& settings = ToolSettings(),
                           QObject* parent = nullptr);
    ~SimController() override;

    /// Announces the adapter, when the scenario has one plugged in, once the event loop runs,
    /// and starts the clock of the scenario's timed events. Only the first call counts.
    void start() override;

    /// Plug notices raised inside an exchange, and timed scenario events that are due.
    void takePendingNotices() override;

    SimAdapter& adapter() { return m_engine.adapter(); }
    const SimAdapter& adapter() const { return m_engine.adapter(); }
    const Scenario& scenario() const { return m_engine.scenario(); }

    bool adapterPlugged() const { return m_engine.adapterPlugged(); }
    /// Plugs the adapter in: a fresh device is announced through arrival().
    void plugAdapter() { m_engine.plugAdapter(); }
    /// Pulls the adapter: its device fails every exchange at once, and deviceUnplug() follows.
    void unplugAdapter() { m_engine.unplugAdapter(); }
    void insertServo() { m_engine.insertServo(); }
    void removeServo() { m_engine.removeServo(); }
    /// The device standing for the plugged adapter (possibly not yet announced); null while
    /// the adapter is out.
    HidDevice* device() const;

    QString productName() const { return QString::fromStdString(scenario().product); }
    void setProductName(const QString& name) { m_engine.setProductName(name.toStdString()); }
    /// What the adapter's device says it is: its path and USB serial number.
    QString devicePath() const { return QString::fromStdString(scenario().devicePath); }
    QString serialNumber() const { return QString::fromStdString(scenario().serial); }

    /// One entry per servo of the queue, in its order; empty when the scenario has none.
    const std::vector<QueuedServoState>& queue() const { return m_engine.queue(); }
    /// The index in queue() of the servo in the adapter; -1 when none of them is.
    int queuedServoIn() const { return m_engine.queuedServoIn(); }

    /// Whether nothing the scenario holds is still to come: every event has fired, and no
    /// servo of the queue is still in or still to go in. Only a test's own plugging can change
    /// the adapter then.
    bool scenarioPlayedOut() const { return m_engine.scenarioPlayedOut(); }

    const std::deque<WireEntry>& wireLog() const { return m_engine.wireLog(); }
    void clearWireLog() { m_engine.clearWireLog(); }

    /// Replies take their time on this controller's clock: a reply is due its latency (and,
    /// for an erase, the boot loader's erase time) after its request, a read waits for it up
    /// to its timeout, and one that comes later is left for the next request to find, as a
    /// late answer. The clock is real time, or with virtual time one that moves only by the
    /// waits, at once: a test sees a 3 s erase without spending 3 s. Chosen before the first
    /// exchange.
    void setVirtualTime(bool on);
    /// Milliseconds on the clock; with virtual time, the sum of the waits so far.
    qint64 clockMs() const { return m_engine.clockMs(); }
    /// Time passing between two requests (a question on the screen): with virtual time the
    /// clock moves on by it, otherwise it is slept. Servos of the queue due meanwhile go in or
    /// come out.
    void passTime(std::chrono::milliseconds duration) { m_engine.passTime(duration); }

signals:
    /// Something the simulation could not do that the user should hear of.
    void problem(const QString& text);

private:
    friend class SimDevice;
    bool deviceWrite(SimDevice& device, const std::uint8_t* report);
    bool deviceRead(SimDevice& device, std::uint8_t* report, std::chrono::milliseconds timeout);
    bool deviceReadWaiting(SimDevice& device, std::uint8_t* report);

    // SimEngine::Host
    SimLink* newLink() override;
    void adapterPlugged(SimLink* link) override;
    void adapterPulled(SimLink* link) override;
    void reportProblem(const std::string& text) override;
    void queueChanged() override;

    void announce(std::unique_ptr<SimDevice> device);
    void withdraw(SimDevice* device);
    void flushNotices();

    /// Real time since the controller was made; sleeps for the waits.
    class RealClock : public SimClock {
    public:
        RealClock() { m_elapsed.start(); }
        std::int64_t nowMs() const override { return m_elapsed.elapsed(); }
        void waitMs(std::int64_t ms) override;

    private:
        QElapsedTimer m_elapsed;
    };

    /// An arrival or removal waiting to be told to the controller's listeners.
    struct Notice {
        std::unique_ptr<SimDevice> added;
        SimDevice* removed = nullptr;
    };

    RealClock m_realClock;
    VirtualClock m_virtualClock;
    bool m_virtualTime = false;
    SimEngine m_engine;
    bool m_started = false;
    bool m_announcing = false;
    /// Nesting depth of device I/O: notices raised inside it wait for the event loop, since
    /// listeners would otherwise run (and could free the device) in the middle of a read.
    int m_ioDepth = 0;
    SimDevice* m_device = nullptr;
    /// Made by newLink(), until adapterPlugged() announces it.
    std::unique_ptr<SimDevice> m_made;
    std::unique_ptr<SimDevice> m_unannounced;
    std::deque<Notice> m_notices;
    bool m_flushQueued = false;
    /// Runs from the moment the timed events were scheduled.
    QElapsedTimer m_clock;
    QTimer* m_queueTimer = nullptr;
};

} // namespace servoprog
