// Profiles: every setting of a block by name, and back. An unedited export must import byte
// for byte, an edit must land, and a value the editor couldn't set must be refused by name.
#include "factoryblock.h"
#include "isodate.h"
#include "jsontext.h"
#include "paramcodec.h"
#include "paramtext.h"
#include "profile.h"
#include "profileexport.h"
#include "sampleblocks.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

using namespace servoprog;

namespace {

using Json = nlohmann::json;

std::string text(const Json& profile) {
    return jsonText(profile, JsonStyle::Indented);
}

TEST(Profile, AnUneditedExportImportsByteForByte) {
    const auto blocks = coretest::sampleBlocks(SERVOPROG_DOCS "/scenarios");
    ASSERT_GT(blocks.size(), 50u);
    for (int kind : {3, 4}) {
        for (const ServoParams& block : blocks) {
            std::string error;
            const auto back = importProfile(text(exportProfile(block, kind)), &error);
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(*back, block) << "kind " << kind;
        }
    }
}

TEST(Profile, AnEditedSettingLandsAndTheRestStays) {
    const ServoParams block = Scenario::defaultBlock("EDIT****", 2022, 3, 4);
    Json profile = exportProfile(block, 3);
    profile["settings"]["angle"] = 150;
    profile["settings"]["lostSignal"] = "go-neutral";
    profile["settings"]["name"] = "NEW";
    std::string error;
    const auto back = importProfile(text(profile), &error);
    ASSERT_TRUE(back) << error;
    const MainParams before = decodeMainParams(block);
    const MainParams after = decodeMainParams(*back);
    EXPECT_EQ(after.angle, 150);
    EXPECT_EQ(after.lostSignal, 2);
    EXPECT_EQ(after.damping, before.damping);
    EXPECT_EQ(after.neutral, before.neutral);
    EXPECT_EQ((*back)[ParamOffset::ServoName], 'N');
    EXPECT_EQ((*back)[ParamOffset::ServoName + 3], '*') << "padded as the servo pads it";
    EXPECT_EQ((*back)[ParamOffset::MadeYear], block[ParamOffset::MadeYear]);
}

TEST(Profile, WithoutRawBytesItStartsFromTheFactoryBlock) {
    std::string error;
    const auto block = importProfile(R"({"kind": 3, "settings": {"angle": 90}})", &error);
    ASSERT_TRUE(block) << error;
    EXPECT_EQ(decodeMainParams(*block).angle, 90);
    EXPECT_EQ(decodeMainParams(*block).damping,
              decodeMainParams(Scenario::defaultBlock("SERVO***", 2021, 5, 3)).damping);
}

TEST(Profile, RefusalsNameTheFieldAndWhatItMayHold) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"settings": {"angle": 0}})", "settings.angle: must be a number from 1 to 255"},
        {R"({"settings": {"angle": 12.5}})", "settings.angle: must be a whole number"},
        {R"({"settings": {"neutral": "left"}})", "settings.neutral: must be a number"},
        {R"({"settings": {"sensitivity": "max"}})", "one of ultra-high, high, medium, low"},
        {R"({"settings": {"softStart": 1}})", "settings.softStart: must be true or false"},
        {R"({"settings": {"lostSignal": 2}})", "one of release, keep-position, go-neutral"},
        // A scaled bar's limits as a profile shows them: its lowest position to one decimal.
        {R"({"settings": {"pwmPercent": 39.1}})",
         "settings.pwmPercent: must be a number from 39.2 to 100"},
        {R"({"kind": 4, "settings": {"proptlSeconds": 25.6}})",
         "settings.proptlSeconds: must be a number from 0 to 25.5"},
        // A level's keys are only a level's, and a kind without levels has no list of them.
        {R"({"settings": {"timeSeconds": 2}})",
         "settings.timeSeconds: is not a setting of a kind-3 servo"},
        {R"({"kind": 4, "settings": {"overload": []}})",
         "settings.overload: is not a setting of a kind-4 servo"},
        {R"({"settings": {"overload": [{"timeSeconds": 1, "power": 50}, {}, {}]}})",
         "settings.overload[0].power: is not a field of an overload level"},
        {R"({"settings": {"overload": [{"timeSeconds": 11}, {}, {}]}})",
         "settings.overload[0].timeSeconds: must be a number from 0 to 10.5"},
        {R"({"settings": {"pulseRange": {"mode": "standard", "lowerUs": 600, "upperUs": 2400}}})",
         "settings.pulseRange: must be standard 500~2500"},
        {R"({"settings": {"overload": [{"timeSeconds": 1, "pwmPercent": 50}]}})",
         "a list of 3 levels"},
        {R"({"settings": {"wobble": 3}})", "settings.wobble: is not a setting of a kind-3 servo"},
        {R"({"kind": 4, "settings": {"angle": 90}})", "is not a setting of a kind-4 servo"},
        {R"({"kind": 5})", "kind: must be a number from 3 to 4"},
        {R"({"raw": "00"})", "raw: must be 190 hex digits"},
        {R"({"settings": {"pulseRange": "standard"}})", "settings.pulseRange: must be an object"},
        {R"({"settings": {"overload": [1, 2, 3]}})", "settings.overload[0]: must be an object"},
        {R"({"colour": "red"})", "colour: is not a field of a profile"},
        {R"({"settings": {"name": "TOO LONG NAME"}})", "at most 8 printable ASCII"},
        {R"({"settings": {"manufactured": "2021-02-30"}})", "a date YYYY-MM-DD"},
        {"[1, 2]", "a profile is a JSON object"},
        {"{", "not JSON"},
        // A bare value is no document at all, told where it starts, whatever follows it.
        {"4", "not JSON: illegal value at offset 1"},
        {" \r\n\t\"x\"", "not JSON: illegal value at offset 5"},
        {"\xEF\xBB\xBF true", "not JSON: illegal value at offset 5"},
        {"4 x", "not JSON: illegal value at offset 1"},
        {"\v{}", "not JSON: illegal value at offset 1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(importProfile(c.json, &error)) << c.json;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.json << ": " << error;
    }
}

