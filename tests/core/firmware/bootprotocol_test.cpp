// The boot protocol on the wire: request layouts, reply judgement, masking and the payloads'
// random fill, against a scripted adapter.
#include "bootprotocol.h"
#include "commands.h"
#include "coresettings.h"
#include "presence.h"
#include "scripteddevice.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Settings whose codes the request layouts show byte by byte: the entry code 0x11223344 goes out
// as 0x11, 0x22, 0x33, 0x44 in the enter request, and the exit code 0xA1B2C3 as 0xA1, 0xB2, 0xC3
// in the leave request.
CoreSettings codes() {
    CoreSettings t;
    t.entryCode = 0x11223344;
    t.exitCode = 0xA1B2C3;
    return t;
}

// Builds an adapter reply with 4 in byte 0, the status in byte 1, the error byte in byte 2 and the
// given data from ReplyData on; every other byte stays zero.
Report reply(int status, int error, std::initializer_list<int> data) {
    Report r{};
    r[0] = 4;
    r[1] = static_cast<std::uint8_t>(status);
    r[2] = static_cast<std::uint8_t>(error);
    int i = ReplyData;
    for (int b : data)
        r[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(b);
    return r;
}

// The protocol talks to the scripted device through link. SetUp points link at the device and
// marks the adapter ready, so every call reaches the script. It also records pauses instead of
// sleeping and makes the random source a counter, so tests can predict each byte.
struct BootFixture : ::testing::Test {
    ScriptedDevice device;
    ReportExchange link;
    LinkState state;
    BootProtocol boot{link, state, codes()};
    std::vector<std::chrono::milliseconds> pauses;
    /// Every random byte drawn, in order.
    std::vector<std::uint8_t> drawn;
    // Seed of the counting random source: draws run 200, 201 … 254, then 255 % 255 wraps to 0, so
    // a drawn byte is never 255.
    int next = 200;

    void SetUp() override {
        link.activeAdapter = &device;
        state.adapterReady = true;
        link.setSleeper([this](std::chrono::milliseconds d) { pauses.push_back(d); });
        boot.setRandom([this] {
            const auto b = static_cast<std::uint8_t>(next++ % 255);
            drawn.push_back(b);
            return b;
        });
    }
    // Each test fails if any request differed from the script or if a scripted request was never
    // sent.
    void TearDown() override {
        for (const auto& m : device.mismatches())
            ADD_FAILURE() << m;
        EXPECT_EQ(device.leftovers(), 0u) << "requests the script expected were never sent";
    }
};

using BootProtocolTest = BootFixture;

TEST_F(BootProtocolTest, CountFiveSendsDataOneToFourWithLengthFour) {
    // Filling the out buffer with 0xEE makes any byte the call leaves untouched visible in the
    // written report.
    link.outReport.fill(0xEE);
    device.expect(report({4, CmdEnterBoot, 4, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE}), reply(1, 0, {}),
                  9);
    const std::uint8_t data[5] = {0x99, 0x01, 0x02, 0x03, 0x04};
    EXPECT_TRUE(boot.sendBootCommand(CmdEnterBoot, data, 5));
    ASSERT_EQ(device.written().size(), 1u);
    // Nothing past the payload is rewritten: the rest is what the buffer held.
    for (int i = 7; i < 64; ++i)
        EXPECT_EQ(device.written()[0][static_cast<std::size_t>(i)], 0xEE) << "byte " << i;
}

// Starting from a copy of the 0xEE-filled buffer checks that only bytes 0 to 24 (header, length
// 22, data) change and bytes 25 onward keep their old value.
TEST_F(BootProtocolTest, OtherCountsSendDataFromZeroWithTheirLength) {
    link.outReport.fill(0xEE);
    std::array<std::uint8_t, 22> data;
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0x30 + i);
    Report expected = link.outReport;
    expected[0] = 4;
    expected[1] = CmdChallenge;
    expected[2] = 22;
    std::copy(data.begin(), data.end(), expected.begin() + 3);
    device.expect(expected, reply(1, 0, {}));
    EXPECT_TRUE(boot.sendBootCommand(CmdChallenge, data.data(), 22));
}

// A write the device refuses makes sendBootCommand return false.
TEST_F(BootProtocolTest, FailedWriteIsReported) {
    device.failNextWrite();
    const std::uint8_t data[22] = {};
    EXPECT_FALSE(boot.sendBootCommand(CmdBootData, data, 22));
}

