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
        exchange.setSleeper([](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        for (const auto& m : device.mismatches())
            ADD_FAILURE() << m;
        EXPECT_EQ(device.leftovers(), 0u);
    }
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
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Failed);
}

TEST_F(DetectionTest, PollUsesItsOwnBuffersAndAZeroedRequest) {
    exchange.outReport.fill(0xAB);
    exchange.inReport.fill(0xCD);
    device.expect(report({4, 138, 0, 0, 4}), report({4, 1, 0, 0, 0, 3, 1, 15, 3}));
    const PresencePoll poll = pollPresence(exchange);
    ASSERT_TRUE(poll.completed);
    EXPECT_TRUE(poll.goodStatus());
    EXPECT_EQ(poll.kind(), KindMain);
    EXPECT_EQ(ServoIdentity::versionText(poll), QStringLiteral("V010F03"));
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
        poll.completed = true;
        poll.reply = c.reply;
        EXPECT_EQ(poll.goodStatus(), c.good) << hex(c.reply);
        EXPECT_EQ(poll.kind(), c.kind) << hex(c.reply);
    }
}

TEST(ReadIdentity, ClassifiesKindsTheWayReadDoes) {
    const struct {
        std::uint8_t bytes[4];
        int kind;
    } cases[] = {
        {{3, 1, 0x0F, 2}, KindMain},      {{3, 1, 0x0E, 2}, KindNone},
        {{2, 1, 0x0F, 2}, KindSecondary}, {{2, 1, 0x10, 2}, KindNone},
        {{4, 1, 0x0F, 2}, KindSecond},    {{4, 1, 0x00, 2}, KindSecond}, // byte 2 not examined
        {{0, 0, 0x0F, 0}, KindNone},      {{5, 1, 0x0F, 2}, KindNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyIdentity(c.bytes), c.kind) << int(c.bytes[0]) << " " << int(c.bytes[2]);
}

TEST_F(DetectionTest, FailedPollIsNotCompleted) {
    device.expectNoReply(report({4, 138, 0, 0, 4}));
    EXPECT_FALSE(pollPresence(exchange).completed);
    device.failNextWrite();
    EXPECT_FALSE(pollPresence(exchange).completed);
}

TEST(ServoIdentityText, NameDateVersionAndDefaultRule) {
    std::uint8_t block[95] = {};
    const char* stored = "AB******";
    std::copy(stored, stored + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), QStringLiteral("AB      "));
    const char* cut = "SERVO\0XY";
    std::copy(cut, cut + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), QStringLiteral("SERVO"));
    const char* full = "S*RVO850";
    std::copy(full, full + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), QStringLiteral("S RVO850"));

    block[48] = 7;
    block[49] = 3;
    block[50] = 21;
    EXPECT_EQ(ServoIdentity::madeText(block), QStringLiteral("2021/3/7"));
    EXPECT_EQ(ServoIdentity::versionText(0x01, 0x0F, 0x02), QStringLiteral("V010F02"));
    EXPECT_EQ(ServoIdentity::versionText(0xAB, 0x00, 0xFF), QStringLiteral("VAB00FF"));

    const struct {
        int year, month;
        bool allowed;
    } made[] = {{20, 4, false}, {20, 5, true}, {20, 12, true}, {19, 12, false},
                {19, 5, false}, {21, 1, true}, {0, 0, false},  {255, 0, true}};
    for (auto m : made) {
        block[50] = static_cast<std::uint8_t>(m.year);
        block[49] = static_cast<std::uint8_t>(m.month);
        EXPECT_EQ(ServoIdentity::canRestoreDefaults(block), m.allowed) << m.year << "/" << m.month;
    }
}

} // namespace
