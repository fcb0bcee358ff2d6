/*
 * Drives ReportExchange against a ScriptedDevice that is handed scripted requests with their
 * replies and hands back each scripted reply. The fixture's TearDown turns any mismatch it
 * records, or scripted request never sent, into a test failure. The sleeper is replaced by a
 * recorder, so the pauses between chunks are checked by length without real waiting. Reads and
 * writes are split into chunks of at most 59 data bytes. Each chunk sits at byte 5 of a 64-byte
 * report whose header is 4, the command, the address high and low bytes, and the chunk length.
 */
#include "commands.h"
#include "reportexchange.h"
#include "scripteddevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// A reply whose data bytes 5..63 count up from `first`, so every copied byte is traceable.
Report countingReply(int status, int error, int first) {
    Report r{};
    r[0] = 4;
    r[1] = static_cast<std::uint8_t>(status);
    r[2] = static_cast<std::uint8_t>(error);
    // Fills data bytes 5..63, which is 59 bytes, the most one chunk carries. With first = 0, byte
    // 5 holds 0 and byte 63 holds 58. The uint8_t cast wraps values above 255, so first = 200 puts
    // 255 at byte 60 and 0 at byte 61.
    for (int i = 5; i < 64; ++i)
        r[i] = static_cast<std::uint8_t>(first + i - 5);
    return r;
}

// Shared by every TEST_F here and by both parameterised suites, so each gets the recorded pauses
// and the end-of-test script check.
struct Fixture : ::testing::Test {
    ScriptedDevice device;
    ReportExchange exchange;
    std::vector<std::chrono::milliseconds> pauses;

    void SetUp() override {
        // The exchange holds a raw pointer to the fixture's own device. Members are destroyed in
        // reverse order, so exchange goes before device and the pointer never outlives its target.
        exchange.activeAdapter = &device;
        // Replaces real sleeping. pauses then lists every pause the exchange asked for, in order,
        // so a test can compare its count and lengths.
        exchange.setSleeper([this](std::chrono::milliseconds d) { pauses.push_back(d); });
    }
    // TearDown still runs when an ASSERT ends the body early, so script mismatches and unsent
    // expected requests are reported even then.
    void TearDown() override {
        for (const auto& m : device.mismatches())
            ADD_FAILURE() << m;
        EXPECT_EQ(device.leftovers(), 0u) << "requests the script expected were never sent";
    }
};

using ReportExchangeTest = Fixture;

TEST_F(ReportExchangeTest, LengthZeroSendsNothingAndSucceeds) {
    // 0x77 is a sentinel. If it is still there afterwards, the zero-length read copied nothing
    // into the buffer.
    std::uint8_t buffer[1] = {0x77};
    EXPECT_TRUE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 0));
    EXPECT_TRUE(exchange.writeServoMemory(CmdWriteBlock, 0, buffer, 0));
    EXPECT_TRUE(device.written().empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(buffer[0], 0x77);
}

// chunks lists each request the exchange must send, as (address, length). Chunk k starts at
// address + 59·k.
struct ChunkCase {
    std::uint16_t address;
    std::uint16_t length;
    std::vector<std::pair<int, int>> chunks; // address, length
};

class ReadChunking : public Fixture, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReadChunking, SplitsIntoChunksOfAtMost59WithAPauseBeforeEach) {
    const ChunkCase& c = GetParam();
    int first = 0;
    // Each chunk's reply counts on from the sum of the earlier chunk lengths. For the 95-byte
    // case, the second reply starts at 59.
    for (auto [address, length] : c.chunks) {
        device.expect(report({4, CmdReadBlock, address >> 8, address & 0xFF, length}),
                      countingReply(1, 0, first), 5);
        first += length;
    }
    // 0xEE marks bytes no chunk wrote, so a short copy shows up as a mismatch with the 0,1,2,…
    // sequence.
    std::vector<std::uint8_t> buffer(c.length, 0xEE);
    ASSERT_TRUE(exchange.readServoMemory(CmdReadBlock, c.address, buffer.data(), c.length));
    // Each chunk's reply data counts on from where the previous chunk's ended.
    std::vector<std::uint8_t> expected(c.length);
    std::iota(expected.begin(), expected.end(), std::uint8_t{0});
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(pauses,
              std::vector<std::chrono::milliseconds>(c.chunks.size(), ReportExchange::ChunkPause));
}