/// A profile as export writes it, with one change made to its JSON.
using Edit = std::function<void(Json& profile)>;

Json edited(const ServoParams& block, int kind, const Edit& edit) {
    Json profile = exportProfile(block, kind);
    edit(profile);
    return profile;
}

/// settings.KEY set to value.
Edit setting(const char* key, const Json& value) {
    return [key = std::string(key), value](Json& profile) { profile["settings"][key] = value; };
}

/// settings.overload[level].KEY set to value.
Edit levelValue(int level, const char* key, const Json& value) {
    return [level, key = std::string(key), value](Json& profile) {
        profile["settings"]["overload"][std::size_t(level)][key] = value;
    };
}

std::string compact(const Json& object) {
    return jsonText(object, JsonStyle::Compact);
}

std::set<std::size_t> differingOffsets(const ServoParams& a, const ServoParams& b) {
    std::set<std::size_t> offsets;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            offsets.insert(i);
    return offsets;
}

// The factory block holds 28.6 % at level 3 (the editor's least, 29 %, as its byte reads back);
// an edit of level 1's time used to be refused for it, as if the untouched value had been typed.
TEST(Profile, OneEditOfTheFactoryBlockChangesThatSettingAlone) {
    using namespace ParamOffset;
    const struct {
        const char* name;
        int kind;
        Edit edit;
        std::set<std::size_t> changes;
    } cases[] = {
        {"level 1 time", 3, levelValue(0, "timeSeconds", 5.1), {Level1Time}},
        {"level 3 time", 3, levelValue(2, "timeSeconds", 10.2), {Level3Time}},
        {"level 2 percent", 3, levelValue(1, "pwmPercent", 50.2), {Level2Pwm}},
        {"level 1 percent to the least", 3, levelValue(0, "pwmPercent", 28.6), {Level1Pwm}},
        {"level 3 percent up", 3, levelValue(2, "pwmPercent", 35.3), {Level3Pwm}},
        {"angle", 3, setting("angle", 90), {Angle, AngleCopy}},
        {"lost signal", 3, setting("lostSignal", "release"), {ModeFlags}},
        {"pulse range",
         3,
         setting("pulseRange", Json{{"mode", "standard"}, {"lowerUs", 900}, {"upperUs", 2100}}),
         {PpmUpper, PpmUpper + 1, PpmLower, PpmLower + 1}},
        {"ProPTL", 4, setting("proptlSeconds", 3.0), {Level1Time}},
    };
    for (const auto& c : cases) {
        const ServoParams factory = factoryBlock(c.kind == 4 ? KindSecond : KindMain);
        std::string error;
        const auto back = importProfile(text(edited(factory, c.kind, c.edit)), &error);
        ASSERT_TRUE(back) << c.name << ": " << error;
        EXPECT_EQ(differingOffsets(factory, *back), c.changes) << c.name;
        // And the edit reads back as it was asked for.
        Json expected = exportProfile(factory, c.kind);
        c.edit(expected);
        EXPECT_EQ(compact(settingsJson(*back, c.kind)), compact(expected["settings"])) << c.name;
    }
    // The percent a level shows names its byte: the least is the editor's 29 %.
    std::string error;
    const auto least = importProfile(
        text(edited(factoryBlock(KindMain), 3, levelValue(0, "pwmPercent", 28.6))), &error);
    ASSERT_TRUE(least) << error;
    EXPECT_EQ((*least)[ParamOffset::Level1Pwm], overloadPwmToByte(29));
}

// Every value the servo's own factory block holds is one a profile may set, even over a
// block where every setting differs.
TEST(Profile, EveryFactoryValueImportsOverAnotherBlock) {
    for (int kind : {3, 4}) {
        const ServoParams factory = factoryBlock(kind == 4 ? KindSecond : KindMain);
        ServoParams other = factory;
        MainParams main = decodeMainParams(other);
        main.angle = 90;
        main.neutral = 20;
        main.damping = 400;
        main.pwm = 150;
        main.sensitivity = 0;
        main.pulseMode = PulseMode::NarrowBand;
        main.lostSignal = 2;
        main.inversion = true;
        main.overload = {{{80, 3}, {70, 6}, {50, 9}}};
        encodeMainParams(main, other);
        other[ParamOffset::Level1Time] = 40; // kind 4: ProPTL 4.0 s
        ASSERT_NE(compact(settingsJson(other, kind)), compact(settingsJson(factory, kind)));

        Json profile = exportProfile(other, kind);
        Json settings = settingsJson(factory, kind);
        // The identity is the block's own; the settings are the factory's.
        settings["name"] = settingsJson(other, kind)["name"];
        settings["manufactured"] = settingsJson(other, kind)["manufactured"];
        profile["settings"] = settings;
        std::string error;
        const auto back = importProfile(text(profile), &error);
        ASSERT_TRUE(back) << "kind " << kind << ": " << error;
        EXPECT_EQ(compact(settingsJson(*back, kind)), compact(settingsJson(factory, kind)))
            << "kind " << kind;
    }
}

} // namespace
