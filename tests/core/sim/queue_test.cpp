// A queue of servos in one simulated adapter: what a file says about it, and when each servo
// goes in and comes out on the engine's clock, as the presence request sees it.
#include "simrig.h"

#include <optional>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::coresim;

namespace {

using std::chrono::milliseconds;

// The presence request every queue test sends; polledKind takes the servo's kind from the
// ReplyData byte of its reply.
const Report Poll = report({4, CmdPollPresence, 0, 0, 4});
// A block read of 59 bytes from offset 0, the same first chunk as the write below (59, then 36
// from offset 59, for the 95-byte block). Unlike a poll, it counts as work on the servo for the
// idle rule.
const Report ReadFirstChunk = report({4, CmdReadBlock, 0, 0, 59});

using simtest::parseAll;
using simtest::parseOne;

// Four entries, each showing a different removal rule: the first has only a name and a date, so
// every other field takes its default.
TEST(SimQueueFile, EachServoHasItsOwnFieldsAndTiming) {
    const Scenario s = parseOne(R"({"servos": [
        {"name": "ONE", "made": [2022, 1, 2]},
        {"kind": 4, "version": [2, 15, 1], "stores": false, "restores": false, "insert_ms": 400,
         "remove_after_reports": 6},
        {"insert_ms": 250, "remove_after_ms": 3000},
        {"remove_when_idle_ms": 40}]})");
    // With a queue, the single-servo flag stays off, so only the queue's servos are ever in the
    // adapter.
    EXPECT_FALSE(s.servoPresent) << "no lone servo beside a queue";
    ASSERT_TRUE(s.servos);
    const std::vector<Scenario::QueuedServo>& q = *s.servos;
    ASSERT_EQ(q.size(), 4u);

    // The block is built from the entry's name and date, and with no factory given the factory
    // copy equals it.
    EXPECT_EQ(q[0].block, Scenario::defaultBlock("ONE", 2022, 1, 2));
    EXPECT_EQ(q[0].factory, q[0].block);
    EXPECT_EQ(q[0].kind, 3);
    EXPECT_EQ(q[0].insertMs, 0);
    EXPECT_EQ(q[0].removal, Scenario::Removal::WhenIdle) << "the operator's rule by default";
    // The idle time defaults to 100 ms; the idle test below sees it as the pull at reply + 100.
    EXPECT_EQ(q[0].removeAfter, 100);

    EXPECT_EQ(q[1].kind, 4);
    EXPECT_EQ(q[1].version, (std::array<std::uint8_t, 3>{2, 15, 1}));
    EXPECT_FALSE(q[1].stores);
    EXPECT_FALSE(q[1].restores);
    // No name or date, so this entry's block is the plain default scenario's block.
    EXPECT_EQ(q[1].block, Scenario().block);
    EXPECT_EQ(q[1].insertMs, 400);
    EXPECT_EQ(q[1].removal, Scenario::Removal::AfterReports);
    EXPECT_EQ(q[1].removeAfter, 6);

    // Here an insert_ms is set beside the removal rule, and it doesn't change the rule.
    EXPECT_EQ(q[2].removal, Scenario::Removal::AfterMs);
    EXPECT_EQ(q[2].removeAfter, 3000);
    EXPECT_EQ(q[3].removal, Scenario::Removal::WhenIdle);
    EXPECT_EQ(q[3].removeAfter, 40);
}

// An empty list is still a queue, so the adapter is there but never holds a servo.
TEST(SimQueueFile, AnEmptyQueueIsAnAdapterWithoutAServo) {
    const Scenario s = parseOne(R"({"servos": []})");
    ASSERT_TRUE(s.servos);
    EXPECT_TRUE(s.servos->empty());
    EXPECT_FALSE(s.servoPresent);
}

// One bad queue file: name names the test instance, json is the file's text, field is the path
// expected right after "t.json: ", and what is a piece expected anywhere in the message.
struct BadQueue {
    const char* name;
    const char* json;
    const char* field;
    const char* what;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const BadQueue& c, std::ostream* os) {
    *os << c.name;
}

