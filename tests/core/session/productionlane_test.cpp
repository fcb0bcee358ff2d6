// The production lane's state machine against a session played by the test: which step it is
// in, when a unit starts and ends, and what the record says, for each way a unit can go.
#include "messages.h"
#include "productionlane.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

ServoParams blockOf(const std::string& name, int year, int month, int day) {
    const Scenario::Block def = Scenario::defaultBlock(name, year, month, day);
    ServoParams block{};
    std::copy(def.begin(), def.end(), block.begin());
    return block;
}

/// A session whose state the test sets, whose operations answer as the test says, and which
/// tells the lane of its polls and blocks as a real one does.
struct FakeSession : LaneSession {
    LinkState link;
    std::optional<ServoParams> block;
    std::string firmware;
    CoreSettings coreSettings;
    LaneEngine* engine = nullptr;

    /// What a presence poll finds; by default what the state already says.
    std::function<void()> onPoll;
    /// The update's and the write's outcome, and what they do to the state.
    std::function<UpdateResult()> onUpdate;
    std::function<WriteResult()> onWrite;
    std::optional<Settled> settledAs;

    int updates = 0;
    int writes = 0;
    std::vector<bool> verifies;
    std::vector<std::string> firmwareAsked;

    const LinkState& state() const override { return link; }
    const std::optional<ServoParams>& servoBlock() const override { return block; }
    std::string servoFirmware() const override { return firmware; }
    const CoreSettings& settings() const override { return coreSettings; }
    void takeDeviceNotices() override {}
    void pollPresence() override {
        if (onPoll)
            onPoll();
        if (link.adapterReady)
            engine->presenceAnswered();
    }
    void keepPolling() override {}
    UpdateResult updateFirmware(UpdateQuestions& questions) override {
        ++updates;
        firmwareAsked.push_back(questions.firmwareFile());
        EXPECT_FALSE(questions.confirmModel("model unknown")) << "nobody is there to judge it";
        return onUpdate ? onUpdate() : UpdateResult{UpdateResult::Outcome::Updated, ""};
    }
    WriteResult writeParameters(const ServoSettings&, bool verify) override {
        ++writes;
        verifies.push_back(verify);
        WriteResult result =
            onWrite ? onWrite()
                    : WriteResult{WriteResult::Outcome::Written, "Success write parameter!", {}};
        if (result.ok())
            engine->blockChanged();
        return result;
    }
    std::optional<Settled> settled() const override { return settledAs; }
};

/// The host: steps and units as they come, the lane's queued looks run when the test lets the
/// event loop turn (settle), the restart bound as a flag the test fires.
struct FakeEvents : LaneEvents {
    std::vector<LaneStep> steps;
    std::vector<std::string> texts;
    std::vector<UnitRecord> units;
    int looks = 0;
    std::optional<std::chrono::milliseconds> bound;
    std::function<void(const UnitRecord&)> onUnit;

    void stepChanged(LaneStep step, const std::string& text) override {
        steps.push_back(step);
        texts.push_back(text);
    }
    void unitFinished(const UnitRecord& record) override {
        units.push_back(record);
        if (onUnit)
            onUnit(record);
    }
    void lookAgainSoon() override { ++looks; }
    void startRestartBound(std::chrono::milliseconds ms) override { bound = ms; }
    void stopRestartBound() override { bound.reset(); }
};

/// A lane on the fake session, with the session's news delivered as ServoSession delivers
/// them: a poll's answer and a block at once, the state change queued after the poll.
struct Rig {
    FakeSession session;
    FakeEvents events;
    std::unique_ptr<LaneEngine> lane;
    std::chrono::system_clock::time_point now{std::chrono::seconds(1709280000)};

