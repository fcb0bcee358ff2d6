/*
 * Defines the constant table of every setting the editor shows, one row per SettingId, and the
 * five pulse-width ranges a kind-3 servo can take. The rows must stay in SettingId order, because
 * setting() indexes the array by the enum's value with no check. Small constexpr helpers build
 * each row's Location: at() for one byte or some bits of one byte, and atEach() for a setting
 * stored in several places. pulseRangeChoice() maps a decoded pulse mode and bar position to one
 * of the ranges.
 */
#include "settingstable.h"

#include "valuelabels.h"

namespace servoprog {

namespace {

// The editor's words pair with SensitivityJson index by index, so position 0 is Ultra High in both
// lists.
constexpr const char* SensitivityTexts[] = {"Ultra High", "High", "Midium", "Low"};
constexpr const char* SensitivityJson[] = {"ultra-high", "high", "medium", "low"};
// Paired index by index with LostSignalJson; these are the drop-down's three items, in position
// order 0 to 2.
constexpr const char* LostSignalTexts[] = {"Release", "Keep Position", "Go Neutral Position"};
constexpr const char* LostSignalJson[] = {"release", "keep-position", "go-neutral"};

/// The PWM bars' positions in percent of full power; the ProPTL bar's tenths in seconds.
constexpr JsonScale PwmPercent{100, 255};
// A ProPTL position counts tenths, so 25 goes out as 2.5 seconds.
constexpr JsonScale ProptlSeconds{1, 10};

// A default Interlock with rule None, for rows that no other setting locks.
constexpr Interlock none() {
    return {};
}

// One offset, count 1 and one byte wide. bits 0 means the whole byte; otherwise only those bits of
// the byte belong to the setting.
constexpr Location at(std::size_t offset, std::uint8_t bits = 0) {
    return {{offset, 0, 0, 0}, 1, 1, bits};
}

// Up to four offsets, of which count says how many are used; width 2 makes each one a big-endian
// word. For example, Damping uses all four set offsets as words, and Angle uses offsets 4 and 5 as
// bytes.
constexpr Location atEach(std::size_t a, std::size_t b, std::size_t c, std::size_t d = 0,
                          std::size_t count = 3, std::size_t width = 1) {
    return {{a, b, c, d}, count, width, 0};
}

// setting() returns Table[id], so a row inserted out of SettingId order shifts every lookup.
// Narrow Band and SSR exclude each other, the overload levels require Over Load Protection, and
// Inversion's mask holds both inversion bits.
constexpr std::array<Setting, 16> Table{{
    {SettingId::Angle, Control::TrackBar, "Servo Angle", "angle", "", EditorRange::Angle, 1,
     nullptr, nullptr, 0, angleValueText,
     "Servo Angle: how far the servo travels for a full stick, in degrees of its own scale.",
     none(), atEach(ParamOffset::Angle, ParamOffset::AngleCopy, 0, 0, 2)},
    {SettingId::Neutral, Control::TrackBar, "Servo Neutral", "neutral", "", EditorRange::Neutral, 1,
     nullptr, nullptr, 0, neutralValueText,
     "Servo Neutral: moves the centre position, in steps either way.", none(),
     at(ParamOffset::Neutral)},
    {SettingId::Damping, Control::TrackBar, "Damping Factor", "damping", "", EditorRange::Damping,
     1, nullptr, nullptr, 0, dampingValueText,
     "Damping Factor: how hard the servo brakes as it reaches its position; higher stops softer "
     "with less overshoot.",
     none(),
     atEach(ParamOffset::Set1Damping, ParamOffset::Set2Damping, ParamOffset::Set3Damping,
            ParamOffset::Set4Damping, 4, 2)},
    {SettingId::PwmPower, Control::TrackBar, "PWM Power", "pwmPercent", "%",
     EditorRange::PwmPosition, 1, nullptr, nullptr, 0, pwmValueText,
     "PWM Power: the motor's maximum power, in percent.", none(),
     atEach(ParamOffset::Set1Pwm, ParamOffset::Set2Pwm, ParamOffset::Set3Pwm, ParamOffset::Set4Pwm,
            4),
     PwmPercent},
    {SettingId::Sensitivity,
     Control::TrackBar,
     "Sensitivity",
     "sensitivity",
     "",
     {0, 3},
     1,
     SensitivityTexts,
     SensitivityJson,
     4,
     sensitivityValueText,
     "Sensitivity: how small a change of the signal the servo answers; Ultra High answers the "
     "smallest, Low ignores jitter.",
     none(),
     at(ParamOffset::Sensitivity)},
    {SettingId::PulseRange,
     Control::TrackBar,
     "PPM Range",
     "pulseRange",
     "us",
     {0, 2},
     1,
     nullptr,
     nullptr,
     0,
     ppmRangeValueText,
     "",
     none(),
     atEach(ParamOffset::PpmUpper, ParamOffset::PpmLower, 0, 0, 2, 2)},
    {SettingId::SoftStart,
     Control::CheckBox,
     "Soft Start",
     "softStart",
     "",
     {0, 1},
     1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Soft Start: after power-up the servo moves slowly to its first position instead of "
     "jumping there.",
     none(),
     at(ParamOffset::ModeFlags, ModeFlag::SoftStart)},
    {SettingId::Inversion,
     Control::CheckBox,
     "Inversion",
     "inversion",
     "",
     {0, 1},
     1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Inversion: the servo turns the other way for the same signal.",
     none(),
     at(ParamOffset::ModeFlags, ModeFlag::Inversion | ModeFlag::InversionCompanion)},
    {SettingId::NarrowBand,
     Control::CheckBox,
     "Narrow Band",
     "pulseRange",
     "",
     {0, 1},
     1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Narrow Band: the servo expects pulses of 450 to 1050 us, as narrow-band receivers send "
     "them. Choosing it halves the angle setting with the range.",
     {Interlock::Excludes, SettingId::Ssr,
      "Not available while SSR is chosen: a servo has one pulse range. Clear SSR first."},
     at(ParamOffset::ModeFlags, ModeFlag::NarrowBand)},
    {SettingId::Ssr,
     Control::CheckBox,
     "SANWA SSR",
     "pulseRange",
     "",
     {0, 1},
     1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "SSR: the servo expects pulses of 130 to 470 us, as SSR receivers send them. Choosing it "
     "scales the angle setting with the range.",
     {Interlock::Excludes, SettingId::NarrowBand,
      "Not available while Narrow Band is chosen: a servo has one pulse range. Clear Narrow "
      "Band first."},
     at(ParamOffset::ModeFlags, ModeFlag::SanwaSsr)},
    {SettingId::LostSignal,
     Control::DropDown,
     "Lose PPM Protection",
     "lostSignal",
     "",
     {0, 2},
     1,
     LostSignalTexts,
     LostSignalJson,
     3,
     nullptr,
     "Lose PPM Protection: what the servo does when the signal is lost: release (no power), keep "
     "its last position, or go to the neutral position.",
     none(),
     at(ParamOffset::ModeFlags, ModeFlag::LostSignalLow | ModeFlag::LostSignalHigh)},
    {SettingId::OverloadProtection,
     Control::CheckBox,
     "Over Load Protection",
     "overloadProtection",
     "",
     {0, 1},
     1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Over Load Protection: a stalled servo reduces its power in three levels, so it doesn't "
     "burn out.",
     none(),
     at(ParamOffset::ModeFlags, ModeFlag::OverloadProtection)},
    {SettingId::OverloadTime,
     Control::SpinEdit,
     "Level %1 time",
     "timeSeconds",
     "S",
     EditorRange::OverloadSeconds,
     0.2,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Level %1: seconds of stall before the power drops.",
     {Interlock::Requires, SettingId::OverloadProtection,
      "Off while Over Load Protection is cleared: tick it to set the levels."},
     atEach(ParamOffset::Level1Time, ParamOffset::Level2Time, ParamOffset::Level3Time)},
    {SettingId::OverloadPwm,
     Control::SpinEdit,
     "Level %1 PWM",
     "pwmPercent",
     "%",
     EditorRange::OverloadPercent,
     0.1,
     nullptr,
     nullptr,
     0,
     nullptr,
     "Level %1: the power left after that time, in percent of full power.",
     {Interlock::Requires, SettingId::OverloadProtection,
      "Off while Over Load Protection is cleared: tick it to set the levels."},
     atEach(ParamOffset::Level1Pwm, ParamOffset::Level2Pwm, ParamOffset::Level3Pwm)},
    {SettingId::SecondKindPwm, Control::TrackBar, "PWM Power", "pwmPercent", "%",
     EditorRange::PwmPosition, 1, nullptr, nullptr, 0, pwmValueText,
     "PWM Power: the motor's maximum power, in percent.", none(), at(ParamOffset::Set1Pwm),
     PwmPercent},
    {SettingId::Proptl, Control::TrackBar, "ProPTL", "proptlSeconds", "s", EditorRange::Proptl, 1,
     nullptr, nullptr, 0, proptlValueText,
     "ProPTL: how long the servo may push against a stall before it protects itself, in "
     "seconds.",
     none(), at(ParamOffset::Level1Time), ProptlSeconds},
}};

// Three standard entries indexed by bar position 0 to 2, then narrow band and SSR with standard
// -1. Each gives the lower and then the upper limit in microseconds.
constexpr std::array<PulseRangeChoice, 5> PulseRanges{{
    {PulseMode::Standard, 0, "standard", 500, 2500},
    {PulseMode::Standard, 1, "standard", 900, 2100},
    {PulseMode::Standard, 2, "standard", 1100, 1900},
    {PulseMode::NarrowBand, -1, "narrow-band", 450, 1050},
    {PulseMode::SanwaSsr, -1, "ssr", 130, 470},
}};

} // namespace

const std::array<Setting, 16>& settingsTable() {
    return Table;
}

const Setting& setting(SettingId id) {
    // There is no bounds check, so id must be one of the 16 enumerators.
    return Table[static_cast<std::size_t>(id)];
}

const std::array<PulseRangeChoice, 5>& pulseRangeChoices() {
    return PulseRanges;
}

const PulseRangeChoice& pulseRangeChoice(PulseMode mode, int standardRange) {
    // For a mode other than Standard, the bar position is ignored; for example, NarrowBand with
    // any standardRange finds the fourth entry.
    for (const PulseRangeChoice& choice : PulseRanges)
        if (choice.mode == mode &&
            (mode != PulseMode::Standard || choice.standard == standardRange))
            return choice;
    // A standard range outside the bar is held to it, as encoding does.
    return PulseRanges[standardRange < 0 ? 0 : 2];
}

} // namespace servoprog
