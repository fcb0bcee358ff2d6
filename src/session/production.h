#pragma once

#include "productionlane.h"
#include "servosession.h"
#include "unitrecord.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace servoprog {

/// One adapter's part of a production run on the desktop: the core's LaneEngine (which
/// decides every step, unit and reason) driving a ServoSession. It lives with the session on
/// the session's thread: the session's signals tell the engine what happens, a QTimer runs
/// the bound of the wait for a restart, and the engine's steps and units leave as signals.
/// Every wait sleeps: on the session's poll (for a servo to go in or come out) or on the
/// controller's notices (for the adapter).
class ProductionLane : public QObject {
    Q_OBJECT
public:
    using Step = LaneStep;

    /// adapter names the lane in the record (the adapter's path or serial number).
    ProductionLane(ServoSession& session, ProductionJob job, QString adapter,
                   QObject* parent = nullptr);
    ~ProductionLane() override;

    static constexpr int SettledAbsencePolls = LaneEngine::SettledAbsencePolls;

    Step step() const { return m_engine->step(); }
    QString adapter() const { return QString::fromStdString(m_engine->adapter()); }

    /// The run's units, shared with its other lanes; none: no limit. Set before start().
    void setAllowance(std::shared_ptr<UnitAllowance> allowance) {
        m_engine->setAllowance(std::move(allowance));
    }
    /// See LaneEngine::setEndWhenScenarioPlayedOut. Set before start().
    void setEndWhenScenarioPlayedOut(bool on) { m_engine->setEndWhenScenarioPlayedOut(on); }

public slots:
    /// Begins taking servos; a servo already in the adapter is the first unit.
    void start();
    /// Takes no further servo; a unit under way ends first.
    void stop();

signals:
    void stepChanged(servoprog::LaneStep step, const QString& text);
    void unitFinished(const servoprog::UnitRecord& record);

private:
    class Session;
    class Events;

    std::unique_ptr<Session> m_session;
    std::unique_ptr<Events> m_events;
    QTimer m_restartBound;
    std::unique_ptr<LaneEngine> m_engine;
};

} // namespace servoprog

Q_DECLARE_METATYPE(servoprog::LaneStep)
Q_DECLARE_METATYPE(servoprog::UnitRecord)
