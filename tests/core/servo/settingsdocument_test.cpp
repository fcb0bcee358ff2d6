// The tables and a block's values as one JSON document for a front end that builds its editor
// from them, and values laid back over a block: every row there, values as decoded, a round
// trip that changes no byte, a changed value that changes its setting alone, refusals.
#include "factoryblock.h"
#include "paramcodec.h"
#include "presence.h"
#include "sampleblocks.h"
#include "servokinds.h"
#include "settingsdocument.h"
#include "settingvalues.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace servoprog;
using Json = nlohmann::json;

namespace {

/// As a browser page has it: through the text of the document.
Json throughText(const Json& document) {
    // Dumping to text and parsing it again means each test sees only what survives as JSON text,
    // as a page reading the document would.
    return Json::parse(document.dump());
}

// Finds a kind object by its "number" with a linear scan. When none matches, it records a failure
// without stopping the test and returns the whole document, so the caller still gets a live
// reference and its next lookup fails there.
const Json& kindIn(const Json& document, int number) {
    for (const Json& kind : document.at("kinds"))
        if (kind.at("number") == number)
            return kind;
    ADD_FAILURE() << "no kind " << number;
    return document;
}

// Each kind's "settings" array must list its table rows in the same order as kind.settings, with
// every field copied over.
TEST(SettingsDocument, EveryKindWithEveryRowOfItsSettings) {
    const Json document = throughText(settingsTablesJson());
    // Every known kind is looked up below, so equal sizes also rule out extra kinds in the
    // document.
    ASSERT_EQ(document.at("kinds").size(), servoKinds().size());
    for (const ServoKind& kind : servoKinds()) {
        SCOPED_TRACE(kind.number);
        const Json& k = kindIn(document, kind.number);
        EXPECT_EQ(k.at("code"), kind.code);
        // EditorPage::Main maps to "main" and SecondKind to "secondKind"; any other page is
        // written as "none".
        EXPECT_EQ(k.at("page"), kind.page == EditorPage::Main         ? "main"
                                : kind.page == EditorPage::SecondKind ? "secondKind"
                                                                      : "none");
        EXPECT_EQ(k.at("restoresDefaults"), kind.restoresDefaults);
        const Json& rows = k.at("settings");
        // An assert rather than an expect, because rows[i] below would index past the end if the
        // counts differed.
        ASSERT_EQ(rows.size(), kind.settings.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Setting& row = setting(kind.settings[i]);
            const Json& r = rows[i];
            SCOPED_TRACE(row.name);
            EXPECT_EQ(r.at("id"), int(row.id));
            EXPECT_EQ(r.at("name"), row.name);
            EXPECT_EQ(r.at("key"), row.jsonKey);
            EXPECT_EQ(r.at("unit"), row.unit);
            EXPECT_EQ(r.at("range").at("low"), row.range.low);
            EXPECT_EQ(r.at("range").at("high"), row.range.high);
            EXPECT_EQ(r.at("step"), row.step);
            EXPECT_EQ(r.at("tip"), row.tip);
            EXPECT_EQ(r.at("perLevel"), perLevel(row));
            // A row's value texts are a pointer plus a count; an empty list compares equal to an
            // empty JSON array.
            std::vector<std::string> texts(row.valueTexts, row.valueTexts + row.valueCount);
            EXPECT_EQ(r.at("valueTexts").get<std::vector<std::string>>(), texts);
            const Json& lock = r.at("interlock");
            // Whole-object equality, so a row without an interlock must carry only the rule, with
            // no "other" or "tip" keys.
            if (row.interlock.rule == Interlock::None) {
                EXPECT_EQ(lock, Json({{"rule", "none"}}));
            } else {
                EXPECT_EQ(lock.at("rule"),
                          row.interlock.rule == Interlock::Requires ? "requires" : "excludes");
                EXPECT_EQ(lock.at("other"), int(row.interlock.other));
                EXPECT_EQ(lock.at("tip"), row.interlock.tip);
            }
        }
    }
    // The loop above never checks "control", so one kind-3 row of each control type is pinned
    // here: trackBar at 0, dropDown at 10, checkBox at 11, spinEdit at 12.
    const Json& main = kindIn(document, 3).at("settings");
    EXPECT_EQ(main[0].at("control"), "trackBar");
    EXPECT_EQ(main[10].at("control"), "dropDown");
    EXPECT_EQ(main[11].at("control"), "checkBox");
    EXPECT_EQ(main[12].at("control"), "spinEdit");
}

// For every sample block, each editable kind's "values" list must match settingValues slot by slot
// and in order.
TEST(SettingsDocument, ValuesAreTheDecodedOnesOfEverySampleBlock) {
    for (const ServoParams& block : coretest::sampleBlocks(SERVOPROG_DOCS "/scenarios")) {
        const Json document = throughText(settingsDocument(block));
        // Kind 2 has no editor page, so its entry carries no "values" at all.
        EXPECT_FALSE(kindIn(document, 2).contains("values"));
        for (const int code : {KindMain, KindSecond}) {
            const ServoKind& kind = *kindByCode(code);
            const Json& values = kindIn(document, kind.number).at("values");
            const std::vector<SettingValue> expected = settingValues(kind, block);
            ASSERT_EQ(values.size(), expected.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                const Json& v = values[i];
                const SettingValue& e = expected[i];
                EXPECT_EQ(v.at("id"), int(e.slot.id));
                EXPECT_EQ(v.at("level"), e.slot.level);
                // Compared as a double so that level times, which can be fractional, compare the
                // same as whole values.
                EXPECT_EQ(v.at("value").get<double>(), e.value) << slotName(e.slot);
                EXPECT_EQ(v.at("held"), e.held);
                EXPECT_EQ(v.at("text"), e.text);
            }
        }
        // And against the codec's own fields, where a row could be wired to the wrong one.
        const MainParams main = decodeMainParams(block);
        const SecondKindParams second = decodeSecondKindParams(block);
        // The indices pin the level slots. With per-level time and pwm pairs after slot 11, slot
        // 14 is level 1's time and 17 is level 2's pwm.
        const Json& m = kindIn(document, 3).at("values");
        EXPECT_EQ(m[0].at("value"), main.angle);
        EXPECT_EQ(m[1].at("value"), main.neutral);
        EXPECT_EQ(m[14].at("value").get<double>(), main.overload[1].timeSeconds);
        EXPECT_EQ(m[17].at("value").get<double>(), main.overload[2].pwmPercent);
        const Json& s = kindIn(document, 4).at("values");
        EXPECT_EQ(s[0].at("value"), second.pwm);
        EXPECT_EQ(s[1].at("value"), second.proptl);
        // A check box value travels as 1 or 0, not as a JSON boolean.
        EXPECT_EQ(s[2].at("value"), second.inversion ? 1 : 0);
    }
}

// Writing a block's own values back for kind 3 or 4 must leave every byte as it was, including
// bytes that no setting covers.
TEST(SettingsDocument, UnchangedValuesGiveEverySampleBlockBackByteForByte) {
    for (const ServoParams& block : coretest::sampleBlocks(SERVOPROG_DOCS "/scenarios"))
        for (const int number : {3, 4}) {
            // The values are applied over a copy of the same block, so any byte the values don't
            // address keeps its original content.
            ServoParams back = block;
            std::string error;
            EXPECT_TRUE(applySettingValuesJson(throughText(settingValuesJson(block, number)),
                                               number, back, &error))
                << error;
            EXPECT_EQ(back, block) << "kind " << number;
        }
}

/// A value of the slot's control other than now, one a block can hold exactly (a level's
/// value is one of its byte's).
double anotherValue(SettingSlot slot, double now) {
    // A check box flips between 0 and 1. A level takes one of two values converted from bytes, so
    // the block can store it exactly. Any other control moves to the other end of its range; for
    // Servo Angle (1 to 255), a current 1 gives 255 and anything else gives 1.
    const Setting& row = setting(slot.id);
    if (row.control == Control::CheckBox)
        return now != 0 ? 0 : 1;
    if (slot.id == SettingId::OverloadTime)
        return now == overloadTimeFromByte(20) ? overloadTimeFromByte(30)
                                               : overloadTimeFromByte(20);
    if (slot.id == SettingId::OverloadPwm) {
        const double a = overloadPwmFromByte(100);
        return now == a ? double(overloadPwmFromByte(120)) : a;
    }
    return now == row.range.low ? row.range.high : row.range.low;
}

// Over every sample block the editor could have written, each value changed alone: that
// setting reads back as given and every other one as it was, or the change is refused for
// the reason the editor would have (an interlock, a range the block doesn't keep).
TEST(SettingsDocument, AChangedValueChangesItsSettingAlone) {
    // A block is used only if re-encoding its own decoded settings reproduces it exactly.
    // Otherwise the block holds values the editor would not write, and no single change could be
    // isolated.
    for (const ServoParams& block : coretest::sampleBlocks(SERVOPROG_DOCS "/scenarios")) {
        for (const int code : {KindMain, KindSecond}) {
            ServoParams rewritten = block;
            encodeSettings(code, decodeSettings(block), rewritten);
            if (rewritten != block)
                continue; // values out of the editor's ranges: any write changes them
            const ServoKind& kind = *kindByCode(code);
            const ServoSettings before = decodeSettings(block);
            const std::vector<SettingValue> was = settingValues(kind, block);
            for (std::size_t i = 0; i < was.size(); ++i) {
                const SettingSlot slot = was[i].slot;
                SCOPED_TRACE(slotName(slot));
                // The JSON is rebuilt for each slot, so exactly one entry differs from the block's
                // own values. Index i is taken to be the same slot as was[i].
                Json values = settingValuesJson(block, kind.number);
                const double value = anotherValue(slot, was[i].value);
                values[i]["value"] = value;
                ServoParams changed = block;
                std::string error;
                const bool applied = applySettingValuesJson(values, kind.number, changed, &error);

                const Interlock& lock = setting(slot.id).interlock;
                // The other setting is read at level 0. When the rule is None, the check below
                // short-circuits and this value goes unused.
                const bool otherOn = settingValue(kind, before, {lock.other, 0}) != 0;
                // A box may always be cleared.
                const bool clearing = setting(slot.id).control == Control::CheckBox && value == 0;
                // For example, setting Level 1 time while Over Load Protection is off is a
                // Requires case with the other setting off, so it is locked. Ticking Narrow Band
                // while SSR is on is an Excludes case with the other setting on, so it is also
                // locked.
                const bool locked = lock.rule != Interlock::None && !clearing &&
                                    (lock.rule == Interlock::Requires ? !otherOn : otherOn);
                if (locked) {
                    EXPECT_FALSE(applied);
                    EXPECT_EQ(error, slotName(slot) + ": " + lock.tip);
                    EXPECT_EQ(changed, block);
                    continue;
                }
                // If the block could not keep this slot's current value, any change to it is
                // refused with the "can't be kept" message, and the block stays as it was.
                if (!was[i].held) {
                    EXPECT_FALSE(applied);
                    EXPECT_EQ(error,
                              slotName(slot) + ": can't be kept with the other settings as given");
                    EXPECT_EQ(changed, block);
                    continue;
                }
                ASSERT_TRUE(applied) << error;
                const std::vector<SettingValue> now = settingValues(kind, changed);
                // Other slots are compared only where they were held both before and after the
                // change, since a value that isn't held may read back differently.
                for (std::size_t j = 0; j < now.size(); ++j) {
                    if (j == i) {
                        EXPECT_EQ(now[j].value, value);
                    } else if (now[j].held && was[j].held) {
                        EXPECT_EQ(now[j].value, was[j].value) << slotName(now[j].slot);
                    }
                }
            }
        }
    }
}

// The block starts in SSR mode, then Narrow Band is ticked and SSR is cleared in one list.
// Interlocks are judged on the final combination, since ticking 8 while 9 stays on is refused in
// the cases below.
TEST(SettingsDocument, TheBoxesMayTradePlacesInOneGo) {
    ServoParams block = factoryBlock(KindMain);
    MainParams params = decodeMainParams(block);
    params.pulseMode = PulseMode::SanwaSsr;
    encodeMainParams(params, block);
    const Json values = Json::parse(R"([{"id": 8, "level": 0, "value": 1},
                                        {"id": 9, "level": 0, "value": 0}])");
    std::string error;
    ASSERT_TRUE(applySettingValuesJson(values, 3, block, &error)) << error;
    EXPECT_EQ(decodeMainParams(block).pulseMode, PulseMode::NarrowBand);
}