    explicit Rig(ProductionJob job = ProductionJob()) {
        session.firmware = "V010F03";
        session.coreSettings.productionRestartTimeout = std::chrono::milliseconds(300);
        lane = std::make_unique<LaneEngine>(session, events, std::move(job), "A1");
        session.engine = lane.get();
        lane->setWallClock([this] { return now; });
    }
    /// Runs the queued looks until none is left.
    void settle() {
        for (int i = 0; i < 100 && events.looks > 0; ++i) {
            --events.looks;
            lane->stateChanged();
        }
        ASSERT_EQ(events.looks, 0) << "the lane keeps asking to look again";
    }
    void start() {
        lane->start();
        settle();
    }
    void plugAdapter() {
        session.link.adapterReady = true;
        lane->stateChanged();
        settle();
    }
    void unplugAdapter() {
        session.link = LinkState();
        session.block.reset();
        lane->stateChanged();
        settle();
    }
    /// A poll finds servo: its presence answer, then its block read.
    void insert(const std::string& name, int year, int month, int day, int kind = KindMain) {
        session.link.servoPresent = true;
        session.link.servoKind = kind;
        session.block = blockOf(name, year, month, day);
        lane->presenceAnswered();
        lane->blockChanged();
        lane->stateChanged();
        settle();
    }
    /// A poll finds the adapter empty (the state changes only with the first).
    void emptyPoll() {
        const bool changed = session.link.servoPresent;
        session.link.servoPresent = false;
        session.link.servoKind = KindNone;
        session.block.reset();
        lane->presenceAnswered();
        if (changed)
            lane->stateChanged();
        settle();
    }
    void takeOut() {
        for (int i = 0; i < LaneEngine::SettledAbsencePolls; ++i)
            emptyPoll();
    }
    /// The servo's update ends in its restart: it is gone from the poll until it comes back.
    void restartOnUpdate() {
        session.onUpdate = [this] {
            session.link.servoPresent = false;
            return UpdateResult{UpdateResult::Outcome::Updated, "Update succeeded"};
        };
    }
    /// "NAME|MADE|BEFORE|AFTER|pass" or "...|fail: REASON".
    std::vector<std::string> unitTexts() const {
        std::vector<std::string> out;
        for (const UnitRecord& r : events.units)
            out.push_back(trimmedText(r.servoName) + '|' + r.made + '|' + r.firmwareBefore + '|' +
                          r.firmwareAfter + '|' + (r.passed ? "pass" : "fail: " + r.reason));
        return out;
    }
    std::vector<UnitOutcome> outcomes() const {
        std::vector<UnitOutcome> out;
        for (const UnitRecord& r : events.units)
            out.push_back(r.outcome);
        return out;
    }
};

ProductionJob withFirmware() {
    ProductionJob job;
    job.firmwarePath = "/firmware/fw.sfw";
    return job;
}

