// Injected faults and scripted events, request by request.
#include "simrig.h"

using namespace servoprog;
using namespace servoprog::coresim;

namespace {

// Reads 59 bytes of the block from its start; each fault case below sends it three times.
const Report ReadChunk = report({4, 205, 0, 0, 59});
// Asks for four bytes of the presence reply; the event tests read its first data byte, which is 3
// while the default servo is in and 0 once it is out.
const Report Poll = report({4, CmdPollPresence, 0, 0, 4});

// The expected outcome of one FaultEffect: whether the write and the read succeed, and the status
// and error bytes, which are checked only when a reply arrives.
struct FaultCase {
    const char* name;
    FaultEffect effect;
    bool writeOk;
    bool readOk;
    int status;
    int error;
};

// Lets gtest print the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, HitsOnlyTheNthReportOfItsCommand) {
    const FaultCase& c = GetParam();
    Scenario s;
    // The fault aims at the second read-block request; the steps below send a 138, a clean 205,
    // the faulted 205 and a clean 205.
    s.faults.push_back({CmdReadBlock, 2, c.effect});
    SimRig rig(s);

    // Other commands don't advance the count of 205.
    EXPECT_EQ(rig.exchange(report({4, 138, 0, 0, 4}))[ReplyStatus], 1);
    EXPECT_EQ(rig.exchange(ReadChunk)[ReplyStatus], 1) << "first 205 is untouched";

    // Here write and read are called separately rather than through exchange, so a refused write
    // and a missing reply can each be told apart.
    Report reply{};
    EXPECT_EQ(rig.write(ReadChunk), c.writeOk);
    EXPECT_EQ(rig.read(reply), c.readOk);
    if (c.readOk) {
        EXPECT_EQ(reply[ReplyStatus], c.status);
        EXPECT_EQ(reply[ReplyError], c.error);
    }

    const Report third = rig.exchange(ReadChunk);
    EXPECT_EQ(third[ReplyStatus], 1) << "third 205 is untouched";
    EXPECT_EQ(third[ReplyError], 0);
    // The third reply carries the default block's first byte, so the fault did not change the
    // servo's data.
    EXPECT_EQ(third[ReplyData], Scenario().block[0]);
}

