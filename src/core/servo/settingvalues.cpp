/*
 * Maps each slot of a servo kind's settings onto a field of the decoded ServoSettings, for reading
 * and for writing, and derives the texts the editor and decode show. settingSlots() fixes the slot
 * order, and the two switch functions tie each SettingId to its field. settingHeld() and
 * settingText() both work from that field. settingValues() bundles value, held flag and text per
 * slot, and settingLines() folds those into caption and text lines. Slots kept per level carry
 * level 1..OverloadLevels and index the overload array through a clamp; every other slot carries
 * level 0.
 */
#include "settingvalues.h"

#include "identity.h"
#include "textformat.h"
#include "valuelabels.h"

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

/// "Level %1 time" for a level: "Level 2 time".
std::string withLevel(const char* pattern, int level) {
    // Only the first "%1" is replaced, and a pattern without one comes back unchanged: "Level %1
    // time" with level 2 gives "Level 2 time".
    std::string name = pattern;
    const std::size_t at = name.find("%1");
    if (at != std::string::npos)
        name.replace(at, 2, std::to_string(level));
    return name;
}

double flag(bool on) {
    // Gives a check box's value as 1 or 0, the same scale setSettingValue reads back with its
    // nonzero test.
    return on ? 1 : 0;
}

int whole(double value) {
    // lround rounds halves away from zero before narrowing, so 2.5 stores 3 and -2.5 stores -3.
    return static_cast<int>(std::lround(value));
}

bool onSecondPage(const ServoKind& kind) {
    return kind.page == EditorPage::SecondKind;
}

std::size_t levelIndex(SettingSlot slot) {
    // Clamps the level into 1..OverloadLevels before subtracting one, so the index is 0..2. A
    // level-0 slot reads index 0, and level 5 reads index 2.
    return static_cast<std::size_t>(std::clamp(slot.level, 1, OverloadLevels) - 1);
}

} // namespace

bool perLevel(const Setting& row) {
    // Uses the same "%1" marker that withLevel() fills in, so a row is per level exactly when its
    // name can take a level number.
    return std::string(row.name).find("%1") != std::string::npos;
}

std::string slotName(SettingSlot slot) {
    return withLevel(setting(slot.id).name, slot.level);
}

// The first pass collects the per-level ids in the kind's order. The second pass emits the others
// as level 0 and puts every level's group at the first per-level id, skipping the later per-level
// ids. For settings {A, T, P, B} with T and P per level, the result is A0, T1, P1, T2, P2, T3, P3,
// B0. levelled.front() is reached only when a per-level id exists, so the vector is not empty
// there.
std::vector<SettingSlot> settingSlots(const ServoKind& kind) {
    std::vector<SettingSlot> slots;
    std::vector<SettingId> levelled;
    for (const SettingId id : kind.settings)
        if (perLevel(setting(id)))
            levelled.push_back(id);
    for (const SettingId id : kind.settings) {
        if (!perLevel(setting(id))) {
            slots.push_back({id, 0});
        } else if (id == levelled.front()) {
            for (int level = 1; level <= OverloadLevels; ++level)
                for (const SettingId each : levelled)
                    slots.push_back({each, level});
        }
    }
    return slots;
}

// Inversion reads the second kind's flag on the second kind's page. NarrowBand and Ssr both come
// from the single pulseMode, so at most one of them reads 1. An id outside the switch reads 0.
double settingValue(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot) {
    const MainParams& p = settings.main;
    const SecondKindParams& second = settings.secondKind;
    switch (slot.id) {
    case SettingId::Angle:
        return p.angle;
    case SettingId::Neutral:
        return p.neutral;
    case SettingId::Damping:
        return p.damping;
    case SettingId::PwmPower:
        return p.pwm;
    case SettingId::Sensitivity:
        return p.sensitivity;
    case SettingId::PulseRange:
        return p.ppmRange;
    case SettingId::SoftStart:
        return flag(p.softStart);
    case SettingId::Inversion:
        return flag(onSecondPage(kind) ? second.inversion : p.inversion);
    case SettingId::NarrowBand:
        return flag(p.pulseMode == PulseMode::NarrowBand);
    case SettingId::Ssr:
        return flag(p.pulseMode == PulseMode::SanwaSsr);
    case SettingId::LostSignal:
        return p.lostSignal;
    case SettingId::OverloadProtection:
        return flag(p.overloadProtection);
    case SettingId::OverloadTime:
        return p.overload[levelIndex(slot)].timeSeconds;
    case SettingId::OverloadPwm:
        return p.overload[levelIndex(slot)].pwmPercent;
    case SettingId::SecondKindPwm:
        return second.pwm;
    case SettingId::Proptl:
        return second.proptl;
    }
    return 0;
}

