#pragma once

#include "devicesetup.h"
#include "production.h"
#include "recordfile.h"
#include "sessionthread.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace servoprog {

/// A production run over one or several adapters: one session and one lane per adapter, each
/// on an I/O thread of its own, so four adapters program four servos at once. It lives on the
/// caller's thread (the window's, or servoctl's), keeps the counts and the CSV record, and
/// ends when the lanes have stopped: asked to, or once the units asked for are done.
class ProductionRun : public QObject {
    Q_OBJECT
public:
    /// One adapter: the devices its session talks to (with an adapter path, the controller
    /// takes only that adapter) and its name in the record.
    struct Adapter {
        DeviceOptions devices;
        QString path;
        QString name;
    };

    ProductionRun(ProductionJob job, std::vector<Adapter> adapters, QObject* parent = nullptr);
    ~ProductionRun() override;

    /// Starts this many units in all, on all adapters together, and stops once they are done;
    /// 0: no limit. A lane takes a servo only while units are left.
    void setCount(int count) { m_count = count; }
    /// Appends one line per unit to path (a header first for a new file). False with the
    /// reason when the file can't be used; notice says what was repaired (a torn last line).
    bool setRecord(const QString& path, QString* error, QString* notice = nullptr);
    /// The record goes to write (standard output) instead, called on the lanes' threads one
    /// line at a time; name is how messages call it.
    bool setRecordOutput(std::function<bool(const QByteArray&)> write, const QString& name,
                         QString* error);
    /// Whether a unit's line could not be written. The run stopped then: the lane whose line
    /// it was took no further servo, the others finish the units under way.
    bool recordFailed() const { return m_recordFailed; }
    /// How often each lane asks for its servo. Between two polls the lane's thread sleeps: a
    /// run that waits for the operator costs next to nothing, and a servo put in is seen well
    /// before a hand has let go of it.
    static constexpr std::chrono::milliseconds DefaultPollInterval{50};
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    std::chrono::milliseconds pollInterval() const { return m_pollInterval; }
    /// On the simulator, each lane ends once its scenario has nothing more to bring (see
    /// ProductionLane::setEndWhenScenarioPlayedOut), so a run with no --count ends too.
    void setEndWhenScenarioPlayedOut(bool on) { m_endWhenPlayedOut = on; }

    /// Sets up every adapter's session and lane and starts them. False with the reason (the
    /// first adapter that can't be set up) when it can't; nothing runs then.
    bool start(QString* error);
    /// Every lane takes no further servo; units under way end first.
    void stop();

    int laneCount() const { return static_cast<int>(m_lanes.size()); }
    const ProductionSummary& summary() const { return m_summary; }
    bool running() const { return m_running; }
    /// A lane's session (on its own thread: only its thread-safe parts may be used here).
    ServoSession* session(int lane) const;
    /// Requests sent and pauses taken by all lanes so far: what their exchanges must take at
    /// the least.
    std::uint64_t requestsSent() const;
    std::chrono::milliseconds paused() const;
    /// Presence polls sent by all lanes so far (requestsSent() counts them too).
    std::uint64_t pollsSent() const;

signals:
    void laneStep(int lane, servoprog::LaneStep step, const QString& text);
    void unitFinished(int lane, const servoprog::UnitRecord& record);
    /// A lane's status-log line; kind as ServoSession::LineKind.
    void laneLine(int lane, const QString& text, servoprog::ServoSession::LineKind kind);
    /// Something the user must hear of: the record can't be written (the unit's line is in
    /// the text, so it isn't lost), or it was repaired.
    void problem(const QString& text);
    /// Every lane has stopped.
    void finished();

private:
    struct Lane {
        std::unique_ptr<SessionThread> thread;
        ProductionLane* lane = nullptr;
        bool stopped = false;
    };
    /// On the lane's thread, as its unit ends: the line is in the record (or the lane has
    /// stopped) before the lane can take another servo.
    void recordUnit(ProductionLane* unitLane, int lane, const UnitRecord& record);
    void onUnit(int lane, const UnitRecord& record, bool recorded, const QString& message);
    void onStep(int lane, LaneStep step, const QString& text);

    ProductionJob m_job;
    std::vector<Adapter> m_adapters;
    std::vector<Lane> m_lanes;
    ProductionRecord m_record;
    ProductionSummary m_summary;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_pollInterval{DefaultPollInterval};
    bool m_endWhenPlayedOut = false;
    int m_count = 0;
    bool m_running = false;
    bool m_recordFailed = false;
};

/// The adapters of a run on the simulator: one simulated adapter per scenario, each with a
/// trace of its own (FILE.1, FILE.2, ... next to the window's FILE) when the program traces.
std::vector<ProductionRun::Adapter> simulatedRunAdapters(const DeviceOptions& devices,
                                                         const QStringList& scenarios);
/// The adapters of a run on real hardware: one per adapter plugged in, named by its serial
/// number (its path when it has none), each session taking only its own adapter.
std::vector<ProductionRun::Adapter> pluggedRunAdapters(const DeviceOptions& devices,
                                                       const std::vector<PluggedAdapter>& plugged);

} // namespace servoprog