// The last argument names each instance after its case, e.g.
// Sim/FaultTable.HitsOnlyTheNthReportOfItsCommand/status2.
INSTANTIATE_TEST_SUITE_P(
    Sim, FaultTable,
    ::testing::Values(FaultCase{"noReply", FaultEffect::NoReply, true, false, 0, 0},
                      FaultCase{"writeFails", FaultEffect::WriteFails, false, false, 0, 0},
                      FaultCase{"status0", FaultEffect::Status0, true, true, 0, 0},
                      FaultCase{"status2", FaultEffect::Status2, true, true, 2, 0},
                      FaultCase{"errorByte", FaultEffect::ErrorByte, true, true, 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The removal fires after two exchanges and the insertion after three: requests one and two see
// the servo, the third finds it gone, and the fourth finds it back.
TEST(SimEvents, ServoLeavesAfterTheNthExchange) {
    Scenario s;
    s.events.push_back({std::nullopt, 2, SimAction::RemoveServo});
    s.events.push_back({std::nullopt, 3, SimAction::InsertServo});
    SimRig rig(s);
    const Report poll = report({4, 138, 0, 0, 4});
    EXPECT_EQ(rig.exchange(poll)[ReplyData], 3);
    EXPECT_EQ(rig.exchange(poll)[ReplyData], 3);
    EXPECT_EQ(rig.exchange(poll)[ReplyData], 0) << "gone after two requests";
    EXPECT_EQ(rig.exchange(poll)[ReplyData], 3) << "back after three";
}

// A count of zero fires before anything is exchanged, so the very first poll already finds no
// servo.
TEST(SimEvents, ZeroReportsAppliesBeforeTheFirstRequest) {
    Scenario s;
    s.events.push_back({std::nullopt, 0, SimAction::RemoveServo});
    SimRig rig(s);
    EXPECT_EQ(rig.exchange(report({4, 138, 0, 0, 4}))[ReplyData], 0);
}

// The first 205 is faulted even though its write fails, so the retry is counted as the second and
// gets a normal reply.
TEST(SimEvents, WriteFailsFaultStillCountsTowardsTheNth) {
    Scenario s;
    s.faults.push_back({CmdReadBlock, 1, FaultEffect::WriteFails});
    SimRig rig(s);
    EXPECT_FALSE(rig.write(ReadChunk));
    EXPECT_EQ(rig.exchange(ReadChunk)[ReplyStatus], 1) << "a retry is the second 205";
}

// Two events share 100 ms and fire in list order, removal then insertion; the 250 ms event is the
// last, so only after it does the scenario count as played out.
TEST(SimEvents, TimedEventsFireWhenDueOnceEachAndInListOrder) {
    Scenario s;
    s.events.push_back({100, std::nullopt, SimAction::RemoveAdapter});
    s.events.push_back({100, std::nullopt, SimAction::InsertAdapter});
    s.events.push_back({250, std::nullopt, SimAction::RemoveServo});
    SimRig rig(s);
    SimLink* first = rig.link;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.host.arrivals, 1);

    // A time of 99 ms is one short of the first event, so nothing fires.
    rig.engine->fireTimedEvents(99);
    EXPECT_EQ(rig.host.removals, 0) << "a millisecond early";

    rig.engine->fireTimedEvents(100);
    EXPECT_EQ(rig.host.removals, 1);
    EXPECT_EQ(rig.host.arrivals, 2) << "pulled and plugged in again: a short unplug";
    EXPECT_TRUE(rig.engine->adapterPlugged());
    EXPECT_FALSE(first->attached);
    EXPECT_NE(rig.host.current, first) << "a fresh connection";
    // The link held from before the unplug stays detached, so writing through it fails with the
    // unplug message.
    EXPECT_FALSE(rig.write(Poll)) << "the old connection is gone";
    EXPECT_EQ(rig.lastError, "adapter unplugged");
    EXPECT_FALSE(rig.engine->scenarioPlayedOut());

    // A second call at the same time fires nothing: each event runs once.
    rig.engine->fireTimedEvents(100);
    EXPECT_EQ(rig.host.removals, 1) << "each event fires once";
    // The rig has to pick up the new connection before it can poll again.
    rig.reconnect();
    EXPECT_EQ(rig.exchange(Poll)[ReplyData], 3);

    rig.engine->fireTimedEvents(250);
    EXPECT_EQ(rig.exchange(Poll)[ReplyData], 0) << "the servo is out";
    EXPECT_TRUE(rig.engine->scenarioPlayedOut());
}

// With 50 ms of latency the reply waits in the link's inputs after the write; the unplug below
// drops it.
TEST(SimEvents, APulledAdapterLosesTheRepliesStillUnderWay) {
    Scenario s;
    s.latencyMs = 50;
    SimRig rig(s);
    ASSERT_TRUE(rig.write(Poll));
    SimLink* gone = rig.link;
    EXPECT_EQ(gone->inputs.size(), 1u);
    rig.engine->unplugAdapter();
    EXPECT_TRUE(gone->inputs.empty());
    Report reply{};
    EXPECT_FALSE(rig.read(reply));
    EXPECT_EQ(rig.lastError, "adapter unplugged");
    EXPECT_EQ(rig.host.current, nullptr);

    rig.engine->plugAdapter();
    rig.reconnect();
    ASSERT_NE(rig.link, nullptr);
    // The clock is read around the exchange: exactly 50 ms passes, the full latency of the new
    // request.
    const std::int64_t before = rig.engine->clockMs();
    EXPECT_EQ(rig.exchange(Poll)[ReplyData], 3);
    EXPECT_EQ(rig.engine->clockMs() - before, 50)
        << "the next reply takes its own latency, not what was left of the lost one";
}

} // namespace