// Integer fields store the rounded value through whole(). The overload time and power are stored
// as given, keeping spin-edit fractions such as 1.4.
void setSettingValue(const ServoKind& kind, ServoSettings& settings, SettingSlot slot,
                     double value) {
    MainParams& p = settings.main;
    SecondKindParams& second = settings.secondKind;
    // Any nonzero value ticks a box, negative ones included.
    const bool on = value != 0;
    switch (slot.id) {
    case SettingId::Angle:
        p.angle = whole(value);
        break;
    case SettingId::Neutral:
        p.neutral = whole(value);
        break;
    case SettingId::Damping:
        p.damping = whole(value);
        break;
    case SettingId::PwmPower:
        p.pwm = whole(value);
        break;
    case SettingId::Sensitivity:
        p.sensitivity = whole(value);
        break;
    case SettingId::PulseRange:
        p.ppmRange = whole(value);
        break;
    case SettingId::SoftStart:
        p.softStart = on;
        break;
    case SettingId::Inversion:
        (onSecondPage(kind) ? second.inversion : p.inversion) = on;
        break;
    case SettingId::NarrowBand:
        // Narrow band takes the mode whenever it is ticked. Clearing it falls back to Standard
        // only if narrow band was the chosen mode.
        if (on)
            p.pulseMode = PulseMode::NarrowBand;
        else if (p.pulseMode == PulseMode::NarrowBand)
            p.pulseMode = PulseMode::Standard;
        break;
    case SettingId::Ssr:
        // Applied in either order, ticking both boxes ends in NarrowBand: SSR first is
        // overwritten, and SSR after narrow band is ignored.
        if (on && p.pulseMode != PulseMode::NarrowBand)
            p.pulseMode = PulseMode::SanwaSsr;
        else if (!on && p.pulseMode == PulseMode::SanwaSsr)
            p.pulseMode = PulseMode::Standard;
        break;
    case SettingId::LostSignal:
        p.lostSignal = whole(value);
        break;
    case SettingId::OverloadProtection:
        p.overloadProtection = on;
        break;
    case SettingId::OverloadTime:
        p.overload[levelIndex(slot)].timeSeconds = value;
        break;
    case SettingId::OverloadPwm:
        p.overload[levelIndex(slot)].pwmPercent = value;
        break;
    case SettingId::SecondKindPwm:
        second.pwm = whole(value);
        break;
    case SettingId::Proptl:
        second.proptl = whole(value);
        break;
    }
}

// Every per-level slot follows the protection flag, so a kind's levels are held or not held all
// together. The pulse range on the second kind's page is held whatever the mode.
bool settingHeld(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot) {
    if (perLevel(setting(slot.id)))
        return settings.main.overloadProtection;
    if (slot.id == SettingId::PulseRange && !onSecondPage(kind))
        return settings.main.pulseMode == PulseMode::Standard;
    return true;
}

std::string settingText(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot) {
    const Setting& row = setting(slot.id);
    const double value = settingValue(kind, settings, slot);
    // The pulse range skips the control switch and names the range that pulseMode and ppmRange
    // together choose. In narrow-band mode it therefore shows the narrow-band range, not a
    // standard position's text.
    if (slot.id == SettingId::PulseRange) {
        const PulseRangeChoice& range =
            pulseRangeChoice(settings.main.pulseMode, settings.main.ppmRange);
        return pulseRangeText(range.lowerUs, range.upperUs);
    }
    switch (row.control) {
    case Control::TrackBar:
        return row.valueText(whole(value));
    case Control::CheckBox:
        return value != 0 ? "on" : "off";
    case Control::DropDown:
        // Out-of-range values are clamped onto the list: a value of 7 with three items shows item
        // 2, and -1 shows item 0.
        return row.valueTexts[std::clamp(whole(value), 0, int(row.valueCount) - 1)];
    case Control::SpinEdit:
        // One decimal and the row's unit: 1.4 with unit "S" gives "1.4 S".
        return text::fixed(value, 1) + " " + row.unit;
    }
    return std::string();
}

std::vector<SettingValue> settingValues(const ServoKind& kind, const ServoSettings& settings) {
    std::vector<SettingValue> values;
    for (const SettingSlot slot : settingSlots(kind))
        values.push_back({slot, settingValue(kind, settings, slot),
                          settingHeld(kind, settings, slot), settingText(kind, settings, slot)});
    return values;
}

// Decodes the raw block first, so the values reflect the block's bytes rather than any editor
// state.
std::vector<SettingValue> settingValues(const ServoKind& kind, const ServoParams& block) {
    return settingValues(kind, decodeSettings(block));
}

std::vector<SettingLine> settingLines(const ServoKind& kind, const ServoParams& block) {
    std::vector<SettingLine> lines{
        {ServoIdentity::NameCaption, ServoIdentity::name(block.data())},
        {ServoIdentity::ManufactureCaption, ServoIdentity::madeText(block.data())}};
    // Starts at 0, so the first per-level value always opens a new line. A level-0 row sets it
    // back to 0.
    int lineLevel = 0;
    for (const SettingValue& v : settingValues(kind, block)) {
        // Values that are not held are skipped before lineLevel changes, so they neither add nor
        // split lines. Consecutive values of one level join the last line: "1.4 S" and then "60.0
        // %" give "1.4 S, 60.0 %".
        const int level = v.slot.level;
        if (level == 0)
            lines.push_back({setting(v.slot.id).name, v.text});
        else if (!v.held)
            continue;
        else if (level == lineLevel)
            lines.back().text += ", " + v.text;
        else
            lines.push_back({withLevel(OverloadLevelName, level), v.text});
        lineLevel = level;
    }
    return lines;
}

} // namespace servoprog
