#include "productionrun.h"

#include "hiddevice.h"
#include "scenario.h"

namespace servoprog {

std::vector<ProductionRun::Adapter> simulatedRunAdapters(const DeviceOptions& devices,
                                                         const QStringList& scenarios) {
    // Every simulated adapter of every file: a file may list several. A file that can't be
    // read stays a path, so the run's start names it and why.
    std::vector<DeviceOptions> lanes;
    for (const QString& path : scenarios) {
        std::string error;
        const std::optional<std::vector<Scenario>> all =
            path.isEmpty() ? std::nullopt : Scenario::loadAll(path.toStdString(), &error);
        DeviceOptions lane;
        lane.simulate = true;
        lane.settingsPath = devices.settingsPath;
        if (!all) {
            lane.scenarioPath = path;
            lanes.push_back(lane);
            continue;
        }
        for (const Scenario& scenario : *all) {
            lane.scenario = scenario;
            lanes.push_back(lane);
        }
    }
    std::vector<ProductionRun::Adapter> adapters;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        ProductionRun::Adapter adapter;
        adapter.devices = lanes[i];
        // The window's own session keeps writing FILE; each lane has a trace of its own.
        if (!devices.tracePath.isEmpty())
            adapter.devices.tracePath = devices.tracePath + QStringLiteral(".%1").arg(i + 1);
        adapter.name = lanes.size() == 1 ? QStringLiteral("simulator")
                                         : QStringLiteral("simulator:%1").arg(i + 1);
        adapters.push_back(adapter);
    }
    return adapters;
}

std::vector<ProductionRun::Adapter> pluggedRunAdapters(const DeviceOptions& devices,
                                                       const std::vector<PluggedAdapter>& plugged) {
    std::vector<ProductionRun::Adapter> adapters;
    for (std::size_t i = 0; i < plugged.size(); ++i) {
        ProductionRun::Adapter adapter;
        adapter.devices.settingsPath = devices.settingsPath;
        if (!devices.tracePath.isEmpty())
            adapter.devices.tracePath = devices.tracePath + QStringLiteral(".%1").arg(i + 1);
        adapter.path = plugged[i].path;
        adapter.name =
            plugged[i].serialNumber.isEmpty() ? plugged[i].path : plugged[i].serialNumber;
        adapters.push_back(adapter);
    }
    return adapters;
}

ProductionRun::ProductionRun(ProductionJob job, std::vector<Adapter> adapters, QObject* parent)
    : QObject(parent), m_job(std::move(job)), m_adapters(std::move(adapters)) {}

ProductionRun::~ProductionRun() {
    // The threads end with their sessions; nothing from them may reach this object after.
    for (Lane& lane : m_lanes)
        if (lane.lane)
            disconnect(lane.lane, nullptr, this, nullptr);
    m_lanes.clear();
}

bool ProductionRun::setRecord(const QString& path, QString* error, QString* notice) {
    return m_record.open(path, error, notice);
}

bool ProductionRun::setRecordOutput(std::function<bool(const QByteArray&)> write,
                                    const QString& name, QString* error) {
    return m_record.openOutput(std::move(write), name, error);
}

ServoSession* ProductionRun::session(int lane) const {
    if (lane < 0 || lane >= laneCount())
        return nullptr;
    return m_lanes[static_cast<std::size_t>(lane)].thread->session();
}

std::uint64_t ProductionRun::requestsSent() const {
    std::uint64_t total = 0;
    for (const Lane& lane : m_lanes)
        total += lane.thread->session()->exchange().requestsSent();
    return total;
}

std::uint64_t ProductionRun::pollsSent() const {
    std::uint64_t total = 0;
    for (const Lane& lane : m_lanes)
        total += lane.thread->session()->pollsSent();
    return total;
}

std::chrono::milliseconds ProductionRun::paused() const {
    std::chrono::milliseconds total{0};
    for (const Lane& lane : m_lanes)
        total += lane.thread->session()->exchange().paused();
    return total;
}