// With the adapter not ready, every entry point fails without touching the device.
// receiveBootReply returns 0 and leaves the buffer as it was, and no report is written at all.
TEST_F(BootProtocolTest, WithoutReadyAdapterNothingIsSentOrRead) {
    state.adapterReady = false;
    const std::uint8_t data[22] = {};
    EXPECT_FALSE(boot.sendBootCommand(CmdChallenge, data, 22));
    std::uint8_t buffer[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(boot.receiveBootReply(buffer, 6), 0);
    EXPECT_EQ(buffer[0], 7);
    boot.leaveBootLoader();
    std::uint8_t enterReply[6] = {};
    EXPECT_EQ(boot.enter(enterReply), 0);
    EXPECT_FALSE(boot.challenge());
    EXPECT_TRUE(device.written().empty());
}

// arrives says whether the device answers at all; counts says whether receiveBootReply should
// accept the answer and copy its data.
struct ReplyCase {
    const char* name;
    bool arrives;
    int status;
    int error;
    bool counts;
};

class receiveBootReply : public BootFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(receiveBootReply, CountsOnlyWithNonZeroStatusAndNoError) {
    const ReplyCase& c = GetParam();
    const Report request = report({4, CmdEnterBoot});
    if (c.arrives)
        device.expect(request, reply(c.status, c.error, {'V', '1', '.', '3', 9, 8}), 2);
    else
        device.expectNoReply(request, 2);
    // The request goes out through link directly, so receiveBootReply only reads the reply to a
    // request it did not send itself.
    link.outReport = request;
    ASSERT_TRUE(link.sendOut());

    std::array<std::uint8_t, 6> buffer;
    buffer.fill(0x5A);
    const int got = boot.receiveBootReply(buffer.data(), 6);
    if (c.counts) {
        EXPECT_EQ(got, 6);
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{'V', '1', '.', '3', 9, 8}));
    } else {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(buffer[0], 0x5A) << "a reply that doesn't count copies nothing";
    }
}

// Status 1 or 2 with error 0 counts. Status 0, a non-zero error byte or no reply gives 0 with
// nothing copied.
INSTANTIATE_TEST_SUITE_P(Cases, receiveBootReply,
                         ::testing::Values(ReplyCase{"ok", true, 1, 0, true},
                                           ReplyCase{"status2", true, 2, 0, true},
                                           ReplyCase{"status0", true, 0, 0, false},
                                           ReplyCase{"errorByte", true, 1, 3, false},
                                           ReplyCase{"none", false, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The request carries the entry code after a length of 4. Exactly one 5 ms pause goes through the
// sleeper, then the six reply bytes (four version characters and two target bytes) are copied out.
TEST_F(BootProtocolTest, EnterSendsTheEntryCodePausesAndReadsVersionAndTarget) {
    device.expect(report({4, CmdEnterBoot, 4, 0x11, 0x22, 0x33, 0x44}),
                  reply(1, 0, {'V', '1', '.', '3', 0x01, 0x02}), 7);
    std::uint8_t got[6] = {};
    EXPECT_EQ(boot.enter(got), 6);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5)}));
    EXPECT_EQ(got[0], 'V');
    EXPECT_EQ(got[4], 0x01);
    EXPECT_EQ(got[5], 0x02);
}

// The leave request has length 22 although only three code bytes are checked. A reply with status
// 0 still suffices, and exactly one report is written.
TEST_F(BootProtocolTest, LeaveSendsTheExitCodeAndReadsOneReply) {
    device.expect(report({4, CmdLeaveBoot, 22, 0xA1, 0xB2, 0xC3}), reply(0, 0, {}), 6);
    boot.leaveBootLoader();
    EXPECT_EQ(device.written().size(), 1u);
}

// The 22 challenge bytes go out unmasked from byte 3, and each mask byte is the drawn byte XOR the
// reply byte. For i = 0: drawn 200 (0xC8) XOR 17*0+3 = 3 gives 0xCB = 203.
TEST_F(BootProtocolTest, ChallengeTravelsPlainAndTheMaskIsChallengeXorReply) {
    Report answer = reply(1, 0, {});
    for (int i = 0; i < 22; ++i)
        answer[static_cast<std::size_t>(ReplyData + i)] = static_cast<std::uint8_t>(17 * i + 3);
    device.expect(report({4, CmdChallenge, 22}), answer, 3);
    ASSERT_TRUE(boot.challenge());

    ASSERT_EQ(drawn.size(), 22u);
    const Report& sent = device.written().at(0);
    for (std::size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(sent[3 + i], drawn[i]) << "challenge byte " << i;
        EXPECT_EQ(boot.BootMask[i], drawn[i] ^ answer[ReplyData + i]) << "mask byte " << i;
    }
}

