/*
 * Checks the adapter detection steps against a ScriptedDevice. One step is checkAdapterMemory,
 * which reads a marker block and may write it back; the other is pollPresence, together with the
 * judgements PresencePoll makes on its reply. The fixture points a ReportExchange at the device
 * and replaces the exchange's sleeper with a no-op, so waits cost nothing. Each test scripts
 * request and reply pairs in order, and TearDown turns every mismatch into a failure and requires
 * every scripted exchange to have been used.
 */
#include "commands.h"
#include "identity.h"
#include "scripteddevice.h"

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

struct DetectionTest : ::testing::Test {
    ScriptedDevice device;
    ReportExchange exchange;
    void SetUp() override {
        exchange.activeAdapter = &device;
        // Any wait the exchange asks for returns at once.
        exchange.setSleeper([](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        for (const auto& m : device.mismatches())
            ADD_FAILURE() << m;
        // A scripted exchange left unused means the code sent fewer requests than expected.
        EXPECT_EQ(device.leftovers(), 0u);
    }
    // Byte 5 holds the marker, and bytes 6 to 36 get the distinct values 0x46 to 0x64, so a
    // write-back can be compared byte for byte with the read.
    static Report markerReply(int marker) {
        Report r = report({4, 1, 0, 0, 0, marker});
        for (int i = 6; i < 37; ++i)
            r[i] = static_cast<std::uint8_t>(0x40 + i);
        return r;
    }
};

TEST_F(DetectionTest, ReadyMarkerPassesWithOneRead) {
    device.expect(report({4, 145, 0, 0, 32}), markerReply(15), 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Ready);
}

TEST_F(DetectionTest, ZeroMarkerIsWrittenBackWithTheMarkerInTheAddressField) {
    device.expect(report({4, 145, 0, 0, 32}), markerReply(0), 5);
    device.expect(report({4, 144, 0x0F, 0x00, 32}), report({4, 1}), 5);
    device.expect(report({4, 145, 0, 0, 32}), markerReply(15), 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Initialised);
    // The 32 bytes read are what goes back.
    const Report& write = device.written().at(1);
    const Report first = markerReply(0);
    // Bytes 5 through 36 of the second written report, 32 in all and marker included, must equal
    // those of the read reply.
    EXPECT_TRUE(std::equal(first.begin() + 5, first.begin() + 37, write.begin() + 5));
}

TEST_F(DetectionTest, CheckFailsOnOtherMarkersAndFailedExchanges) {
    // Marker neither 0 nor 15.
    device.expect(report({4, 145, 0, 0, 32}), markerReply(7), 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
    // The marker read times out.
    device.expectNoReply(report({4, 145, 0, 0, 32}), 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
    // The read answers with an error byte, leaving nothing to judge.
    Report error = markerReply(15);
    // A nonzero byte 2 marks the reply as an error even though its marker reads 15.
    error[2] = 3;
    device.expect(report({4, 145, 0, 0, 32}), error, 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
    // Initialised, but the marker does not read back as 15.
    device.expect(report({4, 145, 0, 0, 32}), markerReply(0), 5);
    device.expect(report({4, 144, 0x0F, 0x00, 32}), report({4, 1}), 5);
    device.expect(report({4, 145, 0, 0, 32}), markerReply(0), 5);
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
    // The marker write is refused.
    device.expect(report({4, 145, 0, 0, 32}), markerReply(0), 5);
    device.expect(report({4, 144, 0x0F, 0x00, 32}), report({4, 0}), 5);
    // A write answered with 0 in byte 1 fails the check before any second read, so nothing more is
    // scripted.
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
}

TEST_F(DetectionTest, PollUsesItsOwnBuffersAndAZeroedRequest) {
    // Both shared buffers are filled with patterns, so the test can show pollPresence neither
    // writes nor reads through them.
    exchange.outReport.fill(0xAB);
    exchange.inReport.fill(0xCD);
    device.expect(report({4, 138, 0, 0, 4}), report({4, 1, 0, 0, 0, 3, 1, 15, 3}));
    const PresencePoll poll = pollPresence(exchange);
    ASSERT_TRUE(poll.completed);
    EXPECT_TRUE(poll.goodStatus());
    EXPECT_EQ(poll.kind(), KindMain);
    // The version text takes reply bytes 6, 7 and 8 (1, 15 and 3) as two hex digits each, after a
    // V.
    EXPECT_EQ(ServoIdentity::versionText(poll), "V010F03");
    for (auto b : exchange.outReport)
        ASSERT_EQ(b, 0xAB);
    for (auto b : exchange.inReport)
        ASSERT_EQ(b, 0xCD);
}

TEST(PresencePollJudgement, KindsAndStatus) {
    struct Case {
        Report reply;
        bool good;
        int kind;
    };
    // In the last two rows the status is bad but the kind stays KindMain, so kind is judged apart
    // from status; status is bad when byte 1 is other than 1 or byte 2 is nonzero.
    const Case cases[] = {
        {report({4, 1, 0, 0, 0, 3, 1, 15, 3}), true, KindMain},
        {report({4, 1, 0, 0, 0, 4, 2, 15, 0}), true, KindSecond},
        {report({4, 1, 0, 0, 0, 4, 2, 14, 0}), true, KindNone},
        {report({4, 1, 0, 0, 0, 2, 1, 15, 3}), true, KindNone},
        {report({4, 1, 0, 0, 0, 0, 0, 0, 0}), true, KindNone},
        {report({4, 2, 0, 0, 0, 3, 1, 15, 3}), false, KindMain}, // status 2 is no servo
        {report({4, 1, 3, 0, 0, 3, 1, 15, 3}), false, KindMain},
    };
    for (const Case& c : cases) {
        PresencePoll poll;
        // Only completed and reply are set, so both judgements depend on nothing else in the poll.
        poll.completed = true;
        poll.reply = c.reply;
        EXPECT_EQ(poll.goodStatus(), c.good) << hex(c.reply);
        EXPECT_EQ(poll.kind(), c.kind) << hex(c.reply);
    }
}

TEST_F(DetectionTest, FailedPollIsNotCompleted) {
    device.expectNoReply(report({4, 138, 0, 0, 4}));
    EXPECT_FALSE(pollPresence(exchange).completed);
    // A failed write leaves the poll uncompleted, just as a missing reply does.
    device.failNextWrite();
    EXPECT_FALSE(pollPresence(exchange).completed);
}

} // namespace
