// A block's settings as decode prints them and as --json and profiles carry them: the editor's
// words line by line, and JSON whose numbers keep their kind (a whole number stays one, a
// percent stays a double), since the documents the front ends write depend on it.
#include "factoryblock.h"
#include "paramtext.h"
#include "presence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

TEST(DescribeParams, TheFactoryBlockInTheEditorsWords) {
    const ServoParams block = factoryBlock(KindMain);
    // The name bytes "SERVO***" print as "SERVO" padded with spaces to eight characters. Level 3's
    // 28.6 % is how the byte for the editor's least value of 29 % reads back.
    const std::vector<std::string> main{
        "Servo Name: SERVO   ",
        "Manufacture: 2021/5/3",
        "Servo Angle: 180",
        "Servo Neutral: 0",
        "Damping Factor: 200",
        "PWM Power: 100.0 %",
        "Sensitivity: Low",
        "PPM Range: 500~2500 us",
        "Soft Start: off",
        "Inversion: off",
        "Narrow Band: off",
        "SANWA SSR: off",
        "Lose PPM Protection: Keep Position",
        "Over Load Protection: on",
        "Level 1: 1.4 S, 60.0 %",
        "Level 2: 5.0 S, 40.0 %",
        "Level 3: 10.4 S, 28.6 %",
    };
    EXPECT_EQ(describeMainParams(block), main);
    EXPECT_EQ(describeParams(block, 3), main);
    // A kind without a page of its own is read as kind 3.
    EXPECT_EQ(describeParams(block, 2), main);
    // The kind-4 page has five lines. Its ProPTL shows 1.4 s, the same value as Level 1's time on
    // the main page.
    const std::vector<std::string> second{
        "Servo Name: SERVO   ", "Manufacture: 2021/5/3", "PWM Power: 100.0 %",
        "ProPTL: 1.4 s",        "Inversion: off",
    };
    EXPECT_EQ(describeSecondKindParams(block), second);
    EXPECT_EQ(describeParams(block, 4), second);
}

TEST(DescribeParams, PulseModesAndProtectionOff) {
    ServoParams block = factoryBlock(KindMain);
    // Assigning the byte replaces every flag the factory block set. That also clears the
    // lost-signal and overload-protection bits, which is why the tail below reads "Release" and
    // "Over Load Protection: off".
    block[ParamOffset::ModeFlags] =
        ModeFlag::NarrowBand | ModeFlag::SanwaSsr | ModeFlag::Inversion | ModeFlag::SoftStart;
    const std::vector<std::string> lines = describeMainParams(block);
    const std::vector<std::string> tail(lines.end() - 8, lines.end());
    // With Narrow Band and SANWA SSR both set, the narrow range 450~1050 is printed and SSR reads
    // off, so Narrow Band takes precedence.
    EXPECT_EQ(tail, (std::vector<std::string>{"Sensitivity: Low", "PPM Range: 450~1050 us",
                                              "Soft Start: on", "Inversion: on", "Narrow Band: on",
                                              "SANWA SSR: off", "Lose PPM Protection: Release",
                                              "Over Load Protection: off"}));
    block[ParamOffset::ModeFlags] = ModeFlag::SanwaSsr;
    // With SSR alone the range is 130~470 us. Index 7 is the PPM Range line of the main page.
    EXPECT_EQ(describeMainParams(block)[7], "PPM Range: 130~470 us");
}

TEST(SettingsJson, KeysValuesAndNumberKinds) {
    const struct {
        const char* name;
        int kind;
        std::function<void(ServoParams&)> change;
        const char* json;
    } cases[] = {
        {"factory kind 3", 3, [](ServoParams&) {},
         R"({"angle":180,"damping":200,"inversion":false,"lostSignal":"keep-position",)"
         R"("manufactured":"2021-05-03","name":"SERVO","neutral":0,"overload":[)"
         R"({"pwmPercent":60.0,"timeSeconds":1.4},{"pwmPercent":40.0,"timeSeconds":5.0},)"
         R"({"pwmPercent":28.6,"timeSeconds":10.4}],"overloadProtection":true,)"
         R"("pulseRange":{"lowerUs":500,"mode":"standard","upperUs":2500},"pwmPercent":100.0,)"
         R"("sensitivity":"low","softStart":false})"},
        {"factory kind 4", 4, [](ServoParams&) {},
         R"({"inversion":false,"manufactured":"2021-05-03","name":"SERVO",)"
         R"("proptlSeconds":1.4,"pwmPercent":100.0})"},
        {"ssr, protection off, odd bytes", 3,
         [](ServoParams& b) {
             // Replacing the flags drops overload protection, so the expected JSON has no
             // "overload" list. Setting both lost-signal bits reads as "go-neutral".
             b[ParamOffset::ModeFlags] =
                 ModeFlag::SanwaSsr | ModeFlag::LostSignalHigh | ModeFlag::LostSignalLow;
             b[ParamOffset::Sensitivity] = 0;
             // Angle 0 is printed as 0 and not refused, because the JSON reports values without
             // judging them.
             b[ParamOffset::Angle] = 0;
             // Byte 100 reads back as the double 39.2 for pwmPercent.
             b[ParamOffset::Set1Pwm] = 100;
             b[ParamOffset::MadeMonth] = 12;
             // Day 255 passes through unchecked, giving "2021-12-255".
             b[ParamOffset::MadeDay] = 255;
             // A space replaces the 'S' of "SERVO***", and the JSON name "ERVO" drops both the
             // leading space and the trailing asterisks.
             b[ParamOffset::ServoName] = ' ';
         },
         R"({"angle":0,"damping":200,"inversion":false,"lostSignal":"go-neutral",)"
         R"("manufactured":"2021-12-255","name":"ERVO","neutral":0,)"
         R"("overloadProtection":false,)"
         R"("pulseRange":{"lowerUs":130,"mode":"ssr","upperUs":470},"pwmPercent":39.2,)"
         R"("sensitivity":"ultra-high","softStart":false})"},
    };
    for (const auto& c : cases) {
        ServoParams block = factoryBlock(KindMain);
        c.change(block);
        // dump() writes compact text with keys in sorted order, which is the order the expected
        // strings follow.
        EXPECT_EQ(settingsJson(block, c.kind).dump(), c.json) << c.name;
    }
}

// Name bytes above 0x7F are Latin-1 characters; JSON carries them as UTF-8.
TEST(SettingsJson, NameIsUtf8OfTheLatin1Bytes) {
    ServoParams block = factoryBlock(KindMain);
    const char name[] = "\xC4rger**\xA0";
    // Eight name bytes are copied: 0xC4, "rger", two asterisks and 0xA0. Only 0xC4 survives as the
    // two UTF-8 bytes C3 84, while the asterisks and the 0xA0 byte are dropped from the end.
    std::copy(name, name + 8, block.begin() + ParamOffset::ServoName);
    EXPECT_EQ(settingsJson(block, 3)["name"], "\xC3\x84rger");
}

} // namespace
