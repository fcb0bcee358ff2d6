// When the simulated adapter's replies arrive: latency and its jitter, a boot loader busy
// erasing, and a reply that comes after the read gave up. On the virtual clock, so a 3 s erase
// takes no time.
#include "simrig.h"

#include <set>
#include <vector>

using namespace servoprog;
using namespace servoprog::coresim;

namespace {

using std::chrono::milliseconds;

struct TimedRig : SimRig {
    explicit TimedRig(const Scenario& s, const CoreSettings& t = {}) : SimRig(s, t) {}
    /// How long each of count presence exchanges waited for its reply.
    std::vector<std::int64_t> pollWaits(int count) {
        std::vector<std::int64_t> waits;
        for (int i = 0; i < count; ++i) {
            const std::int64_t before = engine->clockMs();
            exchange(report({4, CmdPollPresence, 0, 0, 4}));
            waits.push_back(engine->clockMs() - before);
        }
        return waits;
    }
};

TEST(SimTiming, EachReplyTakesTheLatencyPlusAtMostTheJitterAndReplaysTheSame) {
    Scenario s;
    s.latencyMs = 10;
    s.latencyJitterMs = 20;
    TimedRig rig(s);
    const std::vector<std::int64_t> waits = rig.pollWaits(40);
    for (std::int64_t wait : waits) {
        EXPECT_GE(wait, 10);
        EXPECT_LE(wait, 30);
    }
    EXPECT_GT(std::set<std::int64_t>(waits.begin(), waits.end()).size(), 5u)
        << "the latency varies";
    EXPECT_EQ(TimedRig(s).pollWaits(40), waits) << "a scenario replays the same way";
}

TEST(SimTiming, AReplyLaterThanTheReadIsLeftForTheNextRequestToDrop) {
    Scenario s;
    s.latencyMs = 600;
    TimedRig rig(s);
    ASSERT_TRUE(rig.write(report({4, CmdReadMarker, 0, 0, 1})));
    Report reply{};
    EXPECT_FALSE(rig.readWithin(reply, milliseconds(400)));
    EXPECT_EQ(rig.lastError, "no input report within 400 ms");
    EXPECT_EQ(rig.engine->clockMs(), 400) << "the read waited out its timeout";

    // The late marker arrives meanwhile; the next request must not take it for its answer.
    rig.engine->passTime(milliseconds(300));
    ASSERT_TRUE(rig.write(report({4, CmdPollPresence, 0, 0, 4})));
    ASSERT_TRUE(rig.readWithin(reply, milliseconds(1000)));
    EXPECT_EQ(reply[ReplyData], 3) << "the presence answer, not the marker";
    EXPECT_EQ(rig.engine->clockMs(), 1300);
    const auto& wire = rig.engine->wireLog();
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_FALSE(wire[1].toAdapter) << "the late reply was taken before the second request";
    EXPECT_EQ(wire[1].report[ReplyData], MarkerReady);
    EXPECT_TRUE(wire[2].toAdapter);
}

TEST(SimTiming, AnEraseIsAnsweredAfterTheEraseTimeAndTheNextReplyWaitsBehindIt) {
    Scenario s;
    s.bootEraseMs = 3000;
    CoreSettings codes;
    TimedRig rig(s, codes);
    std::uint8_t entry[4];
    codes.entryBytes(entry);
    rig.exchange(report({4, CmdEnterBoot, 4, entry[0], entry[1], entry[2], entry[3]}));
    // A zero challenge leaves the reply itself as the mask.
    const Report challenge = rig.exchange(report({4, CmdChallenge, 22}));
    Report erase = report({4, CmdBootData, 22});
    const std::uint8_t plain[22] = {10, 0x00, 0x3F};
    for (int i = 0; i < 22; ++i)
        erase[std::size_t(3 + i)] = plain[i] ^ challenge[std::size_t(ReplyData + i)];
    ASSERT_EQ(rig.engine->clockMs(), 0);

    ASSERT_TRUE(rig.write(erase));
    Report ack{};
    EXPECT_FALSE(rig.readWithin(ack, milliseconds(1000))) << "still erasing after a second";
    ASSERT_TRUE(rig.readWithin(ack, milliseconds(10000)));
    EXPECT_EQ(ack[ReplyData], 85);
    EXPECT_EQ(rig.engine->clockMs(), 3000);

    // Erased: the next command is answered at once again.
    rig.exchange(report({4, CmdPollPresence, 0, 0, 4}));
    EXPECT_EQ(rig.engine->clockMs(), 3000);
}

} // namespace
