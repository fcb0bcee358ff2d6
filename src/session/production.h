#pragma once

#include "servoparams.h"
#include "servosession.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace servoprog {

/// What a production run puts onto every servo.
struct ProductionJob {
    /// The profile as a block: WRITE lays its settings over each servo's own block, so name
    /// and date stay the servo's.
    ServoParams profile{};
    /// The servo kind the profile is for (KindMain or KindSecond); a servo of another kind is
    /// a failed unit.
    int kind = KindMain;
    /// The firmware to put on every servo first; empty: the firmware stays.
    QString firmwarePath;
    /// Read every written block back and compare (on unless the user turns it off).
    bool verify = true;

    /// A *.svo file (read as a kind-3 profile unless kind says otherwise) or a JSON profile
    /// (its own kind). Nothing, with the reason, when the file can't be used.
    static std::optional<ProductionJob> fromProfile(const QString& path, QString* error);
};

/// One unit: one line of the record.
struct UnitRecord {
    QDateTime time; // UTC, when the unit was finished
    QString adapter;
    QString servoName;
    QString made;
    QString firmwareBefore;
    QString firmwareAfter;
    int kind = 0;
    bool passed = false;
    QString reason; // why it failed; empty when it passed
    /// From the servo's detection to its result: the unit's own time, without the waits for
    /// the operator before and after it.
    std::chrono::milliseconds duration{0};

    static QString csvHeader();
    QString csvLine() const;
    QJsonObject json() const;
};

/// Counts of a run and the time per unit.
struct ProductionSummary {
    int units = 0;
    int passed = 0;
    int failed = 0;
    /// The run's time from its start, waits for the operator included.
    std::chrono::milliseconds elapsed{0};
    /// The units' own times together (UnitRecord::duration).
    std::chrono::milliseconds unitTime{0};

    void add(const UnitRecord& record);
    /// A unit's own time on average: what a servo takes once it is in, not how long the
    /// operator took to put it in or take it out. Zero before the first unit.
    double secondsPerUnit() const;
    /// "20 units, 18 passed, 2 failed, 1.4 s per unit"
    QString text() const;
    QJsonObject json() const;
};

/// One adapter's part of a production run. It lives with the adapter's session on the
/// session's thread and drives it: for each servo the poll finds it identifies it, updates the
/// firmware when the job has one, writes the profile (the session keeps a backup first and
/// reads back when verify is on), tells the result, and waits for the servo to be removed
/// before it takes the next. A wrong kind, a failed step or a servo pulled out is a failed
/// unit; the lane goes on with the next servo. The adapter's removal pauses the lane; its
/// return resumes it. Every wait sleeps: on the session's poll (for a servo to go in or come
/// out) or on the controller's notices (for the adapter).
class ProductionLane : public QObject {
    Q_OBJECT
public:
    enum class Step {
        WaitingForAdapter,
        WaitingForServo,
        Updating,
        WaitingForRestart,
        Writing,
        WaitingForRemoval,
        Stopped
    };
    Q_ENUM(Step)

    /// adapter names the lane in the record (the adapter's path or serial number).
    ProductionLane(ServoSession& session, ProductionJob job, QString adapter,
                   QObject* parent = nullptr);
    ~ProductionLane() override;

    Step step() const { return m_step; }
    const QString& adapter() const { return m_adapter; }

    /// On the simulator: the lane ends by itself once its scenario has nothing more to bring
    /// (no servo will go in or come out, no adapter come back), instead of waiting for ever.
    /// Set before start().
    void setEndWhenScenarioPlayedOut(bool on) { m_endWhenPlayedOut = on; }

public slots:
    /// Begins taking servos; a servo already in the adapter is the first unit.
    void start();
    /// Takes no further servo; a unit under way ends first.
    void stop();

signals:
    void stepChanged(servoprog::ProductionLane::Step step, const QString& text);
    void unitFinished(const servoprog::UnitRecord& record);

private:
    class Questions;
    void onStateChanged();
    void beginUnit();
    void writeProfile();
    void finishUnit(bool passed, const QString& reason);
    /// Why a step failed when it was the servo or the adapter going: "servo taken out during
    /// STEP". Empty when the servo is still there (or it can't be told).
    QString takenOutDuring(const QString& step);
    /// Whether this lane's simulated adapter has played out holding what the lane waits on for
    /// ever: the adapter out, or in with or without a servo (never on hardware).
    bool settledAs(bool adapterIn, bool servoIn) const;
    void endPlayedOut();
    void setStep(Step step);
    QString firmwareLabel() const;
    QString madeLabel() const;
    QString lastProblem() const;

    ServoSession& m_session;
    ProductionJob m_job;
    QString m_adapter;
    std::unique_ptr<Questions> m_questions;
    Step m_step = Step::Stopped;
    bool m_stopping = false;
    bool m_hadAdapter = false;
    bool m_inUnit = false;
    bool m_endWhenPlayedOut = false;
    QString m_stoppedText;
    UnitRecord m_unit;
    QDateTime m_unitStart;
    QStringList m_unitLines;
};

} // namespace servoprog

Q_DECLARE_METATYPE(servoprog::UnitRecord)