// Worked addresses: 0x0100 + 59 = 0x013B, and 0x1234 + 59 = 0x126F, then + 59 = 0x12AA. 60 = 59 +
// 1 shows 59 is the ceiling, and 119 = 59 + 59 + 1 needs a third chunk of one byte.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadChunking,
    ::testing::Values(ChunkCase{0, 1, {{0, 1}}}, ChunkCase{0, 59, {{0, 59}}},
                      ChunkCase{0x0100, 60, {{0x0100, 59}, {0x013B, 1}}},
                      ChunkCase{0, 95, {{0, 59}, {59, 36}}}, ChunkCase{0, 118, {{0, 59}, {59, 59}}},
                      ChunkCase{0x1234, 119, {{0x1234, 59}, {0x126F, 59}, {0x12AA, 1}}}));

// startNextPause begins the first chunk's pause before the read is asked for. The 10 ms of real
// sleep already count toward it, so the first recorded wait is shortened, here bounded by 15 ms.
// paused() still totals two whole ChunkPause, one per chunk.
TEST_F(ReportExchangeTest, APauseStartedEarlyLeavesOutTheTimeSpentMeanwhileAndCountsWhole) {
    using std::chrono::milliseconds;
    device.expect(report({4, 205, 0, 0, 59}), countingReply(1, 0, 0), 5);
    device.expect(report({4, 205, 0, 59, 36}), countingReply(1, 0, 0), 5);
    std::uint8_t buffer[95] = {};
    exchange.startNextPause();
    // Work the caller does between starting the pause and the request (a backup stored).
    std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 95));
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_LE(pauses[0], milliseconds(15)) << "the time already spent is not waited again";
    EXPECT_EQ(pauses[1], ReportExchange::ChunkPause) << "only the next chunk's pause";
    EXPECT_EQ(exchange.paused(), 2 * ReportExchange::ChunkPause)
        << "the protocol's pauses counted whole";
}

// dropStartedPause throws away the early start. The 10 ms spent before it then count for nothing,
// and the one chunk waits its full ChunkPause.
TEST_F(ReportExchangeTest, APauseStartedEarlyAndDroppedLeavesTheNextChunkItsWholePause) {
    device.expect(report({4, 205, 0, 0, 1}), countingReply(1, 0, 0), 5);
    std::uint8_t buffer[1] = {};
    exchange.startNextPause();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    exchange.dropStartedPause();
    ASSERT_TRUE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 1));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{ReportExchange::ChunkPause});
}

// 95 = 59 + 36. Reply bytes 5..63 of the first reply fill buffer[0..58], and bytes 5..40 of the
// second fill buffer[59..94]. The counting bases 100 and 200 make bytes taken from the wrong reply
// visible.
TEST_F(ReportExchangeTest, Block95TakesReplyBytes5To63ThenBytes5To40) {
    Report first = countingReply(1, 0, 100);
    Report second = countingReply(1, 0, 200);
    device.expect(report({4, 205, 0, 0, 59}), first, 5);
    device.expect(report({4, 205, 0, 59, 36}), second, 5);
    std::uint8_t buffer[95] = {};
    ASSERT_TRUE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 95));
    EXPECT_TRUE(std::equal(buffer, buffer + 59, first.begin() + 5));
    EXPECT_TRUE(std::equal(buffer + 59, buffer + 95, second.begin() + 5));
}

// The 95 data bytes go out as 59 then 36, each at byte 5. The second report's bytes 41..63 must
// equal the first's: only the chunk's own bytes are overwritten in the outgoing report.
TEST_F(ReportExchangeTest, WriteCarriesChunkDataAndLeavesStaleBytesPastIt) {
    std::vector<std::uint8_t> data(95);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    device.expect(report({4, 203, 0, 0, 59}), report({4, 1}), 5);
    device.expect(report({4, 203, 0, 59, 36}), report({4, 1}), 5);
    ASSERT_TRUE(exchange.writeServoMemory(CmdWriteBlock, 0, data.data(), 95));
    ASSERT_EQ(device.written().size(), 2u);
    const Report& a = device.written()[0];
    const Report& b = device.written()[1];
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 59, a.begin() + 5));
    EXPECT_TRUE(std::equal(data.begin() + 59, data.end(), b.begin() + 5));
    // The adapter ignores bytes past the chunk; the tool leaves the first chunk's bytes there.
    EXPECT_TRUE(std::equal(b.begin() + 41, b.end(), a.begin() + 41));
}