struct Case {
    const char* name;
    ProductionJob job;
    /// Plays the servos in and out; the adapter is in with nothing in it when it begins.
    std::function<void(Rig&)> play;
    std::vector<std::string> units;
    std::vector<UnitOutcome> outcomes;
    LaneStep step;
    /// What the last step said.
    std::string text;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Lane : public ::testing::TestWithParam<Case> {};

TEST_P(Lane, RecordsEachServoOnceWithHowItEnded) {
    const Case& c = GetParam();
    Rig rig(c.job);
    rig.session.link.adapterReady = true;
    rig.start();
    ASSERT_EQ(rig.lane->step(), LaneStep::WaitingForServo);
    c.play(rig);
    EXPECT_EQ(rig.unitTexts(), c.units);
    EXPECT_EQ(rig.outcomes(), c.outcomes);
    EXPECT_EQ(rig.lane->step(), c.step);
    ASSERT_FALSE(rig.events.texts.empty());
    EXPECT_EQ(rig.events.texts.back(), c.text);
    EXPECT_FALSE(rig.events.bound) << "no unit is left waiting on the restart bound";
    for (const UnitRecord& u : rig.events.units) {
        EXPECT_EQ(u.adapter, "A1");
        EXPECT_EQ(u.passed, u.outcome == UnitOutcome::Passed);
    }
}

const std::string refusal = "The servo's block could not be backed up: disk full";

std::string withoutFullStop(std::string text) {
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lane,
    ::testing::Values(
        Case{"passed",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("GOLD", 2021, 6, 1);
                 EXPECT_EQ(rig.session.writes, 1);
                 EXPECT_EQ(rig.session.verifies, std::vector<bool>{true});
                 EXPECT_EQ(rig.session.updates, 0) << "the job has no firmware";
             },
             {"GOLD|2021/6/1|V010F03|V010F03|pass"},
             {UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"},
        Case{"wrong kind",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("GOLD", 2021, 6, 1, KindSecond);
                 EXPECT_EQ(rig.session.writes, 0);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|fail: a kind-4 servo; the profile is for kind 3"},
             {UnitOutcome::WrongKind},
             LaneStep::WaitingForRemoval,
             "FAIL: a kind-4 servo; the profile is for kind 3. Remove the servo"},
        Case{"backup refused",
             ProductionJob(),
             [](Rig& rig) {
                 rig.session.onWrite = [] {
                     return WriteResult{WriteResult::Outcome::BackupRefused, refusal, {}};
                 };
                 rig.insert("GOLD", 2021, 6, 1);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|fail: " + refusal + " " +
              backupRefusalAdvice(BackupAdvice::ProductionRun)},
             {UnitOutcome::BackupRefused},
             LaneStep::WaitingForRemoval,
             // The step's sentence ends the reason's own.
             "FAIL: " + refusal + " " +
                 withoutFullStop(backupRefusalAdvice(BackupAdvice::ProductionRun)) +
                 ". Remove the servo"},
        // The write fails with the servo still in: a failed write, its line the reason.
        Case{"write failed",
             ProductionJob(),
             [](Rig& rig) {
                 rig.session.onWrite = [] {
                     return WriteResult{
                         WriteResult::Outcome::WriteFailed, "Error 06:Can't write parameter!", {}};
                 };
                 rig.insert("GOLD", 2021, 6, 1);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|fail: Error 06:Can't write parameter!"},
             {UnitOutcome::WriteFailed},
             LaneStep::WaitingForRemoval,
             "FAIL: Error 06:Can't write parameter. Remove the servo"},
        // The same failure with the servo gone: no bad servo, a pulled one.
        Case{"servo taken out during writing",
             ProductionJob(),
             [](Rig& rig) {
                 rig.session.onWrite = [] {
                     return WriteResult{
                         WriteResult::Outcome::WriteFailed, "Error 06:Can't write parameter!", {}};
                 };
                 rig.session.onPoll = [&rig] { rig.session.link.servoPresent = false; };
                 rig.insert("GOLD", 2021, 6, 1);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|fail: servo taken out during WRITE"},
             {UnitOutcome::ServoTakenOut},
             LaneStep::WaitingForRemoval,
             "FAIL: servo taken out during WRITE. Remove the servo"},
        Case{"verify failed",
             ProductionJob(),
             [](Rig& rig) {
                 rig.session.onWrite = [] {
                     return WriteResult{WriteResult::Outcome::ReadBackDiffers,
                                        "Verify failed: 2 of 95 bytes differ, first at 4.",
                                        VerifyResult{false, 2, 4}};
                 };
                 rig.insert("GOLD", 2021, 6, 1);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|fail: Verify failed: 2 of 95 bytes differ, first "
              "at 4."},
             {UnitOutcome::VerifyFailed},
             LaneStep::WaitingForRemoval,
             "FAIL: Verify failed: 2 of 95 bytes differ, first at 4. Remove the servo"},
        // The servo went during its identity read: its unit has no name or date.
        Case{"identity unread, servo gone",
             ProductionJob(),
             [](Rig& rig) {
                 rig.session.onPoll = [&rig] { rig.session.link.servoPresent = false; };
                 rig.session.link.servoPresent = true;
                 rig.session.link.servoKind = KindMain;
                 rig.lane->stateChanged();
                 rig.settle();
             },
             {"||V010F03|V010F03|fail: servo taken out during the identity read"},
             {UnitOutcome::ServoTakenOut},
             LaneStep::WaitingForRemoval,
             "FAIL: servo taken out during the identity read. Remove the servo"},
        Case{"adapter removed, paused, resumed",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("GOLD", 2021, 6, 1);
                 rig.unplugAdapter();
                 EXPECT_EQ(rig.lane->step(), LaneStep::Paused);
                 EXPECT_EQ(rig.events.texts.back(),
                           "Paused: the adapter was removed. Plug it in again to go on.");
                 // Back with the finished servo still in: the same servo, not a second unit.
                 rig.plugAdapter();
                 rig.insert("GOLD", 2021, 6, 1);
                 EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForRemoval);
                 EXPECT_EQ(rig.session.writes, 1);
                 rig.takeOut();
                 EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForServo);
                 rig.insert("SILVER", 2021, 6, 2);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|pass", "SILVER|2021/6/2|V010F03|V010F03|pass"},
             {UnitOutcome::Passed, UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"},
        // Another servo put in while the adapter was out is a unit of its own at once.
        Case{"adapter removed, another servo in meanwhile",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("GOLD", 2021, 6, 1);
                 rig.unplugAdapter();
                 rig.plugAdapter();
                 rig.insert("SILVER", 2021, 6, 2);
             },
             {"GOLD|2021/6/1|V010F03|V010F03|pass", "SILVER|2021/6/2|V010F03|V010F03|pass"},
             {UnitOutcome::Passed, UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"},
        Case{"updated, restarted, written",
             withFirmware(),
             [](Rig& rig) {
                 rig.restartOnUpdate();
                 rig.insert("SERVO", 2023, 1, 1);
                 EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForRestart);
                 EXPECT_EQ(rig.events.texts.back(), "Waiting for SERVO to restart");
                 EXPECT_EQ(rig.events.bound, std::chrono::milliseconds(300));
                 EXPECT_EQ(rig.session.firmwareAsked, std::vector<std::string>{"/firmware/fw.sfw"});
                 EXPECT_EQ(rig.session.writes, 0) << "not before it is back";
                 rig.session.firmware = "V010F04";
                 rig.insert("SERVO", 2023, 1, 1);
                 EXPECT_EQ(rig.session.writes, 1);
             },
             {"SERVO|2023/1/1|V010F03|V010F04|pass"},
             {UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"},
        // Nothing comes back: the unit ends at the bound, its firmware after unknown.
        Case{"restart overdue",
             withFirmware(),
             [](Rig& rig) {
                 rig.restartOnUpdate();
                 rig.insert("SERVO", 2023, 1, 1);
                 rig.emptyPoll();
                 EXPECT_TRUE(rig.events.units.empty()) << "the wait is not over yet";
                 rig.lane->restartOverdue();
                 rig.settle();
             },
             {"SERVO|2023/1/1|V010F03||fail: the servo did not come back within 0.3 s after the "
              "update"},
             {UnitOutcome::RestartOverdue},
             LaneStep::WaitingForRemoval,
             "FAIL: the servo did not come back within 0.3 s after the update. Remove the servo"},
        // Another servo in its place got no firmware: no profile under this unit; it is a unit
        // of its own, whose update fails here.
        Case{"another servo after update",
             withFirmware(),
             [](Rig& rig) {
                 rig.restartOnUpdate();
                 rig.insert("SERVO", 2023, 1, 1);
                 rig.session.onUpdate = [] {
                     return UpdateResult{UpdateResult::Outcome::Failed,
                                         "Error 1031:Firmware is incorrect."};
                 };
                 rig.insert("OTHER", 2023, 1, 1);
                 EXPECT_EQ(rig.session.writes, 0);
                 EXPECT_EQ(rig.session.updates, 2);
             },
             {"SERVO|2023/1/1|V010F03||fail: servo taken out after the update, before the "
              "profile",
              "OTHER|2023/1/1|V010F03|V010F03|fail: firmware update failed: Error 1031:Firmware "
              "is incorrect."},
             {UnitOutcome::AnotherServoAfterUpdate, UnitOutcome::UpdateFailed},
             LaneStep::WaitingForRemoval,
             "FAIL: firmware update failed: Error 1031:Firmware is incorrect. Remove the servo"},
        // Back in the adapter, but its block could not be read again: the block the session
        // still has is from before the update, and tells nothing of who came back.
        Case{"identity unread after update",
             withFirmware(),
             [](Rig& rig) {
                 rig.restartOnUpdate();
                 rig.insert("SERVO", 2023, 1, 1);
                 rig.session.link.servoPresent = true;
                 rig.lane->presenceAnswered();
                 rig.lane->stateChanged();
                 rig.settle();
                 EXPECT_EQ(rig.session.writes, 0);
             },
             {"SERVO|2023/1/1|V010F03||fail: the servo's identity could not be read "
              "after the update"},
             {UnitOutcome::IdentityUnread},
             LaneStep::WaitingForRemoval,
             "FAIL: the servo's identity could not be read after the update. Remove the servo"},
        Case{"adapter pulled after update",
             withFirmware(),
             [](Rig& rig) {
                 rig.restartOnUpdate();
                 rig.insert("SERVO", 2023, 1, 1);
                 rig.unplugAdapter();
             },
             {"SERVO|2023/1/1|V010F03||fail: adapter taken out after the update, before the "
              "profile"},
             {UnitOutcome::AdapterTakenOut},
             LaneStep::Paused,
             "Paused: the adapter was removed. Plug it in again to go on."},
        // One empty answer is a glitch: the servo back in is still the finished one. Only
        // polls in a row that find the adapter empty make it gone.
        Case{"one glitch is no removal",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("A", 2022, 1, 1);
                 for (int glitches = 1; glitches < LaneEngine::SettledAbsencePolls; ++glitches) {
                     for (int i = 0; i < glitches; ++i)
                         rig.emptyPoll();
                     rig.insert("A", 2022, 1, 1);
                     EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForRemoval) << glitches;
                 }
                 EXPECT_EQ(rig.session.writes, 1);
             },
             {"A|2022/1/1|V010F03|V010F03|pass"},
             {UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"},
        // A settled absence: the same servo taken out and put back is the next unit.
        Case{"settled absence",
             ProductionJob(),
             [](Rig& rig) {
                 rig.insert("A", 2022, 1, 1);
                 rig.takeOut();
                 EXPECT_EQ(rig.events.texts.back(), "Waiting for a servo");
                 rig.insert("A", 2022, 1, 1);
             },
             {"A|2022/1/1|V010F03|V010F03|pass", "A|2022/1/1|V010F03|V010F03|pass"},
             {UnitOutcome::Passed, UnitOutcome::Passed},
             LaneStep::WaitingForRemoval,
             "PASS: remove the servo"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A unit's time is from the servo's detection to its result; the record's time is its end.
TEST(LaneUnit, IsTimedFromDetectionToResult) {
    Rig rig;
    rig.session.link.adapterReady = true;
    rig.start();
    rig.session.onWrite = [&rig] {
        rig.now += std::chrono::milliseconds(1250);
        return WriteResult{WriteResult::Outcome::Written, "Success write parameter!", {}};
    };
    rig.insert("GOLD", 2021, 6, 1);
    ASSERT_EQ(rig.events.units.size(), 1u);
    EXPECT_EQ(rig.events.units[0].duration, std::chrono::milliseconds(1250));
    EXPECT_EQ(recordTime(rig.events.units[0].time), "2024-03-01T08:00:01Z");
    EXPECT_EQ(rig.events.units[0].kind, 3);
}

// A run asked for N units starts N on all its lanes together; a lane with none left stops and
// says why.
TEST(LaneUnit, NoUnitStartsBeyondTheAllowance) {
    Rig rig;
    auto allowance = std::make_shared<UnitAllowance>(1);
    rig.lane->setAllowance(allowance);
    rig.session.link.adapterReady = true;
    rig.start();
    rig.insert("A", 2022, 1, 1);
    rig.takeOut();
    rig.insert("B", 2022, 1, 2);
    EXPECT_EQ(rig.events.units.size(), 1u);
    EXPECT_EQ(rig.session.writes, 1);
    EXPECT_EQ(rig.lane->step(), LaneStep::Stopped);
    EXPECT_EQ(rig.events.texts.back(), "Stopped: no units left of the 1 asked for");
}

// Stopped while it waits for a restart, the unit under way ends first (at its bound), then the
// lane; stopped from inside the unit's record (a line that could not be written), it takes no
// further servo.
TEST(LaneUnit, AStopLetsTheUnitUnderWayEndFirst) {
    Rig rig(withFirmware());
    rig.session.link.adapterReady = true;
    rig.start();
    rig.restartOnUpdate();
    rig.insert("SERVO", 2023, 1, 1);
    ASSERT_EQ(rig.lane->step(), LaneStep::WaitingForRestart);
    rig.lane->stop();
    EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForRestart);
    EXPECT_TRUE(rig.events.units.empty());
    rig.lane->restartOverdue();
    rig.settle();
    ASSERT_EQ(rig.events.units.size(), 1u);
    EXPECT_EQ(rig.events.units[0].outcome, UnitOutcome::RestartOverdue);
    EXPECT_EQ(rig.lane->step(), LaneStep::Stopped);
    EXPECT_EQ(rig.events.texts.back(), "Stopped");

    Rig recorded;
    recorded.events.onUnit = [&recorded](const UnitRecord&) { recorded.lane->stop(); };
    recorded.session.link.adapterReady = true;
    recorded.start();
    recorded.insert("A", 2022, 1, 1);
    recorded.takeOut();
    recorded.insert("B", 2022, 1, 2);
    EXPECT_EQ(recorded.events.units.size(), 1u);
    EXPECT_EQ(recorded.lane->step(), LaneStep::Stopped);
}

// A lane that never had its adapter waits for it; once it had one, its absence is a pause. On
// a simulated bench that has played out, the lane ends instead of waiting for ever.
TEST(LaneUnit, WaitsForItsAdapterAndEndsOnAPlayedOutBench) {
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForAdapter);
    EXPECT_EQ(rig.events.texts.back(), "Waiting for the adapter");
    rig.plugAdapter();
    EXPECT_EQ(rig.lane->step(), LaneStep::WaitingForServo);

    const struct {
        const char* name;
        LaneSession::Settled settled;
        bool servoLeftIn;
        std::size_t units;
    } cases[] = {
        {"finished servo stays in", {true, true}, true, 1},
        {"empty adapter", {true, false}, false, 1},
        {"adapter gone", {false, false}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig bench;
        bench.lane->setEndWhenScenarioPlayedOut(true);
        bench.session.link.adapterReady = true;
        bench.start();
        bench.insert("A", 2022, 1, 1);
        bench.session.settledAs = c.settled;
        if (!c.settled.adapterIn)
            bench.unplugAdapter();
        else if (c.servoLeftIn)
            bench.insert("A", 2022, 1, 1);
        else
            bench.emptyPoll();
        EXPECT_EQ(bench.events.units.size(), c.units);
        EXPECT_EQ(bench.lane->step(), LaneStep::Stopped);
        EXPECT_EQ(bench.events.texts.back(),
                  "Stopped: no further servo comes to this simulated adapter");
    }
    // On hardware nothing is ever played out: the lane goes on waiting.
    Rig hardware;
    hardware.lane->setEndWhenScenarioPlayedOut(true);
    hardware.session.link.adapterReady = true;
    hardware.start();
    hardware.insert("A", 2022, 1, 1);
    hardware.emptyPoll();
    EXPECT_EQ(hardware.lane->step(), LaneStep::WaitingForRemoval);
}

} // namespace