class BadQueueFile : public ::testing::TestWithParam<BadQueue> {};

TEST_P(BadQueueFile, NamesTheFieldAndTheProblem) {
    const BadQueue& c = GetParam();
    std::string error;
    EXPECT_FALSE(parseAll(c.json, &error));
    // parseAll passes "t.json" as the file name, so each message must start with it, then the
    // field path.
    const std::string prefix = std::string("t.json: ") + c.field + ": ";
    // rfind with position 0 gives 0 only when the message starts with the prefix.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// The instance names come from each case's name field. The last two cases check adapter fields,
// which sit beside a queue too.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadQueueFile,
    ::testing::Values(
        BadQueue{"servoAndServos", R"({"servo": {}, "servos": []})", "servos",
                 "can't be given together with servo"},
        BadQueue{"notAList", R"({"servos": {}})", "servos", "must be a list"},
        BadQueue{"entryNotObject", R"({"servos": [{}, 3]})", "servos[1]", "must be an object"},
        BadQueue{"presentInQueue", R"({"servos": [{"present": true}]})", "servos[0].present",
                 "unknown field"},
        BadQueue{"twoRemovals", R"({"servos": [{"remove_after_ms": 5, "remove_when_idle_ms": 9}]})",
                 "servos[0]", "at most one of remove_after_ms, remove_after_reports, "},
        BadQueue{"unknownRemovalCommand", R"({"servos": [{"remove_after_command": 7}]})",
                 "servos[0].remove_after_command", "7 is not a command of the adapter"},
        BadQueue{"noReports", R"({"servos": [{"remove_after_reports": 0}]})",
                 "servos[0].remove_after_reports", "from 1 to 2147483647, not 0"},
        BadQueue{"negativeGap", R"({"servos": [{}, {"insert_ms": -1}]})", "servos[1].insert_ms",
                 "from 0 to"},
        BadQueue{"idleFraction", R"({"servos": [{"remove_when_idle_ms": 2.5}]})",
                 "servos[0].remove_when_idle_ms", "must be an integer"},
        BadQueue{"servoFieldInQueue", R"({"servos": [{}, {"kind": 300}]})", "servos[1].kind",
                 "not 300"},
        BadQueue{"dateInQueue", R"({"servos": [{"made": [2021, 2, 30]}]})", "servos[0].made",
                 "2021-2-30 is not a date"},
        BadQueue{"servoEventWithQueue",
                 R"({"servos": [{}], "events": [{"after_ms": 5, "do": "remove-servo"}]})",
                 "events[0].do", "remove-servo can't be used with servos"},
        BadQueue{"serialEmpty", R"({"adapter": {"serial": " "}})", "adapter.serial",
                 "must not be empty"},
        BadQueue{"serialType", R"({"adapter": {"serial": 7}})", "adapter.serial",
                 "must be a string"}),
    [](const auto& info) { return std::string(info.param.name); });

/// An engine on the virtual clock from its first moment, its adapter's link at hand.
struct QueueRig : SimRig {
    // parseOne fails the test unless the text holds exactly one adapter, and then the rig starts
    // on the default scenario.
    explicit QueueRig(const char* json) : SimRig(parseOne(json)) {}
    /// The kind the presence request answers: 0 for an empty adapter.
    int polledKind() { return exchange(Poll)[ReplyData]; }
    // Moves the engine's virtual clock forward; nothing waits in real time.
    void pass(int ms) { engine->passTime(milliseconds(ms)); }
    std::int64_t now() const { return engine->clockMs(); }
};

