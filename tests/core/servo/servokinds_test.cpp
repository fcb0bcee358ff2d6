// The tables of servo kinds and settings against the code that reads blocks: the kind numbers
// both ways, every row at its own index, the ranges the codec holds values to, and the bytes
// each setting is said to live in.
#include "factoryblock.h"
#include "paramcodec.h"
#include "presence.h"
#include "servokinds.h"
#include "settingstable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace servoprog;

namespace {

TEST(ServoKinds, CodesAndNumbersBothWays) {
    const struct {
        int code;
        int number;
        bool page;
    } cases[] = {
        {KindMain, 3, true},
        {KindSecond, 4, true},
        {KindReadOnly, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindNumber(c.code), c.number) << c.code;
        EXPECT_EQ(kindCode(c.number), c.code) << c.number;
        EXPECT_EQ(hasEditorPage(c.code), c.page) << c.code;
    }
    for (int unknown : {KindNone, 1, 5, 851, -3}) {
        EXPECT_EQ(kindNumber(unknown), 0) << unknown;
        EXPECT_FALSE(hasEditorPage(unknown)) << unknown;
    }
    for (int unknown : {0, 1, 5, 850})
        EXPECT_EQ(kindCode(unknown), KindNone) << unknown;
}

// --kind, a profile and a servo all give a number; a block is always shown by some page, the
// main one unless the number has a page of its own.
TEST(ServoKinds, EveryNumberIsShownByAPage) {
    const struct {
        int number;
        int pageKind;
    } cases[] = {{3, KindMain}, {4, KindSecond}, {2, KindMain}, {0, KindMain}, {9, KindMain}};
    for (const auto& c : cases) {
        const ServoKind& kind = pageKindOfNumber(c.number);
        EXPECT_EQ(kind.code, c.pageKind) << c.number;
        EXPECT_NE(kind.page, EditorPage::None);
        EXPECT_NE(kind.describe, nullptr);
    }
}

TEST(SettingsTable, EveryRowSitsAtItsOwnId) {
    const auto& table = settingsTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(table[i].id), i) << table[i].name;
}

// A kind's settings have one JSON key each at the top of "settings", except the rows that
// share the pulse range and the overload levels, which live inside their own objects.
TEST(SettingsTable, AKindsTopLevelKeysAreUnique) {
    for (const ServoKind& kind : servoKinds()) {
        std::set<std::string> keys;
        for (const SettingId id : kind.settings) {
            const Setting& s = setting(id);
            if (s.control == Control::SpinEdit || id == SettingId::NarrowBand ||
                id == SettingId::Ssr)
                continue;
            EXPECT_TRUE(keys.insert(s.jsonKey).second) << kind.number << " " << s.jsonKey;
        }
    }
}

// The codec holds every value to its control's range; the table says what that range is.
TEST(SettingsTable, RangesAreWhatTheCodecHoldsValuesTo) {
    struct Case {
        SettingId id;
        std::function<void(MainParams&, SecondKindParams&, int)> set;
        std::function<int(const ServoParams&)> get;
        int code;
    };
    const Case cases[] = {
        {SettingId::Angle, [](MainParams& p, SecondKindParams&, int v) { p.angle = v; },
         [](const ServoParams& b) { return decodeMainParams(b).angle; }, KindMain},
        {SettingId::Neutral, [](MainParams& p, SecondKindParams&, int v) { p.neutral = v; },
         [](const ServoParams& b) { return decodeMainParams(b).neutral; }, KindMain},
        {SettingId::Damping, [](MainParams& p, SecondKindParams&, int v) { p.damping = v; },
         [](const ServoParams& b) { return decodeMainParams(b).damping; }, KindMain},
        {SettingId::PwmPower, [](MainParams& p, SecondKindParams&, int v) { p.pwm = v; },
         [](const ServoParams& b) { return decodeMainParams(b).pwm; }, KindMain},
        {SettingId::Sensitivity, [](MainParams& p, SecondKindParams&, int v) { p.sensitivity = v; },
         [](const ServoParams& b) { return decodeMainParams(b).sensitivity; }, KindMain},
        {SettingId::SecondKindPwm, [](MainParams&, SecondKindParams& s, int v) { s.pwm = v; },
         [](const ServoParams& b) { return decodeSecondKindParams(b).pwm; }, KindSecond},
        {SettingId::Proptl, [](MainParams&, SecondKindParams& s, int v) { s.proptl = v; },
         [](const ServoParams& b) { return decodeSecondKindParams(b).proptl; }, KindSecond},
    };
    for (const Case& c : cases) {
        const SettingRange range = setting(c.id).range;
        for (const auto& [asked, held] : {std::pair<int, double>{-10000, range.low},
                                          {int(range.low), range.low},
                                          {int(range.high), range.high},
                                          {10000, range.high}}) {
            ServoSettings settings = decodeSettings(factoryBlock(c.code));
            c.set(settings.main, settings.secondKind, asked);
            ServoParams block = factoryBlock(c.code);
            encodeSettings(c.code, settings, block);
            EXPECT_EQ(c.get(block), int(held)) << setting(c.id).name << " " << asked;
        }
    }
}