TEST(SettingsDocument, RefusalsNameTheSettingAndChangeNothing) {
    // The cases cover kind 2 having no settings, the wrong shape of list or entry, slots the kind
    // lacks (unknown id, level out of range, missing level, string id), bad values, duplicates,
    // interlocks, and a pulse range the block can't keep.
    const struct {
        int kind;
        const char* values;
        const char* error;
    } cases[] = {
        {2, "[]", "a kind-2 servo has no settings to set"},
        {3, "{}", "values: must be a list of objects with id, level and value"},
        {3, "[1]", "values[0]: must be an object with id, level and value"},
        {3, R"([{"id": 14, "level": 0, "value": 200}])",
         "values[0]: is not a setting of a kind-3 servo"},
        {4, R"([{"id": 0, "level": 0, "value": 20}])",
         "values[0]: is not a setting of a kind-4 servo"},
        {3, R"([{"id": 12, "level": 4, "value": 1}])",
         "values[0]: is not a setting of a kind-3 servo"},
        {3, R"([{"id": 12, "value": 1}])", "values[0]: is not a setting of a kind-3 servo"},
        {3, R"([{"id": "0", "level": 0, "value": 1}])",
         "values[0]: is not a setting of a kind-3 servo"},
        {3, R"([{"id": 0, "level": 0, "value": 256}])",
         "Servo Angle: must be a whole number from 1 to 255"},
        {3, R"([{"id": 0, "level": 0, "value": 22.5}])",
         "Servo Angle: must be a whole number from 1 to 255"},
        {3, R"([{"id": 0, "level": 0, "value": "22"}])", "Servo Angle: must be a number"},
        {3, R"([{"id": 0, "level": 0, "value": 22}, {"id": 0, "level": 0, "value": 23}])",
         "Servo Angle: is given twice"},
        {3, R"([{"id": 6, "level": 0, "value": 2}])", "Soft Start: must be 1 (on) or 0 (off)"},
        {3, R"([{"id": 12, "level": 1, "value": 11}])",
         "Level 1 time: must be a number from 0 to 10.5"},
        {4, R"([{"id": 15, "level": 0, "value": -1}])",
         "ProPTL: must be a whole number from 0 to 255"},
        {3, R"([{"id": 8, "level": 0, "value": 1}, {"id": 9, "level": 0, "value": 1}])",
         "Narrow Band: Not available while SSR is chosen: a servo has one pulse range. Clear SSR "
         "first."},
        {3, R"([{"id": 11, "level": 0, "value": 0}, {"id": 12, "level": 1, "value": 2}])",
         "Level 1 time: Off while Over Load Protection is cleared: tick it to set the levels."},
        {3, R"([{"id": 8, "level": 0, "value": 1}, {"id": 5, "level": 0, "value": 1}])",
         "PPM Range: can't be kept with the other settings as given"},
    };
    // Every case, kind-4 ones included, starts from the main kind's factory block. Only the
    // message and the untouched bytes are checked.
    const ServoParams block = factoryBlock(KindMain);
    for (const auto& c : cases) {
        // Each case gets a fresh copy, so a partial write in one case can't leak into the next
        // case's comparison.
        ServoParams after = block;
        std::string error;
        EXPECT_FALSE(applySettingValuesJson(Json::parse(c.values), c.kind, after, &error))
            << c.values;
        EXPECT_EQ(error, c.error) << c.values;
        // A refusal must leave the block exactly as given, even when earlier entries in the same
        // list were valid.
        EXPECT_EQ(after, block) << c.values;
    }
}

} // namespace