// Each gap is counted from when the previous servo came out, not from the start. Trace: first in
// at 500 and out at 500 + 1000 = 1500; second in at 1500 + 300 = 1800 and out at 2000.
TEST(SimQueue, EachServoGoesInItsGapAfterThePreviousCameOut) {
    QueueRig rig(R"({"servos": [
        {"kind": 3, "insert_ms": 500, "remove_after_ms": 1000},
        {"kind": 4, "insert_ms": 300, "remove_after_ms": 200}]})");
    EXPECT_EQ(rig.polledKind(), 0) << "the adapter starts empty";
    rig.pass(499);
    EXPECT_EQ(rig.polledKind(), 0) << "a millisecond early";
    rig.pass(1);
    EXPECT_EQ(rig.polledKind(), 3);
    EXPECT_EQ(rig.engine->queue()[0].insertedAtMs, 500);
    // queuedServoIn gives the index of the servo in the adapter, and -1 when there is none.
    EXPECT_EQ(rig.engine->queuedServoIn(), 0);

    rig.pass(999);
    EXPECT_EQ(rig.polledKind(), 3);
    rig.pass(1);
    EXPECT_EQ(rig.polledKind(), 0) << "out 1000 ms after it went in";
    EXPECT_EQ(rig.engine->queue()[0].removedAtMs, 1500);
    // The presence request right after the removal also answers empty: the 300 ms gap hasn't
    // passed.
    EXPECT_EQ(rig.polledKind(), 0);

    rig.pass(299);
    EXPECT_EQ(rig.polledKind(), 0);
    rig.pass(1);
    EXPECT_EQ(rig.polledKind(), 4) << "the next one, 300 ms after the first came out";
    EXPECT_EQ(rig.engine->queue()[1].insertedAtMs, 1800);
    rig.pass(200);
    EXPECT_EQ(rig.polledKind(), 0);
    rig.pass(60000);
    EXPECT_EQ(rig.polledKind(), 0) << "the queue is done: the adapter stays empty";
    // Past the last entry, no servo is in and none comes.
    EXPECT_EQ(rig.engine->queuedServoIn(), -1);
}

// With remove_after_reports 3, the poll, the read and the first write chunk are reports 1 to 3;
// the fourth report finds the servo gone.
TEST(SimQueue, AServoPulledAfterItsReportsLeavesAHalfWrittenBlock) {
    // Poll, read, then the first chunk of a block write: the pull comes before the second.
    QueueRig rig(R"({"servos": [{"remove_after_reports": 3}, {"kind": 4}]})");
    EXPECT_EQ(rig.polledKind(), 3);
    rig.exchange(ReadFirstChunk);
    Report first = report({4, CmdWriteBlock, 0, 0, 59});
    // The data starts after the five header bytes; the whole 59-byte chunk is 0x42.
    std::fill(first.begin() + 5, first.end(), 0x42);
    EXPECT_EQ(rig.exchange(first)[ReplyStatus], 1) << "the third request still lands";
    Report second = report({4, CmdWriteBlock, 0, 59, 36});
    // The second chunk fills only its 36 bytes; the rest of the report stays zero.
    std::fill(second.begin() + 5, second.begin() + 5 + 36, 0x42);
    EXPECT_EQ(rig.exchange(second)[ReplyStatus], 0) << "refused: the servo is gone";

    // Only the first 59 bytes of the default block differ from it; the servo kept the rest.
    Scenario::Block expected = Scenario().block;
    std::fill(expected.begin(), expected.begin() + 59, 0x42);
    EXPECT_EQ(rig.engine->queue()[0].memory, expected)
        << "the first chunk is in the servo that left, the second nowhere";
}