// Each setting changed on its own touches only the bytes (and flag bits) the table says it
// lives in.
TEST(SettingsTable, ASettingChangesOnlyWhereItLives) {
    struct Case {
        SettingId id;
        std::function<void(ServoSettings&)> change;
        int code;
    };
    const Case cases[] = {
        {SettingId::Angle, [](ServoSettings& s) { s.main.angle = 77; }, KindMain},
        {SettingId::Neutral, [](ServoSettings& s) { s.main.neutral = -9; }, KindMain},
        {SettingId::Damping, [](ServoSettings& s) { s.main.damping = 333; }, KindMain},
        {SettingId::PwmPower, [](ServoSettings& s) { s.main.pwm = 150; }, KindMain},
        {SettingId::Sensitivity, [](ServoSettings& s) { s.main.sensitivity = 0; }, KindMain},
        {SettingId::PulseRange, [](ServoSettings& s) { s.main.ppmRange = 2; }, KindMain},
        {SettingId::SoftStart, [](ServoSettings& s) { s.main.softStart = true; }, KindMain},
        {SettingId::Inversion, [](ServoSettings& s) { s.main.inversion = true; }, KindMain},
        {SettingId::LostSignal, [](ServoSettings& s) { s.main.lostSignal = 2; }, KindMain},
        {SettingId::OverloadProtection, [](ServoSettings& s) { s.main.overloadProtection = false; },
         KindMain},
        {SettingId::OverloadTime,
         [](ServoSettings& s) {
             for (OverloadLevel& l : s.main.overload)
                 l.timeSeconds = 3.1;
         },
         KindMain},
        {SettingId::OverloadPwm,
         [](ServoSettings& s) {
             for (OverloadLevel& l : s.main.overload)
                 l.pwmPercent = 77;
         },
         KindMain},
        {SettingId::SecondKindPwm, [](ServoSettings& s) { s.secondKind.pwm = 150; }, KindSecond},
        {SettingId::Proptl, [](ServoSettings& s) { s.secondKind.proptl = 99; }, KindSecond},
        {SettingId::Inversion, [](ServoSettings& s) { s.secondKind.inversion = true; }, KindSecond},
    };
    for (const Case& c : cases) {
        const ServoParams before = factoryBlock(c.code);
        ServoSettings settings = decodeSettings(before);
        c.change(settings);
        ServoParams after = before;
        encodeSettings(c.code, settings, after);
        const Location& where = setting(c.id).where;
        std::set<std::size_t> allowed;
        for (std::size_t i = 0; i < where.count; ++i)
            for (std::size_t byte = 0; byte < where.width; ++byte)
                allowed.insert(where.offsets[i] + byte);
        bool changed = false;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i])
                continue;
            changed = true;
            EXPECT_TRUE(allowed.count(i)) << setting(c.id).name << ": byte " << i;
            if (where.bits != 0 && i == where.offsets[0]) {
                EXPECT_EQ((before[i] ^ after[i]) & ~where.bits, 0)
                    << setting(c.id).name << ": bits outside its own";
            }
        }
        EXPECT_TRUE(changed) << setting(c.id).name;
    }
}

// The two pulse-range check boxes exclude each other, and the levels need the protection.
TEST(SettingsTable, Interlocks) {
    EXPECT_EQ(setting(SettingId::NarrowBand).interlock.rule, Interlock::Excludes);
    EXPECT_EQ(setting(SettingId::NarrowBand).interlock.other, SettingId::Ssr);
    EXPECT_EQ(setting(SettingId::Ssr).interlock.other, SettingId::NarrowBand);
    for (SettingId id : {SettingId::OverloadTime, SettingId::OverloadPwm}) {
        EXPECT_EQ(setting(id).interlock.rule, Interlock::Requires);
        EXPECT_EQ(setting(id).interlock.other, SettingId::OverloadProtection);
    }
}

TEST(SettingsTable, PulseRangeChoicesMatchTheBlocksLimits) {
    // The microseconds a choice names are the counts the codec writes, times 8/49, rounded.
    for (const PulseRangeChoice& c : pulseRangeChoices()) {
        MainParams p;
        p.pulseMode = c.mode;
        p.ppmRange = c.standard < 0 ? 0 : c.standard;
        ServoParams block{};
        encodeMainParams(p, block);
        EXPECT_NEAR(readWord(block, ParamOffset::PpmUpper) * 8.0 / 49.0, c.upperUs, 1.0)
            << c.jsonMode << " " << c.upperUs;
        EXPECT_NEAR(readWord(block, ParamOffset::PpmLower) * 8.0 / 49.0, c.lowerUs, 1.0)
            << c.jsonMode << " " << c.lowerUs;
        EXPECT_EQ(&pulseRangeChoice(c.mode, p.ppmRange), &c);
    }
}

} // namespace
