#pragma once

#include "paramcodec.h"
#include "servokinds.h"
#include "servoparams.h"
#include "settingstable.h"

#include <string>
#include <vector>

namespace servoprog {

// The values of a kind's settings as the editor shows them, by the settings table's rows. This
// is the one place that knows which field of the decoded settings a row stands for; the
// editor's pages, decode's lines, diff and the front ends' documents loop over the rows.

/// How many overload levels a setting kept per level has.
inline constexpr int OverloadLevels = 3;

/// Whether a setting is kept once per overload level (its name has a %1 for the level).
bool perLevel(const Setting& row);

/// One value of a kind's settings: the setting, and for a setting kept per overload level the
/// level (1..3); 0 for any other.
struct SettingSlot {
    SettingId id;
    int level = 0;
    bool operator==(const SettingSlot& other) const {
        return id == other.id && level == other.level;
    }
};

/// A slot's name: the row's name, a level's with its number ("Level 2 time").
std::string slotName(SettingSlot slot);

/// The slots of a kind's settings in the order its page shows them: the kind's settings in
/// order, except that the settings kept per level go level by level (a level's time, then its
/// power) from the place of the first of them.
std::vector<SettingSlot> settingSlots(const ServoKind& kind);

// Values are in the units of the setting's control: a track bar's position, 1 or 0 for a check
// box, a drop-down's item, a spin edit's number.

/// The slot's value in decoded settings.
double settingValue(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot);
/// Sets the slot's value as its control holds it. The pulse-range boxes choose the mode: a
/// ticked narrow band wins over SSR, as in a block with both bits, and clearing a box that
/// isn't the chosen one changes nothing.
void setSettingValue(const ServoKind& kind, ServoSettings& settings, SettingSlot slot,
                     double value);
/// Whether the settings hold the slot's value: the overload levels are held only while
/// protection is on (the block keeps their bytes, which the servo then ignores), the standard
/// range only while no other pulse range is chosen. The editor leaves the control of a value
/// that isn't held as it was, and decode shows no level that isn't.
bool settingHeld(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot);
/// The value as the editor and decode show it after the setting's name: "22", "39.2 %", "on",
/// "Keep Position", "1.4 S". The pulse range names the range chosen, whichever box chose it.
std::string settingText(const ServoKind& kind, const ServoSettings& settings, SettingSlot slot);

/// A slot with its value, whether it is held, and its text.
struct SettingValue {
    SettingSlot slot;
    double value = 0;
    bool held = true;
    std::string text;
};

/// Every value of a kind's settings, in the order of settingSlots().
std::vector<SettingValue> settingValues(const ServoKind& kind, const ServoSettings& settings);
std::vector<SettingValue> settingValues(const ServoKind& kind, const ServoParams& block);

/// One of decode's lines as its caption and its text: "Servo Angle" and "22".
struct SettingLine {
    std::string caption;
    std::string text;
    std::string line() const { return caption + ": " + text; }
};

/// The block's name and date, then a line for every setting of the kind shown once, in the
/// page's order, and one for each overload level whose values are held, its values together
/// ("Level 1" and "1.4 S, 60.0 %").
std::vector<SettingLine> settingLines(const ServoKind& kind, const ServoParams& block);

} // namespace servoprog