// A whole-flash erase keeps a boot loader silent for seconds: every boot reply gets the
// settings' bound, while servo-memory replies keep their second.
TEST_F(BootProtocolTest, BootRepliesWaitTheSettingsBoundMemoryRepliesOneSecond) {
    // A 25000 ms reply bound: the four boot replies read here each wait that long, while the
    // servo-memory read afterwards keeps 1000 ms.
    CoreSettings patient = codes();
    patient.bootReplyTimeout = std::chrono::milliseconds(25000);
    BootProtocol slow{link, state, patient};
    slow.setRandom([] { return std::uint8_t(7); });
    device.expect(report({4, CmdEnterBoot}), reply(1, 0, {'V', '1', '.', '3', 1, 2}), 2);
    device.expect(report({4, CmdChallenge}), reply(1, 0, {}), 2);
    device.expect(report({4, CmdBootData}), reply(1, 0, {BootProtocol::EraseAcknowledged}), 2);
    device.expect(report({4, CmdLeaveBoot}), reply(1, 0, {}), 2);
    device.expect(report({4, CmdReadMarker}), reply(1, 0, {MarkerReady}), 2);

    std::uint8_t version[BootProtocol::EnterReplyLength] = {};
    EXPECT_EQ(slow.enter(version), BootProtocol::EnterReplyLength);
    EXPECT_TRUE(slow.challenge());
    BootProtocol::WorkArea erase = slow.erasePayload(EraseBytes{0x00, 0x3F});
    EXPECT_EQ(slow.sendData(erase), BootProtocol::EraseAcknowledged);
    slow.leaveBootLoader();
    std::uint8_t marker = 0;
    EXPECT_TRUE(link.readServoMemory(CmdReadMarker, 0, &marker, 1));

    using std::chrono::milliseconds;
    EXPECT_EQ(
        device.readTimeouts(),
        (std::vector<milliseconds>{milliseconds(25000), milliseconds(25000), milliseconds(25000),
                                   milliseconds(25000), milliseconds(1000)}));
}

// A challenge nobody answers returns false and must not overwrite the mask set before.
TEST_F(BootProtocolTest, ChallengeWithoutReplyKeepsTheOldMask) {
    boot.BootMask.fill(0x42);
    device.expectNoReply(report({4, CmdChallenge, 22}), 3);
    EXPECT_FALSE(boot.challenge());
    for (std::uint8_t b : boot.BootMask)
        EXPECT_EQ(b, 0x42);
}

// The erase payload is sub-code 10, the two erase bytes and 19 random bytes (200 to 218 here) to
// fill 22 bytes. The rest of the work area reads 0xFF.
TEST_F(BootProtocolTest, ErasePayloadIsSubCodeTwoBytesAndRandomFill) {
    const BootProtocol::WorkArea area = boot.erasePayload({0x12, 0x34});
    EXPECT_EQ(area[0], 10);
    EXPECT_EQ(area[1], 0x12);
    EXPECT_EQ(area[2], 0x34);
    ASSERT_EQ(drawn.size(), 19u);
    for (std::size_t i = 3; i < 22; ++i)
        EXPECT_EQ(area[i], drawn[i - 3]) << "byte " << i;
    for (std::size_t i = 22; i < area.size(); ++i)
        EXPECT_EQ(area[i], 0xFF) << "work area byte " << i;
}

/// A record of count data bytes at 0x1234: count, address, type, data, checksum.
DataRecord record(int count) {
    // Four header bytes (count, 0x12, 0x34, type 0), then count data bytes from 0x80, then 0xC5
    // for the checksum.
    DataRecord r;
    r.bytes = {static_cast<std::uint8_t>(count), 0x12, 0x34, 0x00};
    for (int i = 0; i < count; ++i)
        r.bytes.push_back(static_cast<std::uint8_t>(0x80 + i));
    r.bytes.push_back(0xC5); // stands for the checksum
    return r;
}

