// What READ makes of the presence answer and of the block's identity bytes.
#include "commands.h"
#include "identity.h"
#include "presence.h"
#include "qtprinters.h"
#include "scripteddevice.h"

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

TEST(PollVersionText, IsTheVersionBytesOfTheReply) {
    PresencePoll poll;
    poll.completed = true;
    poll.reply = report({4, 1, 0, 0, 0, 3, 1, 15, 3});
    EXPECT_EQ(ServoIdentity::versionText(poll), QStringLiteral("V010F03"));
}

TEST(ReadIdentity, ClassifiesKindsTheWayReadDoes) {
    const struct {
        std::uint8_t bytes[4];
        int kind;
    } cases[] = {
        {{3, 1, 0x0F, 2}, KindMain},     {{3, 1, 0x0E, 2}, KindNone},
        {{2, 1, 0x0F, 2}, KindReadOnly}, {{2, 1, 0x10, 2}, KindNone},
        {{4, 1, 0x0F, 2}, KindSecond},   {{4, 1, 0x00, 2}, KindSecond}, // byte 2 not examined
        {{0, 0, 0x0F, 0}, KindNone},     {{5, 1, 0x0F, 2}, KindNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyIdentity(c.bytes), c.kind) << int(c.bytes[0]) << " " << int(c.bytes[2]);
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
