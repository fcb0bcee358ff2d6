// The values of a kind's settings by the table's rows: the order the page and decode show them
// in, which field each row stands for, which values a block holds, and decode's lines.
#include "factoryblock.h"
#include "paramcodec.h"
#include "presence.h"
#include "servokinds.h"
#include "settingvalues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace servoprog;

namespace {

using S = SettingId;

// The kind is dereferenced as found, so a caller must pass a code that kindByCode knows; every
// call here passes one of the named kind constants.
const ServoKind& kind(int code) {
    return *kindByCode(code);
}

// The expected lists are the page order itself. The main kind ends with its three overload levels,
// where each level gives its time and then its PWM, numbered 1 to 3. A kind with no settings, like
// the read-only one, yields an empty list. slotName puts a levelled slot's number into its name,
// so level 2's PWM reads "Level 2 PWM".
TEST(SettingSlots, TheLevelsGoLevelByLevelWhereTheirFirstSettingIs) {
    const std::vector<SettingSlot> main{
        {S::Angle},           {S::Neutral},
        {S::Damping},         {S::PwmPower},
        {S::Sensitivity},     {S::PulseRange},
        {S::SoftStart},       {S::Inversion},
        {S::NarrowBand},      {S::Ssr},
        {S::LostSignal},      {S::OverloadProtection},
        {S::OverloadTime, 1}, {S::OverloadPwm, 1},
        {S::OverloadTime, 2}, {S::OverloadPwm, 2},
        {S::OverloadTime, 3}, {S::OverloadPwm, 3},
    };
    EXPECT_EQ(settingSlots(kind(KindMain)), main);
    const std::vector<SettingSlot> second{{S::SecondKindPwm}, {S::Proptl}, {S::Inversion}};
    EXPECT_EQ(settingSlots(kind(KindSecond)), second);
    EXPECT_TRUE(settingSlots(kind(KindReadOnly)).empty());
    EXPECT_EQ(slotName({S::OverloadPwm, 2}), "Level 2 PWM");
    EXPECT_EQ(slotName({S::Ssr}), "SANWA SSR");
}

/// A value of the slot's control other than the one it holds now.
double anotherValue(const Setting& row, double now) {
    // A check box flips between 0 and 1. Any other control moves to an end of its range: a value
    // at low becomes high, and any other value becomes low. For example, with a range of 0 to 255,
    // a value of 100 gives 0.
    if (row.control == Control::CheckBox)
        return now != 0 ? 0 : 1;
    return now == row.range.low ? row.range.high : row.range.low;
}

// A row wired to another row's field would show one setting's value under another's name.
TEST(SettingValues, EverySlotSetsItsOwnValueAndNoOther) {
    // For every slot, a fresh copy of the decoded factory settings gets one change, and then every
    // slot of the kind is read back. Only the changed slot may differ. A row that writes to
    // another row's field, or two rows that share one field, fails the inner comparison.
    for (const int code : {KindMain, KindSecond}) {
        const ServoKind& k = kind(code);
        const ServoSettings start = decodeSettings(factoryBlock(code));
        for (const SettingSlot slot : settingSlots(k)) {
            SCOPED_TRACE(slotName(slot));
            ServoSettings changed = start;
            // The new value comes from the slot's own control, so it stays within what that
            // control can show.
            const double value = anotherValue(setting(slot.id), settingValue(k, start, slot));
            setSettingValue(k, changed, slot, value);
            for (const SettingSlot other : settingSlots(k))
                EXPECT_EQ(settingValue(k, changed, other),
                          other == slot ? value : settingValue(k, start, other))
                    << slotName(other);
        }
    }
}

// Both kinds have an Inversion slot, so the kind passed in picks the page. Writing it for the
// second kind must leave the main kind's value at 0, and the reverse holds as well.
TEST(SettingValues, InversionIsTheInversionOfTheKindsOwnPage) {
    ServoSettings settings;
    setSettingValue(kind(KindSecond), settings, {S::Inversion}, 1);
    EXPECT_TRUE(settings.secondKind.inversion);
    EXPECT_FALSE(settings.main.inversion);
    EXPECT_EQ(settingValue(kind(KindMain), settings, {S::Inversion}), 0);
    setSettingValue(kind(KindMain), settings, {S::Inversion}, 1);
    EXPECT_TRUE(settings.main.inversion);
}

// The boxes choose the mode as a block's bits do: narrow band wins, and clearing the box that
// isn't chosen leaves the other's choice.
TEST(SettingValues, ThePulseRangeBoxesChooseTheMode) {
    // Each row starts from a mode, sets one box and names the mode expected. Setting a box over
    // Standard picks that box's mode. Clearing the chosen box returns to Standard. SSR set or
    // cleared while narrow band is chosen leaves narrow band.
    const struct {
        PulseMode before;
        SettingId box;
        double value;
        PulseMode after;
    } cases[] = {
        {PulseMode::Standard, S::NarrowBand, 1, PulseMode::NarrowBand},
        {PulseMode::Standard, S::Ssr, 1, PulseMode::SanwaSsr},
        {PulseMode::NarrowBand, S::NarrowBand, 0, PulseMode::Standard},
        {PulseMode::SanwaSsr, S::Ssr, 0, PulseMode::Standard},
        {PulseMode::SanwaSsr, S::NarrowBand, 0, PulseMode::SanwaSsr},
        {PulseMode::NarrowBand, S::Ssr, 0, PulseMode::NarrowBand},
        {PulseMode::NarrowBand, S::Ssr, 1, PulseMode::NarrowBand},
        {PulseMode::SanwaSsr, S::NarrowBand, 1, PulseMode::NarrowBand},
    };
    for (const auto& c : cases) {
        ServoSettings settings;
        settings.main.pulseMode = c.before;
        // ppmRange is set to 1 before each case and checked afterwards, which shows that choosing
        // a pulse mode leaves the range field alone.
        settings.main.ppmRange = 1;
        setSettingValue(kind(KindMain), settings, {c.box}, c.value);
        EXPECT_EQ(settings.main.pulseMode, c.after)
            << int(c.before) << " " << setting(c.box).name << " " << c.value;
        EXPECT_EQ(settings.main.ppmRange, 1);
    }
}

TEST(SettingValues, HeldOnlyWhereTheBlockKeepsThem) {
    const struct {
        PulseMode mode;
        bool protection;
        bool rangeHeld;
    } cases[] = {
        {PulseMode::Standard, true, true},
        {PulseMode::NarrowBand, false, false},
        {PulseMode::SanwaSsr, true, false},
    };
    for (const auto& c : cases) {
        ServoSettings settings;
        settings.main.pulseMode = c.mode;
        settings.main.overloadProtection = c.protection;
        for (const SettingValue& v : settingValues(kind(KindMain), settings)) {
            // Levels are tested first, so a slot with a level above 0 follows overload protection
            // whatever its id. PulseRange is held only in Standard mode, and every other slot is
            // expected to be held in all three rows.
            const bool expected = v.slot.level > 0             ? c.protection
                                  : v.slot.id == S::PulseRange ? c.rangeHeld
                                                               : true;
            EXPECT_EQ(v.held, expected) << slotName(v.slot) << " mode " << int(c.mode);
        }
    }
}

TEST(SettingValues, TextsAsTheEditorShowsThem) {
    ServoSettings settings;
    // In SSR mode the pulse range text is the SSR one ("130~470 us"), not one of the PPM ranges,
    // and the two boxes read on and off.
    settings.main.pulseMode = PulseMode::SanwaSsr;
    settings.main.lostSignal = 7; // no such item: the last one's words
    // Level 2 is index 1 of overload. The first member is shown as the PWM, 28.627… rounded to
    // "28.6 %", and the second as the time, "20.4 S".
    settings.main.overload[1] = {28.627450942993164, 20.4};
    settings.main.sensitivity = 0;
    // proptl counts tenths of a second: 25 is shown as "2.5 s".
    settings.secondKind.proptl = 25;
    const std::pair<SettingSlot, const char*> main[] = {
        {{S::PulseRange}, "130~470 us"},  {{S::Ssr}, "on"},
        {{S::NarrowBand}, "off"},         {{S::LostSignal}, "Go Neutral Position"},
        {{S::OverloadTime, 2}, "20.4 S"}, {{S::OverloadPwm, 2}, "28.6 %"},
        {{S::Sensitivity}, "Ultra High"}, {{S::PwmPower}, "39.2 %"},
    };
    for (const auto& [slot, text] : main)
        EXPECT_EQ(settingText(kind(KindMain), settings, slot), text) << slotName(slot);
    EXPECT_EQ(settingText(kind(KindSecond), settings, {S::Proptl}), "2.5 s");
}

// The captions begin with the name and manufacture lines and then give one line per setting. Each
// level's time and PWM are merged into a single "Level n" line, whose text joins them with a
// comma.
TEST(SettingLines, CaptionsAreTheEditorsWordsAndTheLevelsShareALine) {
    ServoParams block = factoryBlock(KindMain);
    std::vector<std::string> captions;
    std::vector<std::string> texts;
    for (const SettingLine& line : settingLines(kind(KindMain), block)) {
        captions.push_back(line.caption);
        texts.push_back(line.text);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Servo Name", "Manufacture", "Servo Angle", "Servo Neutral",
                            "Damping Factor", "PWM Power", "Sensitivity", "PPM Range", "Soft Start",
                            "Inversion", "Narrow Band", "SANWA SSR", "Lose PPM Protection",
                            "Over Load Protection", "Level 1", "Level 2", "Level 3"}));
    EXPECT_EQ(texts.back(), "10.4 S, 28.6 %");

    // Without protection the levels' bytes mean nothing, and have no line.
    MainParams params = decodeMainParams(block);
    // Protection is cleared through the codec, so the block's bytes change the way a write would
    // change them. The last line is then the protection line itself, and no Level lines follow it.
    params.overloadProtection = false;
    encodeMainParams(params, block);
    const std::vector<SettingLine> off = settingLines(kind(KindMain), block);
    EXPECT_EQ(off.back().line(), "Over Load Protection: off");
}

} // namespace