// randomFrom is count + 5: byte 0 holds the sub-code and bytes 1 to count+4 the header and data,
// so random fill starts where the checksum would land. For count 1 that is byte 6, with 16 draws;
// count 17 fills all 22 bytes with no draw.
struct FillCase {
    int count;
    int randomFrom; // 22: no fill
};

class RecordPayload : public BootFixture, public ::testing::WithParamInterface<FillCase> {};

TEST_P(RecordPayload, RandomFillFollowsTheDataAndHidesTheChecksum) {
    const FillCase c = GetParam();
    const DataRecord r = record(c.count);
    const BootProtocol::WorkArea area = boot.recordPayload(r);

    // 58 is the sub-code of a record payload, against 10 for an erase.
    EXPECT_EQ(area[0], 58);
    for (int i = 1; i < c.randomFrom; ++i) {
        EXPECT_EQ(area[static_cast<std::size_t>(i)], r.bytes[static_cast<std::size_t>(i - 1)])
            << "byte " << i;
    }
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(22 - c.randomFrom));
    for (int i = c.randomFrom; i < 22; ++i) {
        EXPECT_EQ(area[static_cast<std::size_t>(i)],
                  drawn[static_cast<std::size_t>(i - c.randomFrom)])
            << "byte " << i;
    }
    // With 17 data bytes the record is 22 bytes long, so area[1..21] take bytes 0 to 20 and the
    // checksum, byte 21, lands at area[22], past the 22-byte payload.
    if (c.count == 17) {
        EXPECT_EQ(area[22], 0xC5) << "with 17 data bytes the checksum stays just past the payload";
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, RecordPayload,
                         ::testing::Values(FillCase{0, 5}, FillCase{1, 6}, FillCase{16, 21},
                                           FillCase{17, 22}),
                         [](const auto& info) {
                             return "count" + std::to_string(info.param.count);
                         });

// Every sent byte XOR its mask byte gives the plain payload back, including byte 0, the sub-code,
// so the mask covers all 22 bytes.
TEST_F(BootProtocolTest, DataPayloadsAreMaskedWholeSubCodeIncluded) {
    for (std::size_t i = 0; i < 22; ++i)
        boot.BootMask[i] = static_cast<std::uint8_t>(0xA0 + 3 * i);
    BootProtocol::WorkArea payload = boot.erasePayload({0x01, 0x02});
    const BootProtocol::WorkArea plain = payload;
    device.expect(report({4, CmdBootData, 22}), reply(1, 0, {0x55}), 3);
    EXPECT_EQ(boot.sendData(payload), 0x55);

    const Report& sent = device.written().at(0);
    for (std::size_t i = 0; i < 22; ++i)
        EXPECT_EQ(sent[3 + i] ^ boot.BootMask[i], plain[i]) << "byte " << i;
}

// Three sends in a row: an accepted answer returns its data byte 0x55, a reply with status 0
// returns 0 although its data byte is 0x55, and no reply returns 0 as well.
TEST_F(BootProtocolTest, DataAnswerThatCantBeReadComparesAsZero) {
    device.expect(report({4, CmdBootData, 22}), reply(1, 0, {0x55}), 3);
    // A refused reply carries the previous answer's byte; it must not be taken.
    device.expect(report({4, CmdBootData, 22}), reply(0, 0, {0x55}), 3);
    device.expectNoReply(report({4, CmdBootData, 22}), 3);
    BootProtocol::WorkArea payload = boot.erasePayload({0, 0});
    EXPECT_EQ(boot.sendData(payload), 0x55);
    payload = boot.erasePayload({0, 0});
    EXPECT_EQ(boot.sendData(payload), 0);
    payload = boot.erasePayload({0, 0});
    EXPECT_EQ(boot.sendData(payload), 0);
}

// 255 × 200 = 51000 draws, about 200 per value if spread evenly: each of 0 to 254 must appear at
// least once and 255 never.
TEST(DefaultBootRandom, CoversZeroTo254AndNever255) {
    std::array<int, 256> seen{};
    for (int i = 0; i < 255 * 200; ++i)
        ++seen[defaultBootRandom()];
    EXPECT_EQ(seen[255], 0);
    for (int v = 0; v < 255; ++v)
        EXPECT_GT(seen[static_cast<std::size_t>(v)], 0) << "value " << v << " never drawn";
}

} // namespace
