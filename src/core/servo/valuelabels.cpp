/*
 * Builds the value text of each track bar kind and its label, which labelText() forms from a
 * settings row's name and that row's valueText formatter.
 */
#include "valuelabels.h"

#include "settingstable.h"
#include "textformat.h"

namespace servoprog {

std::string angleValueText(int position) {
    return std::to_string(position);
}

std::string neutralValueText(int position) {
    return std::to_string(position);
}

std::string dampingValueText(int position) {
    return std::to_string(position);
}

std::string pwmValueText(int position) {
    // Formed as position * 100 * (1/255) in extended precision; no position lands on a
    // rounding tie at one decimal, so narrowing to double for formatting changes no text.
    const long double percent = static_cast<long double>(position) * 100.0L * (1.0L / 255.0L);
    // Position 100 gives 39.2157…, which formats as "39.2 %". Position 255 gives "100.0 %".
    return text::fixed(static_cast<double>(percent), 1) + " %";
}

std::string sensitivityValueText(int position) {
    const Setting& s = setting(SettingId::Sensitivity);
    // A negative position, or one past the row's word list, prints as the bare number.
    const bool named = position >= 0 && std::size_t(position) < s.valueCount;
    return named ? std::string(s.valueTexts[position]) : std::to_string(position);
}

std::string pulseRangeText(int lowerUs, int upperUs) {
    return std::to_string(lowerUs) + "~" + std::to_string(upperUs) + " us";
}

std::string ppmRangeValueText(int position) {
    // Only Standard-mode choices are searched, so a position without a standard choice prints as
    // the bare number.
    for (const PulseRangeChoice& choice : pulseRangeChoices())
        if (choice.mode == PulseMode::Standard && choice.standard == position)
            return pulseRangeText(choice.lowerUs, choice.upperUs);
    return std::to_string(position);
}

std::string proptlValueText(int position) {
    // The position is in tenths of a second: 60 gives "6.0 s".
    return text::fixed(position * 0.1, 1) + " s";
}

std::string labelText(const Setting& row, int position) {
    // The label depends on the row's valueText, so changing a row's formatter changes both this
    // label and settingText()'s track-bar text.
    return std::string(row.name) + ": " + row.valueText(position);
}

std::string angleLabelText(int position) {
    return labelText(setting(SettingId::Angle), position);
}

std::string neutralLabelText(int position) {
    return labelText(setting(SettingId::Neutral), position);
}

std::string dampingLabelText(int position) {
    return labelText(setting(SettingId::Damping), position);
}

std::string pwmLabelText(int position) {
    return labelText(setting(SettingId::PwmPower), position);
}

std::string sensitivityLabelText(int position) {
    return labelText(setting(SettingId::Sensitivity), position);
}

std::string ppmRangeLabelText(int position) {
    return labelText(setting(SettingId::PulseRange), position);
}

std::string proptlLabelText(int position) {
    return labelText(setting(SettingId::Proptl), position);
}

} // namespace servoprog
