#include "productionlane.h"

#include "identity.h"
#include "messages.h"
#include "servokinds.h"

#include <locale>
#include <sstream>

namespace servoprog {

namespace {

/// A bound in seconds as people write it: "0.3", "600" (never the user's decimal comma).
std::string secondsText(std::chrono::milliseconds bound) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << double(bound.count()) / 1000.0;
    return out.str();
}

/// A refused backup's line with what a run allows instead: the session's line can't know it.
std::string refusedBackup(const std::string& line) {
    return line + ' ' + backupRefusalAdvice(BackupAdvice::ProductionRun);
}

} // namespace

bool UnitAllowance::take() {
    int taken = m_taken.load();
    do {
        if (m_total > 0 && taken >= m_total)
            return false;
    } while (!m_taken.compare_exchange_weak(taken, taken + 1));
    return true;
}

/// The update's questions in a run: the job's firmware, and no to a servo whose model can't be
/// checked (nobody is there to judge it; the unit fails).
class LaneEngine::RunQuestions : public UpdateQuestions {
public:
    explicit RunQuestions(std::string file) : m_file(std::move(file)) {}
    std::string firmwareFile() override { return m_file; }
    bool confirmModel(const std::string&) override { return false; }

private:
    std::string m_file;
};

LaneEngine::LaneEngine(LaneSession& session, LaneEvents& events, ProductionJob job,
                       std::string adapter)
    : m_session(session), m_events(events), m_job(std::move(job)), m_adapter(std::move(adapter)),
      m_questions(std::make_unique<RunQuestions>(m_job.firmwarePath)),
      m_now([] { return std::chrono::system_clock::now(); }) {}

LaneEngine::~LaneEngine() = default;

void LaneEngine::start() {
    m_stopping = false;
    setStep(m_session.state().adapterReady ? LaneStep::WaitingForServo : adapterAbsentStep());
    m_events.lookAgainSoon();
}

void LaneEngine::stop() {
    m_stopping = true;
    // A unit under way ends first, whatever it waits on: its wait for a restart is bounded.
    if (!m_unitOpen)
        setStep(LaneStep::Stopped);
}

void LaneEngine::presenceAnswered() {
    if (m_session.state().servoPresent) {
        m_absentPolls = 0;
        return;
    }
    if (m_absentPolls < SettledAbsencePolls && ++m_absentPolls == SettledAbsencePolls &&
        m_awaitingRemoval)
        // No state change comes with another empty answer: the lane looks again itself.
        m_events.lookAgainSoon();
}

void LaneEngine::blockChanged() {
    // Every block the session reads or writes is of the servo in the adapter at that moment:
    // the restarted servo's identity is the one read after its update.
    m_blockStale = false;
}

void LaneEngine::stateChanged() {
    if (m_step == LaneStep::Stopped || m_inUnit)
        return;
    if (m_step == LaneStep::WaitingForRestart) {
        awaitRestart();
        return;
    }
    const LinkState& state = m_session.state();
    if (!state.adapterReady) {
        if (settledAs(false, false))
            endPlayedOut();
        else
            setStep(adapterAbsentStep());
        return;
    }
    m_hadAdapter = true;
    if (m_step == LaneStep::WaitingForAdapter || m_step == LaneStep::Paused)
        setStep(m_awaitingRemoval ? LaneStep::WaitingForRemoval : LaneStep::WaitingForServo);
    if (state.pollBusy)
        return;
    if (!state.servoPresent) {
        if (m_awaitingRemoval && m_absentPolls >= SettledAbsencePolls) {
            m_awaitingRemoval = false;
            m_lastServo.reset();
            setStep(LaneStep::WaitingForServo);
        }
        if (settledAs(true, false))
            endPlayedOut();
        return;
    }
    // A servo back after a short absence, or in the adapter that was pulled and plugged in
    // again, is the last unit's unless it is known to be another.
    if (m_awaitingRemoval && !isAnotherServo()) {
        if (settledAs(true, true))
            // A servo no one will ever take out: the unit is done and recorded, the lane too.
            endPlayedOut();
        return;
    }
    m_awaitingRemoval = false;
    m_lastServo.reset();
    takeServo();
}

void LaneEngine::takeServo() {
    if (m_allowance && !m_allowance->take()) {
        m_stopping = true;
        m_stoppedText =
            "Stopped: no units left of the " + std::to_string(m_allowance->total()) + " asked for";
        setStep(LaneStep::Stopped);
        return;
    }
    beginUnit();
}

