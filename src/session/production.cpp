#include "production.h"

#include "simcontroller.h"

namespace servoprog {

/// The session as the engine sees it: today's ServoSession, its texts in UTF-8.
class ProductionLane::Session : public LaneSession {
public:
    explicit Session(ServoSession& session) : m_session(session) {}

    const LinkState& state() const override { return m_session.state(); }
    const std::optional<ServoParams>& servoBlock() const override { return m_session.servoBlock(); }
    std::string servoFirmware() const override { return m_session.servoFirmware().toStdString(); }
    const CoreSettings& settings() const override { return m_session.settings(); }
    void takeDeviceNotices() override { m_session.takeDeviceNotices(); }
    void pollPresence() override { m_session.pollPresence(); }
    void keepPolling() override { m_session.resumePoll(); }
    UpdateResult updateFirmware(UpdateQuestions& questions) override {
        // Asked only while this lane's update runs: no one else answers for a lane's session.
        m_session.setQuestions(&questions);
        const UpdateResult result = m_session.updateFirmware();
        m_session.setQuestions(nullptr);
        return result;
    }
    WriteResult writeParameters(const ServoSettings& settings, bool verify) override {
        m_session.setVerify(verify);
        return m_session.writeParameters(settings);
    }
    std::optional<Settled> settled() const override {
        const auto* sim = qobject_cast<const SimController*>(m_session.controller());
        if (!sim || !sim->scenarioPlayedOut())
            return std::nullopt;
        Settled settled;
        settled.adapterIn = sim->adapterPlugged();
        settled.servoIn = settled.adapterIn && sim->adapter().servoPresent();
        return settled;
    }

private:
    ServoSession& m_session;
};

/// The engine's news as the lane's signals; its calls to come on this thread's event loop.
class ProductionLane::Events : public LaneEvents {
public:
    explicit Events(ProductionLane& lane) : m_lane(lane) {}

    void stepChanged(LaneStep step, const std::string& text) override {
        emit m_lane.stepChanged(step, QString::fromStdString(text));
    }
    void unitFinished(const UnitRecord& record) override { emit m_lane.unitFinished(record); }
    void lookAgainSoon() override {
        QMetaObject::invokeMethod(
            &m_lane, [lane = &m_lane] { lane->m_engine->stateChanged(); }, Qt::QueuedConnection);
    }
    void startRestartBound(std::chrono::milliseconds bound) override {
        m_lane.m_restartBound.start(bound);
    }
    void stopRestartBound() override { m_lane.m_restartBound.stop(); }

private:
    ProductionLane& m_lane;
};

ProductionLane::ProductionLane(ServoSession& session, ProductionJob job, QString adapter,
                               QObject* parent)
    : QObject(parent), m_session(std::make_unique<Session>(session)),
      m_events(std::make_unique<Events>(*this)),
      m_engine(std::make_unique<LaneEngine>(*m_session, *m_events, std::move(job),
                                            adapter.toStdString())) {
    qRegisterMetaType<UnitRecord>();
    qRegisterMetaType<LaneStep>();
    // Queued: a unit runs after the poll that found the servo has returned.
    connect(
        &session, &ServoSession::linkStateChanged, this, [this] { m_engine->stateChanged(); },
        Qt::QueuedConnection);
    // Told by every presence poll that got a clean answer, servo or none.
    connect(&session, &ServoSession::secondKindPageChanged, this,
            [this] { m_engine->presenceAnswered(); });
    connect(&session, &ServoSession::servoBlockChanged, this, [this] { m_engine->blockChanged(); });
    m_restartBound.setSingleShot(true);
    connect(&m_restartBound, &QTimer::timeout, this, [this] { m_engine->restartOverdue(); });
}

ProductionLane::~ProductionLane() = default;

void ProductionLane::start() {
    m_engine->start();
}

void ProductionLane::stop() {
    m_engine->stop();
}

} // namespace servoprog
