// Which settings of a block the editor could never have set, for each kind, and the factory
// block every such check and the editing without a servo start from.
#include "factoryblock.h"
#include "paramcodec.h"
#include "plausibility.h"
#include "presence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

// Names are kept in the order they were found, so each case checks the order of the findings as
// well as which settings are named.
std::vector<std::string> namesOf(const std::vector<Implausible>& found) {
    std::vector<std::string> names;
    for (const Implausible& i : found)
        names.push_back(i.setting);
    return names;
}

struct Case {
    const char* name;
    int kind;
    std::function<void(ServoParams&)> change;
    /// The settings named, in order; empty: plausible.
    std::vector<std::string> expected;
    // The printed value expected for the first finding. When it is left empty, only the names are
    // checked.
    const char* value = "";
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Plausibility : public ::testing::TestWithParam<Case> {};

TEST_P(Plausibility, NamesTheSettingsOutsideTheEditorsRanges) {
    const Case& c = GetParam();
    // Each case starts from the factory block of its own kind and makes one change, so any finding
    // comes from that change.
    ServoParams block = factoryBlock(c.kind);
    c.change(block);
    const std::vector<Implausible> found = implausibleSettings(c.kind, block);
    EXPECT_EQ(namesOf(found), c.expected);
    // The value is checked only when something was found and the case names a value. The allowed
    // range must then be non-empty.
    if (!found.empty() && *c.value) {
        EXPECT_EQ(found[0].value, c.value);
        EXPECT_FALSE(found[0].allowed.empty());
    }
}

const auto unchanged = [](ServoParams&) {};

// Cases are named case0, case1 and so on because gtest parameter names may not contain the spaces
// and symbols in the labels.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Plausibility,
    ::testing::Values(Case{"factory kind 3", KindMain, unchanged, {}},
                      Case{"factory kind 4", KindSecond, unchanged, {}},
                      Case{"angle 0",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Angle] = 0; },
                           {"Servo Angle"},
                           "0"},
                      Case{"neutral byte 0",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Neutral] = 0; },
                           {"Servo Neutral"},
                           "-128"},
                      Case{"PWM 0 %",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Set1Pwm] = 0; },
                           {"PWM Power"},
                           "0.0 %"},
                      Case{"PWM just below the bar",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Set1Pwm] = 99; },
                           {"PWM Power"},
                           "38.8 %"},
                      Case{"PWM of the set not shown",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Set2Pwm] = 0; },
                           {}},
                      Case{"PWM of the set shown by SetSelect",
                           KindMain,
                           [](ServoParams& b) {
                               b[ParamOffset::Set2Pwm] = 0;
                               // Once the selector picks the second set, its PWM is read and named
                               // just like set 1's.
                               b[ParamOffset::SetSelect] = SetSelectSecondSet;
                           },
                           {"PWM Power"}},
                      Case{"damping 0",
                           KindMain,
                           [](ServoParams& b) { writeWord(b, ParamOffset::Set1Damping, 0); },
                           {"Damping Factor"},
                           "0"},
                      Case{"damping 601",
                           KindMain,
                           [](ServoParams& b) { writeWord(b, ParamOffset::Set1Damping, 601); },
                           {"Damping Factor"}},
                      Case{"overload level below 29 %",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Level2Pwm] = 72; },
                           {"Level 2 PWM"},
                           "28.2 %"},
                      Case{"overload time above 10.5 s",
                           KindMain,
                           [](ServoParams& b) { b[ParamOffset::Level3Time] = 103; },
                           {"Level 3 time"},
                           "10.51 S"},
                      Case{"overload levels don't count while protection is off",
                           KindMain,
                           [](ServoParams& b) {
                               // With the protection bit cleared, the levels are not judged, so
                               // even a zero level PWM passes.
                               b[ParamOffset::ModeFlags] &= ~ModeFlag::OverloadProtection;
                               b[ParamOffset::Level1Pwm] = 0;
                           },
                           {}},
                      Case{"manufacture date 2000/0/0",
                           KindMain,
                           [](ServoParams& b) {
                               // A year byte of 0 prints as 2000.
                               b[ParamOffset::MadeYear] = 0;
                               b[ParamOffset::MadeMonth] = 0;
                               b[ParamOffset::MadeDay] = 0;
                           },
                           {"Manufacture"},
                           "2000/0/0"},
                      Case{"31 February",
                           KindSecond,
                           [](ServoParams& b) {
                               // The day is checked against the length of its month, so 31
                               // February is refused even though 31 is a valid day number.
                               b[ParamOffset::MadeMonth] = 2;
                               b[ParamOffset::MadeDay] = 31;
                           },
                           {"Manufacture"}},
                      Case{"kind 4 PWM 0 %",
                           KindSecond,
                           [](ServoParams& b) { b[ParamOffset::Set1Pwm] = 0; },
                           {"PWM Power"},
                           "0.0 %"},
                      Case{"kind 4 reads no angle",
                           KindSecond,
                           [](ServoParams& b) { b[ParamOffset::Angle] = 0; },
                           {}},
                      Case{"a zero block, kind 3",
                           KindMain,
                           [](ServoParams& b) { b.fill(0); },
                           {"Servo Angle", "Servo Neutral", "Damping Factor", "PWM Power",
                            "Manufacture"}},
                      Case{"a zero block, kind 4",
                           KindSecond,
                           [](ServoParams& b) { b.fill(0); },
                           {"PWM Power", "Manufacture"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(Plausibility, AKindWithoutAPageHasNothingToJudge) {
    ServoParams zero{};
    EXPECT_TRUE(implausibleSettings(KindNone, zero).empty());
}

TEST(Plausibility, TheDescriptionNamesSettingValueAndRange) {
    ServoParams block = factoryBlock(KindMain);
    block[ParamOffset::Angle] = 0;
    // The description is the setting's name, its printed value and its allowed range.
    EXPECT_EQ(describeImplausible(implausibleSettings(KindMain, block)),
              "Servo Angle is 0 (allowed: 1 to 255)");
}

// The editor shows the factory block as it is and writes it back unchanged: every byte the
// editor sets already holds what it would write.
TEST(FactoryBlock, GoesThroughTheEditorsCodecUnchanged) {
    for (int kind : {KindMain, KindSecond}) {
        const ServoParams factory = factoryBlock(kind);
        ServoParams again = factory;
        // The encoder writes over a copy of the factory block, so any byte the codec doesn't set
        // keeps its factory value. Equality then shows that decoding and re-encoding changes
        // nothing.
        encodeSettings(kind, decodeSettings(factory), again);
        EXPECT_EQ(again, factory) << "kind " << kind;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&factory[ParamOffset::ServoName]), 8),
                  "SERVO***");
    }
}

} // namespace
