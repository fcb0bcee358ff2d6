#pragma once

#include "servoparams.h"
#include "servosession.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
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
    /// Puts the firmware at path on every servo, once it has passed the same pre-flight every
    /// update makes: a file every update would refuse costs no servo. False with the reason
    /// when it fails; the job is unchanged then.
    bool setFirmware(const QString& path, const ToolSettings& settings, QString* error);
};

/// How a unit ended: passed, or what failed it. The record's reason says it in words.
enum class UnitOutcome {
    Passed,
    /// The servo's block (its name and date) could not be read, before or after its update.
    IdentityUnread,
    /// The servo is of another kind than the profile is for.
    WrongKind,
    UpdateFailed,
    /// No backup of the servo could be kept; nothing was written.
    BackupRefused,
    /// The servo did not come back within the bound after its update.
    RestartOverdue,
    /// A servo of another name or date came back in the adapter after the update: it got no
    /// firmware and gets no profile under this unit.
    AnotherServoAfterUpdate,
    ServoTakenOut,
    AdapterTakenOut,
    WriteFailed,
    /// Written, but the read-back failed or differs.
    VerifyFailed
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
    UnitOutcome outcome = UnitOutcome::Passed;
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
    /// The units the run was asked for (0: no limit); units never exceeds it.
    int count = 0;
    /// The run's time from its start, waits for the operator included.
    std::chrono::milliseconds elapsed{0};
    /// The units' own times together (UnitRecord::duration).
    std::chrono::milliseconds unitTime{0};

    void add(const UnitRecord& record);
    /// A unit's own time on average: what a servo takes once it is in, not how long the
    /// operator took to put it in or take it out. Zero before the first unit.
    double secondsPerUnit() const;
    /// "20 units, 18 passed, 2 failed, 1.4 s per unit", and with a count "(all 20 asked for)"
    /// or "(12 of 20 asked for)" after it.
    QString text() const;
    QJsonObject json() const;
};

/// The units a run may still start, shared by its lanes on their threads: a lane takes one
/// before it takes a servo, so a run asked for N units starts N in all, however many adapters
/// it has.
class UnitAllowance {
public:
    /// total 0: no limit.
    explicit UnitAllowance(int total) : m_total(total) {}
    int total() const { return m_total; }
    /// Whether one more unit may start; it is counted when it may.
    bool take();
    int taken() const { return m_taken.load(); }

private:
    const int m_total;
    std::atomic<int> m_taken{0};
};

/// One adapter's part of a production run. It lives with the adapter's session on the
/// session's thread and drives it: for each servo the poll finds it identifies it, updates the
/// firmware when the job has one, writes the profile (the session keeps a backup first and
/// reads back when verify is on), tells the result, and waits for the servo to be removed
/// before it takes the next. A wrong kind, a failed step or a servo pulled out is a failed
/// unit; the lane goes on with the next servo. The adapter's removal pauses the lane; its
/// return resumes it. Every wait sleeps: on the session's poll (for a servo to go in or come
/// out) or on the controller's notices (for the adapter).
///
/// Every unit that starts is told exactly once through unitFinished, whatever ends it; the
/// wait for a servo to restart after its update is the one wait inside a unit, and it is
/// bounded ([production] restartTimeoutMs). A unit's identity is what that unit read from its
/// servo (empty when the read failed), never an earlier servo's. The servo a unit was is taken
/// as gone only once SettledAbsencePolls polls in a row found the adapter empty, or when a
/// servo of another identity (name, manufacture date, firmware version) is found in its place:
/// a glitch in one presence answer, or the adapter pulled and plugged in again with the
/// finished servo in it, never makes it a second unit.
class ProductionLane : public QObject {
    Q_OBJECT
public:
    enum class Step {
        /// No adapter yet.
        WaitingForAdapter,
        /// The adapter was removed during the run; its return resumes the lane.
        Paused,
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

    /// Presence polls in a row that must find the adapter empty before the servo of the last
    /// unit counts as taken out: one empty answer may be a glitch.
    static constexpr int SettledAbsencePolls = 3;

    Step step() const { return m_step; }
    const QString& adapter() const { return m_adapter; }

    /// The run's units, shared with its other lanes; none: no limit. Set before start().
    void setAllowance(std::shared_ptr<UnitAllowance> allowance) {
        m_allowance = std::move(allowance);
    }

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
    /// What tells one servo from another without writing to it.
    struct Identity {
        int kind = 0;
        QString name;
        QString made;
        /// Empty when not known (after an update that did not come back).
        QString firmware;
    };
    void onStateChanged();
    /// A presence poll got a clean answer: counts the empty ones in a row.
    void onPresenceAnswered();
    /// Past the bound of the wait for a restart.
    void onRestartOverdue();
    /// The servo the poll found is a new one: a unit when the run has one left.
    void takeServo();
    void beginUnit();
    /// After an update: carries on with the profile only when the servo that restarted is the
    /// one updated.
    void awaitRestart();
    void writeProfile();
    void finishUnit(UnitOutcome outcome, const QString& reason);
    /// Whether a step failed because the servo or the adapter went; nothing when the servo is
    /// still there (or it can't be told).
    std::optional<UnitOutcome> takenOutDuring();
    /// The unit ends as taken out during step ("servo taken out during STEP").
    void finishTakenOut(UnitOutcome outcome, const QString& step);
    /// Ends the unit when the servo or adapter went during step; false when it is still there.
    bool finishIfTakenOut(const QString& step);
    /// Whether this lane's simulated adapter has played out holding what the lane waits on for
    /// ever: the adapter out, or in with or without a servo (never on hardware).
    bool settledAs(bool adapterIn, bool servoIn) const;
    void endPlayedOut();
    /// The identity of the servo in the adapter as read since it went in (or restarted);
    /// nothing while none has been read.
    std::optional<Identity> currentIdentity() const;
    /// Whether the servo in the adapter is known to be another than the last unit's: both
    /// identities read, and they differ.
    bool isAnotherServo() const;
    void setStep(Step step);
    /// What the lane waits in while its adapter is out: paused once it has had one.
    Step adapterAbsentStep() const;
    /// A refused backup's line with what a run allows instead.
    static QString refusedBackup(const QString& line);

    ServoSession& m_session;
    ProductionJob m_job;
    QString m_adapter;
    std::unique_ptr<Questions> m_questions;
    std::shared_ptr<UnitAllowance> m_allowance;
    Step m_step = Step::Stopped;
    bool m_stopping = false;
    bool m_hadAdapter = false;
    /// A step of a unit runs (its exchanges may deliver state changes meanwhile).
    bool m_inUnit = false;
    /// From a unit's start to its record, the wait for a restart included.
    bool m_unitOpen = false;
    bool m_endWhenPlayedOut = false;
    QString m_stoppedText;
    /// The last unit's servo may still be in: no servo is a new unit until it is gone.
    bool m_awaitingRemoval = false;
    /// Its identity; nothing when its unit could not read one.
    std::optional<Identity> m_lastServo;
    std::optional<Identity> m_unitIdentity;
    /// The session's block is the servo's from before its update until the restarted servo
    /// has been read.
    bool m_blockStale = false;
    int m_absentPolls = 0;
    QTimer m_restartBound;
    UnitRecord m_unit;
    QDateTime m_unitStart;
};

} // namespace servoprog

Q_DECLARE_METATYPE(servoprog::UnitRecord)
