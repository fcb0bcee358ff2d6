#pragma once

#include "coresettings.h"
#include "paramcodec.h"
#include "presence.h"
#include "productionjob.h"
#include "results.h"
#include "servoparams.h"
#include "unitrecord.h"
#include "updatehost.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace servoprog {

/// Where a production lane is.
enum class LaneStep {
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

/// What a lane needs of the session of its adapter: what the session knows, and the
/// operations a unit runs on it. Each operation runs to its end before it returns; the
/// session may tell the lane of polls and blocks meanwhile (LaneEngine::presenceAnswered,
/// blockChanged), never of a state change (stateChanged comes afterwards).
class LaneSession {
public:
    /// What a simulated adapter holds for good once its scenario has nothing more to bring.
    struct Settled {
        bool adapterIn = false;
        /// Whether a servo is in it (false while the adapter is out).
        bool servoIn = false;
    };

    virtual ~LaneSession() = default;

    virtual const LinkState& state() const = 0;
    /// The block of the servo in the adapter as far as the session knows; nothing when no
    /// servo's block is known.
    virtual const std::optional<ServoParams>& servoBlock() const = 0;
    /// The servo's firmware version as last answered; empty when none is known.
    virtual std::string servoFirmware() const = 0;
    virtual const CoreSettings& settings() const = 0;

    /// Takes the plug notices due, so that a removal is known now.
    virtual void takeDeviceNotices() = 0;
    /// One presence poll now.
    virtual void pollPresence() = 0;
    /// Sees that the presence poll runs while the adapter is ready: some of an update's ways
    /// out leave it off until the adapter comes again.
    virtual void keepPolling() = 0;
    /// The firmware update (with a backup first), its questions answered by questions.
    virtual UpdateResult updateFirmware(UpdateQuestions& questions) = 0;
    /// WRITE (with a backup first), the block read back when verify is set.
    virtual WriteResult writeParameters(const ServoSettings& settings, bool verify) = 0;
    /// On a simulated adapter whose scenario has played out: what it holds from now on.
    /// Nothing on hardware, or while something is still to come.
    virtual std::optional<Settled> settled() const { return std::nullopt; }
};

/// What the lane tells, and what it asks its host to run for it.
class LaneEvents {
public:
    virtual ~LaneEvents() = default;

    virtual void stepChanged(LaneStep step, const std::string& text) = 0;
    /// Every unit that starts is told once, whatever ends it.
    virtual void unitFinished(const UnitRecord& record) = 0;
    /// Calls LaneEngine::stateChanged once the call that asked has returned (a queued call):
    /// the lane looks again without waiting for the session to change.
    virtual void lookAgainSoon() = 0;
    /// The bound of the wait for a servo to restart after its update: LaneEngine::
    /// restartOverdue once bound has passed, unless stopped first. Started again, it starts
    /// from now.
    virtual void startRestartBound(std::chrono::milliseconds bound) = 0;
    virtual void stopRestartBound() = 0;
};

/// One adapter's part of a production run: which step it is in, when a unit starts and ends
/// and how. For each servo the poll finds it identifies it, updates the firmware when the job
/// has one, writes the profile (the session keeps a backup first and reads back when verify is
/// on), tells the result, and waits for the servo to be removed before it takes the next. A
/// wrong kind, a failed step or a servo pulled out is a failed unit; the lane goes on with the
/// next servo. The adapter's removal pauses the lane; its return resumes it. It never waits
/// itself: it is told what happens (stateChanged, presenceAnswered, blockChanged,
/// restartOverdue) and acts on it.
///
/// Every unit that starts is told exactly once through unitFinished, whatever ends it; the
/// wait for a servo to restart after its update is the one wait inside a unit, and it is
/// bounded (CoreSettings::productionRestartTimeout). A unit's identity is what that unit read
/// from its servo (empty when the read failed), never an earlier servo's. The servo a unit was
/// is taken as gone only once SettledAbsencePolls polls in a row found the adapter empty, or
/// when a servo of another identity (name, manufacture date, firmware version) is found in its
/// place: a glitch in one presence answer, or the adapter pulled and plugged in again with the
/// finished servo in it, never makes it a second unit.
class LaneEngine {
public:
    /// adapter names the lane in the record (the adapter's path or serial number). Neither
    /// session nor events is owned; both must outlive the engine.
    LaneEngine(LaneSession& session, LaneEvents& events, ProductionJob job, std::string adapter);
    ~LaneEngine();
    LaneEngine(const LaneEngine&) = delete;
    LaneEngine& operator=(const LaneEngine&) = delete;