void LaneEngine::beginUnit() {
    m_inUnit = true;
    m_unitOpen = true;
    m_unit = UnitRecord();
    m_unit.adapter = m_adapter;
    m_unitStart = m_now();
    // The kind and version are this servo's own presence answer; name and date come only from
    // a block read from it, so a failed read leaves them empty, never the previous servo's.
    const int kind = m_session.state().servoKind;
    m_unit.kind = kindNumber(kind);
    m_unit.firmwareBefore = m_session.servoFirmware();
    m_unitIdentity = currentIdentity();
    if (m_unitIdentity) {
        m_unit.servoName = m_unitIdentity->name;
        m_unit.made = m_unitIdentity->made;
    } else {
        if (!finishIfTakenOut("the identity read"))
            finishUnit(UnitOutcome::IdentityUnread, "the servo's block could not be read");
        return;
    }
    if (kind != m_job.kind) {
        finishUnit(UnitOutcome::WrongKind, "a kind-" + std::to_string(m_unit.kind) +
                                               " servo; the profile is for kind " +
                                               std::to_string(kindNumber(m_job.kind)));
        return;
    }
    if (m_job.firmwarePath.empty()) {
        writeProfile();
        return;
    }
    setStep(LaneStep::Updating);
    const UpdateResult update = m_session.updateFirmware(*m_questions);
    if (update.outcome != UpdateResult::Outcome::Updated) {
        const std::optional<UnitOutcome> gone = takenOutDuring();
        // A lane must go on seeing its servos come and go.
        if (m_session.state().adapterReady)
            m_session.keepPolling();
        if (gone) {
            finishTakenOut(*gone, "the firmware update");
            return;
        }
        const bool refused = update.outcome == UpdateResult::Outcome::BackupRefused;
        const std::string why = refused ? refusedBackup(update.line) : update.line;
        finishUnit(refused ? UnitOutcome::BackupRefused : UnitOutcome::UpdateFailed,
                   "firmware update failed: " + (why.empty() ? std::string("no answer") : why));
        return;
    }
    // The servo restarts in its new firmware; the poll announces it again, and what it reads
    // then tells whether it is still this servo.
    m_inUnit = false;
    m_blockStale = true;
    setStep(LaneStep::WaitingForRestart);
    m_events.startRestartBound(m_session.settings().productionRestartTimeout);
    m_events.lookAgainSoon();
}

void LaneEngine::awaitRestart() {
    const LinkState& state = m_session.state();
    if (!state.adapterReady) {
        finishUnit(UnitOutcome::AdapterTakenOut,
                   "adapter taken out after the update, before the profile");
        return;
    }
    if (state.pollBusy || !state.servoPresent) {
        // Nothing comes back to a simulated adapter that has played out: no use waiting out
        // the bound.
        if (settledAs(true, false))
            finishUnit(UnitOutcome::ServoTakenOut,
                       "servo taken out after the update, before the profile");
        return;
    }
    const std::optional<Identity> now = currentIdentity();
    if (!now) {
        finishUnit(UnitOutcome::IdentityUnread,
                   "the servo's identity could not be read after the update");
        return;
    }
    // The version may be the new firmware's: name and date tell the servo. Another servo in
    // its place got no firmware and must not get the profile under this unit.
    if (!m_unitIdentity || now->name != m_unitIdentity->name || now->made != m_unitIdentity->made) {
        finishUnit(UnitOutcome::AnotherServoAfterUpdate,
                   "servo taken out after the update, before the profile");
        return;
    }
    m_inUnit = true;
    writeProfile();
}

void LaneEngine::restartOverdue() {
    if (m_step != LaneStep::WaitingForRestart || m_inUnit)
        return;
    finishUnit(UnitOutcome::RestartOverdue,
               "the servo did not come back within " +
                   secondsText(m_session.settings().productionRestartTimeout) +
                   " s after the update");
}

void LaneEngine::writeProfile() {
    setStep(LaneStep::Writing);
    m_unit.firmwareAfter = m_session.servoFirmware();
    const int kind = m_session.state().servoKind;
    if (kind != m_job.kind) {
        finishUnit(UnitOutcome::WrongKind, "a kind-" + std::to_string(kindNumber(kind)) +
                                               " servo after the update; the profile is for kind " +
                                               std::to_string(kindNumber(m_job.kind)));
        return;
    }
    const WriteResult write =
        m_session.writeParameters(decodeSettings(m_job.profile), m_job.verify);
    if (write.ok()) {
        finishUnit(UnitOutcome::Passed, std::string());
        return;
    }
    // The read-back ran only when the write itself went through.
    if (finishIfTakenOut(write.verify ? "the read-back" : "WRITE"))
        return;
    const bool refused = write.outcome == WriteResult::Outcome::BackupRefused;
    const std::string why = refused ? refusedBackup(write.line) : write.line;
    finishUnit(refused        ? UnitOutcome::BackupRefused
               : write.verify ? UnitOutcome::VerifyFailed
                              : UnitOutcome::WriteFailed,
               why.empty() ? "no answer" : why);
}

std::optional<UnitOutcome> LaneEngine::takenOutDuring() {
    // A pulled servo is no bad servo, and the record must not say it failed a write or a
    // verify. The plug notices due and one presence poll tell what is still there.
    m_session.takeDeviceNotices();
    if (!m_session.state().adapterReady)
        return UnitOutcome::AdapterTakenOut;
    m_session.pollPresence();
    const LinkState& state = m_session.state();
    if (!state.adapterReady)
        return UnitOutcome::AdapterTakenOut;
    if (!state.pollBusy && !state.servoPresent)
        return UnitOutcome::ServoTakenOut;
    return std::nullopt;
}

