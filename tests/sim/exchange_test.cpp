// The tool's chunked servo-memory operations against the simulator.
#include "reportexchange.h"
#include "simrig.h"

#include <array>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Runs a ReportExchange on the simulator's checked-out device.
struct ExchangeRig : SimRig {
    explicit ExchangeRig(const Scenario& s = Scenario()) : SimRig(s) {
        exchange.activeAdapter = device;
        exchange.setSleeper([](std::chrono::milliseconds) {});
        // Clears what the setup sent, so chunks() sees only the requests the test makes.
        controller->clearWireLog();
    }
    /// (address, length) of every request the adapter took, in order.
    std::vector<std::pair<int, int>> chunks() const {
        std::vector<std::pair<int, int>> list;
        for (const auto& entry : controller->wireLog()) {
            if (entry.toAdapter)
                list.emplace_back((entry.report[2] << 8) | entry.report[3], entry.report[4]);
        }
        return list;
    }
    ReportExchange exchange;
};

using Chunks = std::vector<std::pair<int, int>>;

TEST(SimExchange, ReadsTheWholeBlockInChunksOf59And36) {
    ExchangeRig rig;
    std::array<std::uint8_t, 128> buffer{};
    // The buffer is larger than needed. The two chunks, 59 and 36 bytes, cover the 95 bytes that
    // are compared.
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadBlock, 0, buffer.data(), ServoBlockLength));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 95, Scenario().block.begin()));
    EXPECT_EQ(rig.chunks(), (Chunks{{0, 59}, {59, 36}}));
}

TEST(SimExchange, WrittenBlockReadsBack) {
    ExchangeRig rig;
    Scenario::Block written{};
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(255 - i);
    ASSERT_TRUE(rig.exchange.writeServoMemory(CmdWriteBlock, 0, written.data(), 95));
    EXPECT_EQ(rig.controller->adapter().servoMemory(), written);

    Scenario::Block read{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadBlock, 0, read.data(), 95));
    EXPECT_EQ(read, written);
}

TEST(SimExchange, SixtyBytesTakeTwoChunksTheSecondAtAddress59) {
    ExchangeRig rig;
    std::array<std::uint8_t, 60> buffer{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadBlock, 0, buffer.data(), 60));
    // Sixty bytes split into 59 at address 0, then 1 at address 59.
    EXPECT_EQ(rig.chunks(), (Chunks{{0, 59}, {59, 1}}));
    EXPECT_EQ(buffer[59], Scenario().block[59]);
}

TEST(SimExchange, ChunkRunningPastServoMemoryFailsAfterTheFirstChunk) {
    ExchangeRig rig;
    std::array<std::uint8_t, 96> buffer{};
    // Ninety-six bytes: the first chunk of 59 succeeds, and the second, 37 bytes at address 59,
    // runs past the 95-byte memory and fails.
    EXPECT_FALSE(rig.exchange.readServoMemory(CmdReadBlock, 0, buffer.data(), 96));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 59, Scenario().block.begin()))
        << "the first chunk stays in the buffer";
    // The failed chunk puts nothing into the buffer, so its first byte stays zero.
    EXPECT_EQ(buffer[59], 0);
}

TEST(SimExchange, MarkerZeroIsInitialisedByWritingItBack) {
    Scenario s;
    s.marker = 0;
    ExchangeRig rig(s);
    std::array<std::uint8_t, MarkerLength> marker{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadMarker, 0, marker.data(), MarkerLength));
    EXPECT_EQ(marker[0], 0);
    ASSERT_TRUE(
        rig.exchange.writeServoMemory(CmdWriteMarker, MarkerWriteAddress, marker.data(), 32));
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadMarker, 0, marker.data(), MarkerLength));
    EXPECT_EQ(marker[0], MarkerReady);
}

TEST(SimExchange, MarkerAnswersWithoutAServo) {
    Scenario s;
    s.servoPresent = false;
    // The marker is answered by the adapter even when no servo is in it.
    s.marker = 7;
    ExchangeRig rig(s);
    std::array<std::uint8_t, MarkerLength> marker{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadMarker, 0, marker.data(), MarkerLength));
    EXPECT_EQ(marker[0], 7);
}

TEST(SimExchange, PresenceGivesKindAndVersion) {
    Scenario s;
    s.kind = 4;
    s.version = {2, 15, 9};
    ExchangeRig rig(s);
    std::array<std::uint8_t, 4> identity{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdPollPresence, 0, identity.data(), 4));
    // The identity reply is the kind, then the three version numbers, in order.
    EXPECT_EQ(identity, (std::array<std::uint8_t, 4>{4, 2, 15, 9}));
}

TEST(SimExchange, DefaultsThenReadGivesTheFactoryBlock) {
    Scenario s;
    s.factory = Scenario::defaultBlock("FACTORY", 2020, 5, 1);
    ExchangeRig rig(s);
    std::uint8_t answer = 0;
    // Restoring defaults answers with one byte, then replaces the block with the scenario's
    // factory block.
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdRestoreDefaults, 0, &answer, 1));
    EXPECT_EQ(answer, DefaultsRestored);
    Scenario::Block read{};
    ASSERT_TRUE(rig.exchange.readServoMemory(CmdReadBlock, 0, read.data(), 95));
    EXPECT_EQ(read, s.factory);
}

// Block reads, block writes and restoring defaults all fail when no servo is present.
TEST(SimExchange, BlockCommandsFailWithoutAServo) {
    Scenario s;
    s.servoPresent = false;
    ExchangeRig rig(s);
    Scenario::Block block{};
    EXPECT_FALSE(rig.exchange.readServoMemory(CmdReadBlock, 0, block.data(), 95));
    EXPECT_FALSE(rig.exchange.writeServoMemory(CmdWriteBlock, 0, block.data(), 95));
    std::uint8_t answer = 0;
    EXPECT_FALSE(rig.exchange.readServoMemory(CmdRestoreDefaults, 0, &answer, 1));
}

} // namespace