// The 4-byte write leaves 9..6 in bytes 5..8 of the outgoing report. The following marker read
// must still carry them, so the request report is not cleared between operations.
TEST_F(ReportExchangeTest, ReadRequestKeepsDataBytesOfThePreviousRequest) {
    std::uint8_t data[4] = {9, 8, 7, 6};
    device.expect(report({4, 144, 0x0F, 0, 4}), report({4, 1}), 5);
    device.expect(report({4, 145, 0, 0, 32}), countingReply(1, 0, 0), 5);
    ASSERT_TRUE(exchange.writeServoMemory(CmdWriteMarker, MarkerWriteAddress, data, 4));
    std::uint8_t marker[32];
    ASSERT_TRUE(exchange.readServoMemory(CmdReadMarker, 0, marker, 32));
    EXPECT_EQ(device.written()[1][5], 9);
    EXPECT_EQ(device.written()[1][8], 6);
}

// status goes to reply byte 1 and error to byte 2 through countingReply. The two flags say whether
// a read and a write with that reply should succeed.
struct ReplyCase {
    const char* name;
    int status;
    int error;
    bool readPasses;
    bool writePasses;
};

class ReplyTest : public Fixture, public ::testing::WithParamInterface<ReplyCase> {};

// Expected verdicts: a read fails on status 0 or on a nonzero error. A write fails only on status
// 0, so error 3 passes it. Status 1 and status 2 both pass.
TEST_P(ReplyTest, ReadJudgesStatusAndErrorWriteOnlyStatus) {
    const ReplyCase& c = GetParam();
    std::uint8_t buffer[4] = {};
    device.expect(report({4, 145, 0, 0, 4}), countingReply(c.status, c.error, 1), 5);
    EXPECT_EQ(exchange.readServoMemory(CmdReadMarker, 0, buffer, 4), c.readPasses);
    device.expect(report({4, 144, 0, 0, 4}), countingReply(c.status, c.error, 1), 5);
    EXPECT_EQ(exchange.writeServoMemory(CmdWriteMarker, 0, buffer, 4), c.writePasses);
}

// The name generator turns each case's name into the instance suffix, e.g.
// Replies/ReplyTest.ReadJudgesStatusAndErrorWriteOnlyStatus/error3.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest,
                         ::testing::Values(ReplyCase{"ok", 1, 0, true, true},
                                           ReplyCase{"status2", 2, 0, true, true},
                                           ReplyCase{"error3", 1, 3, false, true},
                                           ReplyCase{"status0", 0, 0, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first chunk copies 1..59 into buffer[0..58] before the second reply's error 3 fails the
// read. Those bytes stay, and buffer[59] keeps its 0 because nothing of the failed chunk is
// copied.
TEST_F(ReportExchangeTest, FailureOnSecondReadChunkKeepsFirstChunk) {
    device.expect(report({4, 205, 0, 0, 59}), countingReply(1, 0, 1), 5);
    device.expect(report({4, 205, 0, 59, 36}), countingReply(1, 3, 0), 5);
    std::uint8_t buffer[95] = {};
    EXPECT_FALSE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 95));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[58], 59);
    EXPECT_EQ(buffer[59], 0);
}

// A missing reply to the first read chunk ends the read, and a failed send of the first write
// chunk ends the write. So written() holds one report per operation, two in all, and no second
// chunk of either.
TEST_F(ReportExchangeTest, TimeoutAndWriteFailureEndTheOperation) {
    std::uint8_t buffer[95] = {};
    device.expectNoReply(report({4, 205, 0, 0, 59}), 5);
    EXPECT_FALSE(exchange.readServoMemory(CmdReadBlock, 0, buffer, 95));
    device.failNextWrite();
    EXPECT_FALSE(exchange.writeServoMemory(CmdWriteBlock, 0, buffer, 95));
    EXPECT_EQ(device.written().size(), 2u) << "no second chunk after a failure";
}

// activeAdapter is left unset here. Both calls must return false, and the sleeper is a no-op so
// the test cannot stall on a real pause.
TEST(ReportExchangeNoAdapter, FailsWithoutSending) {
    ReportExchange exchange;
    exchange.setSleeper([](std::chrono::milliseconds) {});
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(exchange.readServoMemory(CmdReadMarker, 0, buffer, 4));
    EXPECT_FALSE(exchange.writeServoMemory(CmdWriteMarker, 0, buffer, 4));
}

} // namespace
