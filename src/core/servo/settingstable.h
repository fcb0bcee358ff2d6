#pragma once

#include "paramcodec.h"
#include "servoparams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace servoprog {

/// What the editor's control for one setting can be set to, in the control's own units: track
/// bar positions, seconds, percent. Profiles refuse a value outside it, and a block whose
/// settings decode outside it was not made by the editor.
struct SettingRange {
    double low;
    double high;
    constexpr bool contains(double value) const { return value >= low && value <= high; }
};

/// Every setting the editor shows, one row each in settingsTable(), in page order.
enum class SettingId {
    Angle,
    Neutral,
    Damping,
    PwmPower,
    Sensitivity,
    PulseRange,
    SoftStart,
    Inversion,
    NarrowBand,
    Ssr,
    LostSignal,
    OverloadProtection,
    OverloadTime,
    OverloadPwm,
    SecondKindPwm,
    Proptl,
};

/// The control a setting has in the editor.
enum class Control {
    TrackBar, ///< a position; its value label says what the position means
    CheckBox,
    DropDown, ///< one of valueTexts
    SpinEdit, ///< a number with a unit, one per overload level
};

/// A setting that is only available while another one is on (Requires) or off (Excludes).
struct Interlock {
    enum Rule { None, Requires, Excludes } rule = None;
    SettingId other = SettingId::Angle;
    /// Appended to the tooltip while the other setting keeps this one unavailable.
    const char* tip = nullptr;
};

/// Where a setting lives in the block: its fields' offsets, each a byte or a big-endian word,
/// and within ModeFlags the bits. A setting the editor shows once but the servo keeps in
/// several places (the four parameter sets, the three overload levels) lists them all.
struct Location {
    std::array<std::size_t, 4> offsets{};
    std::size_t count = 0;
    std::size_t width = 1; ///< 1: a byte, 2: a word
    std::uint8_t bits = 0; ///< 0: the whole field
};

/// A track bar's position as a profile and --json give it: position × times ÷ over, to one
/// decimal; 1 ÷ 1 gives the whole position itself.
struct JsonScale {
    double times = 1;
    double over = 1;
    constexpr bool whole() const { return times == 1 && over == 1; }
};

struct Setting {
    SettingId id;
    Control control;
    /// The editor's words for it: the value label's or check box's caption. A name with %1 is
    /// one per overload level.
    const char* name;
    /// Its key in a profile's and in --json's "settings"; for the overload levels, the key
    /// within a level of "overload".
    const char* jsonKey;
    /// The unit the control shows after its value ("" for none).
    const char* unit;
    SettingRange range;
    double step;
    /// A drop-down's items in the editor's words, and the same items as a profile names them.
    const char* const* valueTexts;
    const char* const* jsonValues;
    std::size_t valueCount;
    /// What a track bar's value label says of a position after the name ("22" of "Servo
    /// Angle: 22", labelText()); null for other controls.
    std::string (*valueText)(int position);
    /// What it does, as its tooltip says it before the range.
    const char* tip;
    Interlock interlock;
    Location where;
    /// A track bar's position in a profile (PWM power in percent, ProPTL in seconds).
    JsonScale json{};
};

/// Every row, indexed by SettingId.
const std::array<Setting, 16>& settingsTable();
const Setting& setting(SettingId id);

/// The pulse-width ranges a kind-3 servo can be set to: the three standard ranges of the PPM
/// range bar, narrow band and SSR. A profile names them by mode and microseconds.
struct PulseRangeChoice {
    PulseMode mode;
    int standard; ///< position of the PPM range bar; -1 for the others
    const char* jsonMode;
    int lowerUs;
    int upperUs;
};
const std::array<PulseRangeChoice, 5>& pulseRangeChoices();
/// The choice the block's decoded settings stand for (the standard range held to 0..2).
const PulseRangeChoice& pulseRangeChoice(PulseMode mode, int standardRange);

/// A profile's key for the three overload levels (a list of objects, each with the level rows'
/// keys), and the keys of its pulse range object.
inline constexpr char OverloadLevelsKey[] = "overload";
inline constexpr std::array<const char*, 3> PulseRangeKeys{"mode", "lowerUs", "upperUs"};
/// A level's words where its values are shown together ("Level 1: 1.4 S, 60.0 %").
inline constexpr char OverloadLevelName[] = "Level %1";

/// The editor's ranges as constants, for code that judges or converts one value.
namespace EditorRange {
inline constexpr SettingRange Angle{1, 255};
inline constexpr SettingRange Neutral{-127, 127};
inline constexpr SettingRange Damping{50, 600};
/// The PWM power bars' positions; the editor shows position × 100 / 255 percent.
inline constexpr SettingRange PwmPosition{100, 255};
inline constexpr SettingRange OverloadSeconds{0, 10.5};
inline constexpr SettingRange OverloadPercent{29, 100};
/// The ProPTL bar's positions, tenths of a second.
inline constexpr SettingRange Proptl{0, 255};
} // namespace EditorRange

} // namespace servoprog