void LaneEngine::finishTakenOut(UnitOutcome outcome, const std::string& step) {
    finishUnit(outcome, (outcome == UnitOutcome::AdapterTakenOut ? "adapter taken out during "
                                                                 : "servo taken out during ") +
                            step);
}

bool LaneEngine::finishIfTakenOut(const std::string& step) {
    const std::optional<UnitOutcome> gone = takenOutDuring();
    if (gone)
        finishTakenOut(*gone, step);
    return gone.has_value();
}

bool LaneEngine::settledAs(bool adapterIn, bool servoIn) const {
    if (!m_endWhenPlayedOut)
        return false;
    // What the simulator holds, not what the session has seen yet: a servo the poll has not
    // found so far is still to come.
    const std::optional<LaneSession::Settled> settled = m_session.settled();
    if (!settled || settled->adapterIn != adapterIn)
        return false;
    return !adapterIn || settled->servoIn == servoIn;
}

void LaneEngine::endPlayedOut() {
    m_stopping = true;
    m_stoppedText = "Stopped: no further servo comes to this simulated adapter";
    setStep(LaneStep::Stopped);
}

std::optional<LaneEngine::Identity> LaneEngine::currentIdentity() const {
    const std::optional<ServoParams>& block = m_session.servoBlock();
    if (!block || m_blockStale || !m_session.state().servoPresent)
        return std::nullopt;
    Identity identity;
    identity.kind = m_session.state().servoKind;
    identity.name = ServoIdentity::name(block->data());
    identity.made = ServoIdentity::madeText(block->data());
    identity.firmware = m_session.servoFirmware();
    return identity;
}

bool LaneEngine::isAnotherServo() const {
    const std::optional<Identity> now = currentIdentity();
    if (!now || !m_lastServo)
        return false;
    const Identity& last = *m_lastServo;
    return now->kind != last.kind || now->name != last.name || now->made != last.made ||
           (!now->firmware.empty() && !last.firmware.empty() && now->firmware != last.firmware);
}

void LaneEngine::finishUnit(UnitOutcome outcome, const std::string& reason) {
    m_events.stopRestartBound();
    m_unit.outcome = outcome;
    m_unit.passed = outcome == UnitOutcome::Passed;
    m_unit.reason = reason;
    // A servo updated and not seen again has a firmware no one has read: left empty.
    const bool updated = m_step == LaneStep::WaitingForRestart;
    if (m_unit.firmwareAfter.empty() && !updated)
        m_unit.firmwareAfter = m_unit.firmwareBefore;
    m_unit.time = m_now();
    m_unit.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_unit.time - m_unitStart);
    m_inUnit = false;
    m_unitOpen = false;
    // No servo is the next unit until this one is seen gone, or another is seen in its place.
    m_awaitingRemoval = true;
    m_lastServo = m_unitIdentity;
    if (m_lastServo)
        m_lastServo->firmware = m_unit.firmwareAfter;
    // The host may stop the lane from here (a record it could not write): the unit is closed
    // by now, so the stop takes effect at once.
    m_events.unitFinished(m_unit);
    setStep(m_stopping ? LaneStep::Stopped : LaneStep::WaitingForRemoval);
    // The servo may have gone during the unit: what the poll has found since counts now.
    m_events.lookAgainSoon();
}

LaneStep LaneEngine::adapterAbsentStep() const {
    return m_hadAdapter ? LaneStep::Paused : LaneStep::WaitingForAdapter;
}

void LaneEngine::setStep(LaneStep step) {
    if (step == m_step && step != LaneStep::WaitingForRemoval)
        return;
    m_step = step;
    std::string text;
    switch (step) {
    case LaneStep::WaitingForAdapter:
        text = "Waiting for the adapter";
        break;
    case LaneStep::Paused:
        text = "Paused: the adapter was removed. Plug it in again to go on.";
        break;
    case LaneStep::WaitingForServo:
        text = "Waiting for a servo";
        break;
    case LaneStep::Updating:
        text = "Updating the firmware of " + trimmedText(m_unit.servoName);
        break;
    case LaneStep::WaitingForRestart:
        text = "Waiting for " + trimmedText(m_unit.servoName) + " to restart";
        break;
    case LaneStep::Writing:
        text = "Writing the profile to " + trimmedText(m_unit.servoName);
        break;
    case LaneStep::WaitingForRemoval: {
        std::string reason = m_unit.reason;
        if (!reason.empty() && (reason.back() == '.' || reason.back() == '!'))
            reason.pop_back();
        text = m_unit.passed ? "PASS: remove the servo" : "FAIL: " + reason + ". Remove the servo";
    } break;
    case LaneStep::Stopped:
        text = m_stoppedText.empty() ? "Stopped" : m_stoppedText;
        break;
    }
    m_events.stepChanged(step, text);
}

} // namespace servoprog