bool ProductionRun::start(QString* error) {
    if (m_running)
        return true;
    m_lanes.clear();
    m_summary = ProductionSummary();
    m_recordFailed = false;
    m_summary.count = m_count;
    // One allowance for all lanes: the count is of units started on all adapters together.
    const auto allowance = std::make_shared<UnitAllowance>(m_count);
    for (std::size_t i = 0; i < m_adapters.size(); ++i) {
        const Adapter adapter = m_adapters[i];
        const ProductionJob job = m_job;
        const std::chrono::milliseconds poll = m_pollInterval;
        const bool endWhenPlayedOut = m_endWhenPlayedOut;
        Lane lane;
        lane.thread = std::make_unique<SessionThread>([adapter, job, poll, endWhenPlayedOut] {
            SessionThread::Parts parts;
            parts.devices = DeviceSetup::create(adapter.devices, &parts.error);
            if (!parts.devices)
                return parts;
            if (!adapter.path.isEmpty())
                parts.devices->controller()->setCheckOutFilter(
                    [path = adapter.path.toStdString()](const HidDevice* device) {
                        return device->path() == path;
                    });
            ServoSession::Options options;
            options.pollInterval = poll;
            // A unit whose backup can't be kept fails; the run never writes without one.
            options.goOnWithoutBackup = false;
            options.backupDirectory = parts.devices->backupDirectory();
            parts.session = std::make_unique<ServoSession>(parts.devices->controller(),
                                                           parts.devices->settings(), options);
            auto lane = std::make_unique<ProductionLane>(*parts.session, job, adapter.name);
            lane->setEndWhenScenarioPlayedOut(endWhenPlayedOut);
            parts.companions.push_back(std::move(lane));
            return parts;
        });
        if (!lane.thread->session()) {
            *error = lane.thread->error();
            m_lanes.clear();
            return false;
        }
        // Made on the I/O thread as the session's one companion.
        lane.lane = static_cast<ProductionLane*>(lane.thread->companions().front().get());
        // Before its start, which is queued to its thread below.
        lane.lane->setAllowance(allowance);
        m_lanes.push_back(std::move(lane));
    }
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        const int index = static_cast<int>(i);
        Lane& lane = m_lanes[i];
        ServoSession* session = lane.thread->session();
        connect(
            lane.lane, &ProductionLane::unitFinished, this,
            [this, index, unitLane = lane.lane](const UnitRecord& record) {
                recordUnit(unitLane, index, record);
            },
            Qt::DirectConnection);
        connect(lane.lane, &ProductionLane::stepChanged, this,
                [this, index](LaneStep step, const QString& text) { onStep(index, step, text); });
        connect(session, &ServoSession::statusLine, this,
                [this, index](const QString& text, ServoSession::LineKind kind) {
                    emit laneLine(index, text, kind);
                });
    }
    m_running = true;
    m_clock.start();
    for (Lane& lane : m_lanes) {
        QMetaObject::invokeMethod(lane.thread->session(), &ServoSession::start);
        QMetaObject::invokeMethod(lane.lane, &ProductionLane::start);
    }
    return true;
}

void ProductionRun::stop() {
    for (Lane& lane : m_lanes)
        QMetaObject::invokeMethod(lane.lane, &ProductionLane::stop);
}

void ProductionRun::recordUnit(ProductionLane* unitLane, int lane, const UnitRecord& record) {
    QString error;
    QString notice;
    const bool recorded = m_record.append(record, &error, &notice);
    const QString message = recorded ? QString() : error;
    QMetaObject::invokeMethod(
        this,
        [this, lane, record, recorded, message, notice] {
            if (!notice.isEmpty())
                emit problem(notice);
            onUnit(lane, record, recorded, message);
        },
        Qt::QueuedConnection);
    // A lane whose unit went unrecorded takes no further servo: stopped here, on its own
    // thread, before it looks for the next one. Its stop reaches this object after the unit
    // does, so the run never ends before its last unit is counted.
    if (!recorded)
        unitLane->stop();
}

void ProductionRun::onUnit(int lane, const UnitRecord& record, bool recorded,
                           const QString& message) {
    m_summary.add(record);
    m_summary.elapsed = std::chrono::milliseconds(m_clock.elapsed());
    if (!recorded) {
        // Servos the run can't record are servos without proof: the run ends here.
        const bool first = !m_recordFailed;
        m_recordFailed = true;
        // The unit's line comes last and whole, so it can be copied into the record later.
        const QString stopping =
            first ? tr(" The run takes no further servo; the units under way finish first.")
                  : QString();
        emit problem(tr("%1.%2 This unit is not in the record: %3")
                         .arg(message, stopping, QString::fromStdString(record.csvLine())));
        stop();
    }
    emit unitFinished(lane, record);
    if (m_count > 0 && m_summary.units >= m_count)
        stop();
}

void ProductionRun::onStep(int lane, LaneStep step, const QString& text) {
    emit laneStep(lane, step, text);
    Lane& l = m_lanes[static_cast<std::size_t>(lane)];
    l.stopped = step == LaneStep::Stopped;
    if (!m_running || !l.stopped)
        return;
    for (const Lane& other : m_lanes)
        if (!other.stopped)
            return;
    m_running = false;
    m_summary.elapsed = std::chrono::milliseconds(m_clock.elapsed());
    emit finished();
}

} // namespace servoprog