TEST(SimQueue, TheNextServoWaitsUntilThePollHasSeenTheAdapterEmptyLongEnough) {
    // Fault: with no gap the next servo would be in before the tool asked, and the tool would
    // take it for the one that never left; with one empty answer only, before the tool could
    // tell a servo taken out from a presence glitch.
    QueueRig rig(R"({"servos": [{"remove_after_reports": 1}, {"kind": 4}]})");
    EXPECT_EQ(rig.polledKind(), 3);
    // The poll was its only report, so the read that comes next is already refused.
    EXPECT_EQ(rig.exchange(ReadFirstChunk)[ReplyStatus], 0) << "the first is out";
    // Five seconds pass with no presence request, and the second servo, with no gap of its own,
    // still stays out.
    rig.pass(5000);
    EXPECT_EQ(rig.engine->queuedServoIn(), -1) << "no presence request has seen it empty";
    // Exactly EmptyPollsBeforeNextServo empty answers come before the next servo; one more poll
    // then sees it.
    for (int poll = 1; poll <= Scenario::EmptyPollsBeforeNextServo; ++poll)
        EXPECT_EQ(rig.polledKind(), 0) << "empty poll " << poll;
    EXPECT_EQ(rig.polledKind(), 4) << "in once the adapter was seen empty long enough";
}

TEST(SimQueue, AServoPulledAfterACommandGoesRightAfterItsReply) {
    // Polls don't trigger this removal; the first block read does, after its own reply has gone
    // out.
    QueueRig rig(R"({"servos": [{"remove_after_command": 205}, {"kind": 4}]})");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(rig.polledKind(), 3) << "polls alone leave it in";
    EXPECT_EQ(rig.exchange(ReadFirstChunk)[ReplyStatus], 1) << "the command itself lands";
    // The same request a second time is refused, so the removal came between the two.
    EXPECT_EQ(rig.exchange(ReadFirstChunk)[ReplyStatus], 0) << "out right after its reply";
    EXPECT_EQ(rig.engine->queuedServoIn(), -1);
}

// Each loop pass takes 20 ms of latency plus 280 ms, so ten of them make the 3 s in the message
// below.
TEST(SimQueue, IdleRuleWaitsForWorkThenForQuietAfterTheLastReply) {
    QueueRig rig(R"({"latency_ms": 20, "servos": [{}, {"kind": 4, "insert_ms": 1000}]})");
    // Polls alone and a look at the adapter's own marker are not work on the servo.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rig.polledKind(), 3);
        rig.pass(280);
    }
    // A read of the adapter's marker, answered by the adapter itself, so the idle clock doesn't
    // start.
    rig.exchange(report({4, CmdReadMarker, 0, 0, 32}));
    rig.pass(500);
    EXPECT_EQ(rig.polledKind(), 3) << "still in after 3 s of polls and a marker read";

    rig.exchange(ReadFirstChunk);
    // The clock once the read's reply is back, which is where the quiet is counted from.
    const std::int64_t replied = rig.now();
    // The poll goes out at replied + 80 and its reply lands at replied + 100, the moment of the
    // pull.
    rig.pass(80);
    // Counted from the request, the servo would be gone before this poll went out.
    EXPECT_EQ(rig.polledKind(), 3) << "answered while still in";
    EXPECT_EQ(rig.engine->queue()[0].removedAtMs, replied + 100)
        << "pulled 100 ms after the reply, polls or not";
    // The next poll, after the pull, finds the adapter empty.
    EXPECT_EQ(rig.polledKind(), 0);
}

// 150 of the 200 quiet milliseconds pass before the unplug, yet after the plug the servo stays in
// for 199 ms and is out at 200, so the 150 ms before the unplug don't count.
TEST(SimQueue, IdleTimeStopsWhileTheAdapterIsOut) {
    QueueRig rig(R"({"servos": [{"remove_when_idle_ms": 200}]})");
    rig.exchange(ReadFirstChunk);
    rig.pass(150);
    rig.engine->unplugAdapter();
    rig.pass(10000);
    rig.engine->plugAdapter();
    // The plug made a new link, so the rig takes it before it talks to the adapter again.
    rig.reconnect();
    ASSERT_NE(rig.link, nullptr);
    EXPECT_EQ(rig.polledKind(), 3) << "the unit waits for the tool to come back";
    rig.pass(199);
    EXPECT_EQ(rig.polledKind(), 3);
    rig.pass(1);
    EXPECT_EQ(rig.polledKind(), 0) << "200 ms of quiet after the adapter came back";
}

} // namespace