    /// Presence polls in a row that must find the adapter empty before the servo of the last
    /// unit counts as taken out: one empty answer may be a glitch.
    static constexpr int SettledAbsencePolls = 3;

    LaneStep step() const { return m_step; }
    const std::string& adapter() const { return m_adapter; }
    const ProductionJob& job() const { return m_job; }

    /// The run's units, shared with its other lanes; none: no limit. Set before start().
    void setAllowance(std::shared_ptr<UnitAllowance> allowance) {
        m_allowance = std::move(allowance);
    }
    /// On the simulator: the lane ends by itself once its scenario has nothing more to bring
    /// (no servo will go in or come out, no adapter come back), instead of waiting for ever.
    /// Set before start().
    void setEndWhenScenarioPlayedOut(bool on) { m_endWhenPlayedOut = on; }
    /// The wall clock the record's times come from (the system's by default).
    void setWallClock(std::function<std::chrono::system_clock::time_point()> now) {
        m_now = std::move(now);
    }

    /// Begins taking servos; a servo already in the adapter is the first unit.
    void start();
    /// Takes no further servo; a unit under way ends first.
    void stop();

    /// The session's adapter or servo state changed (told after the step that changed it has
    /// returned), or the lane asked to look again.
    void stateChanged();
    /// A presence poll got a clean answer, servo or none; an answer with a bad status is not
    /// one, so a glitch is never counted as an empty adapter.
    void presenceAnswered();
    /// The session read or wrote a block: it is the servo's in the adapter at that moment.
    void blockChanged();
    /// The restart bound has passed.
    void restartOverdue();

private:
    class RunQuestions;
    /// What tells one servo from another without writing to it.
    struct Identity {
        int kind = 0;
        std::string name;
        std::string made;
        /// Empty when not known (after an update that did not come back).
        std::string firmware;
    };
    /// The servo the poll found is a new one: a unit when the run has one left.
    void takeServo();
    void beginUnit();
    /// After an update: carries on with the profile only when the servo that restarted is the
    /// one updated.
    void awaitRestart();
    void writeProfile();
    void finishUnit(UnitOutcome outcome, const std::string& reason);
    /// Whether a step failed because the servo or the adapter went; nothing when the servo is
    /// still there (or it can't be told).
    std::optional<UnitOutcome> takenOutDuring();
    /// The unit ends as taken out during step ("servo taken out during STEP").
    void finishTakenOut(UnitOutcome outcome, const std::string& step);
    /// Ends the unit when the servo or adapter went during step; false when it is still there.
    bool finishIfTakenOut(const std::string& step);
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
    void setStep(LaneStep step);
    /// What the lane waits in while its adapter is out: paused once it has had one.
    LaneStep adapterAbsentStep() const;

    LaneSession& m_session;
    LaneEvents& m_events;
    ProductionJob m_job;
    std::string m_adapter;
    std::unique_ptr<RunQuestions> m_questions;
    std::shared_ptr<UnitAllowance> m_allowance;
    std::function<std::chrono::system_clock::time_point()> m_now;
    LaneStep m_step = LaneStep::Stopped;
    bool m_stopping = false;
    bool m_hadAdapter = false;
    /// A step of a unit runs (its exchanges may deliver state changes meanwhile).
    bool m_inUnit = false;
    /// From a unit's start to its record, the wait for a restart included.
    bool m_unitOpen = false;
    bool m_endWhenPlayedOut = false;
    std::string m_stoppedText;
    /// The last unit's servo may still be in: no servo is a new unit until it is gone.
    bool m_awaitingRemoval = false;
    /// Its identity; nothing when its unit could not read one.
    std::optional<Identity> m_lastServo;
    std::optional<Identity> m_unitIdentity;
    /// The session's block is the servo's from before its update until the restarted servo
    /// has been read.
    bool m_blockStale = false;
    int m_absentPolls = 0;
    UnitRecord m_unit;
    std::chrono::system_clock::time_point m_unitStart{};
};

} // namespace servoprog
