// What the presence answer and the block say about a servo: its kind, name, date, firmware
// version and whether DEFAULT is offered.
#include "identity.h"
#include "presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace servoprog;

namespace {

// The three bytes after byte 5 of the reply (1, 15, 3) become two upper-case hex digits each,
// after a 'V': 1 gives "01", 15 gives "0F", 3 gives "03". Reply byte 5, the 3 before them, is not
// part of the text.
TEST(PollVersionText, IsTheVersionBytesOfTheReply) {
    PresencePoll poll;
    poll.completed = true;
    const std::uint8_t reply[] = {4, 1, 0, 0, 0, 3, 1, 15, 3};
    std::copy(std::begin(reply), std::end(reply), poll.reply.begin());
    EXPECT_EQ(ServoIdentity::versionText(poll), std::string("V010F03"));
}

// Byte 0 chooses the kind: 3 is main, 2 is read-only, 4 is second, and 0 or 5 is none. Kinds 3 and
// 2 also need byte 2 to be exactly 0x0F, so 0x0E and 0x10 give none. Kind 4 gives second even when
// byte 2 is 0x00.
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

// The name is read from block bytes 64..71. '*' shows as a space and a NUL ends the name early.
// madeText reads day, month and year-since-2000 from bytes 48, 49 and 50, so 7, 3, 21 gives
// "2021/3/7". canRestoreDefaults allows years after 20, and year 20 from month 5 on. So 20/4,
// 19/12 and 0/0 are refused, while 255/0 is allowed.
TEST(ServoIdentityText, NameDateVersionAndDefaultRule) {
    std::uint8_t block[95] = {};
    const char* stored = "AB******";
    std::copy(stored, stored + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), std::string("AB      "));
    const char* cut = "SERVO\0XY";
    std::copy(cut, cut + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), std::string("SERVO"));
    const char* full = "S*RVO850";
    std::copy(full, full + 8, block + 64);
    EXPECT_EQ(ServoIdentity::name(block), std::string("S RVO850"));

    block[48] = 7;
    block[49] = 3;
    block[50] = 21;
    EXPECT_EQ(ServoIdentity::madeText(block), std::string("2021/3/7"));
    EXPECT_EQ(ServoIdentity::versionText(0x01, 0x0F, 0x02), std::string("V010F02"));
    EXPECT_EQ(ServoIdentity::versionText(0xAB, 0x00, 0xFF), std::string("VAB00FF"));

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

// A name is Latin-1 bytes; the text is UTF-8 of the same characters, so a front end that
// decodes UTF-8 shows what the servo stores. Trimming drops only blanks at the ends, Latin-1's
// own blanks (0xA0, 0x85) among them.
TEST(ServoIdentityText, NameBytesAreLatin1AndTrimmingKeepsInnerBlanks) {
    // Each stored Latin-1 byte becomes its UTF-8 form: 0xE9 becomes C3 A9, 0xFF becomes C3 BF, and
    // 0xA0 becomes C2 A0, while 0x7F stays one byte. A NUL ends the name, as in the last case. The
    // trimmed case "\xA0X\x85\t" loses the no-break space, the 0x85 and the tab around the X.
    const struct {
        const char* stored; // 8 bytes
        const char* name;
        const char* trimmed;
    } cases[] = {
        {"**AB*C**", "  AB C  ", "AB C"},
        {"\xE9t\xE9*****", "\xC3\xA9t\xC3\xA9     ", "\xC3\xA9t\xC3\xA9"},
        {"\xA0X\x85\t****", "\xC2\xA0X\xC2\x85\t    ", "X"},
        {"********", "        ", ""},
        {"\x7F\xFF\0ZZZZZ", "\x7F\xC3\xBF", "\x7F\xC3\xBF"},
    };
    for (const auto& c : cases) {
        std::uint8_t block[95] = {};
        std::copy(c.stored, c.stored + 8, block + 64);
        EXPECT_EQ(ServoIdentity::name(block), c.name) << c.stored;
        EXPECT_EQ(ServoIdentity::trimmedName(block), c.trimmed) << c.stored;
    }
}

// The date is set to 2021/1 first, so only the kind varies in the loop. KindMain is the one kind
// offered DEFAULT here; an unknown kind such as 123 is not. With the year at 19, KindMain is
// refused too.
TEST(ServoIdentityText, DefaultIsOfferedOnlyForKind3ServosThatCanRestore) {
    std::uint8_t block[95] = {};
    block[50] = 21; // 2021: can restore
    block[49] = 1;
    EXPECT_TRUE(ServoIdentity::offersDefault(KindMain, block));
    for (int kind : {KindSecond, KindReadOnly, KindNone, 123})
        EXPECT_FALSE(ServoIdentity::offersDefault(kind, block)) << kind;
    block[50] = 19; // 2019: can't
    EXPECT_FALSE(ServoIdentity::offersDefault(KindMain, block));
}

} // namespace
