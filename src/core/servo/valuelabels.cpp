#include "valuelabels.h"

#include "settingstable.h"
#include "textformat.h"

namespace servoprog {

namespace {

/// "Sensitivity: High", or the position itself where the setting has no text for it.
std::string choiceText(SettingId id, int position) {
    const Setting& s = setting(id);
    const bool named = position >= 0 && std::size_t(position) < s.valueCount;
    return std::string(s.name) + ": " +
           (named ? std::string(s.valueTexts[position]) : std::to_string(position));
}

std::string numberText(SettingId id, int position) {
    return std::string(setting(id).name) + ": " + std::to_string(position);
}

} // namespace

std::string angleLabelText(int position) {
    return numberText(SettingId::Angle, position);
}

std::string neutralLabelText(int position) {
    return numberText(SettingId::Neutral, position);
}

std::string dampingLabelText(int position) {
    return numberText(SettingId::Damping, position);
}

std::string pwmLabelText(int position) {
    // Formed as position * 100 * (1/255) in extended precision; no position lands on a
    // rounding tie at one decimal, so narrowing to double for formatting changes no text.
    const long double percent = static_cast<long double>(position) * 100.0L * (1.0L / 255.0L);
    return std::string(setting(SettingId::PwmPower).name) + ": " +
           text::fixed(static_cast<double>(percent), 1) + " %";
}

std::string sensitivityLabelText(int position) {
    return choiceText(SettingId::Sensitivity, position);
}

std::string pulseRangeText(int lowerUs, int upperUs) {
    return std::to_string(lowerUs) + "~" + std::to_string(upperUs) + " us";
}

std::string ppmRangeLabelText(int position) {
    const std::string name = std::string(setting(SettingId::PulseRange).name) + ": ";
    for (const PulseRangeChoice& choice : pulseRangeChoices())
        if (choice.mode == PulseMode::Standard && choice.standard == position)
            return name + pulseRangeText(choice.lowerUs, choice.upperUs);
    return name + std::to_string(position);
}

std::string proptlLabelText(int position) {
    return std::string(setting(SettingId::Proptl).name) + ": " + text::fixed(position * 0.1, 1) +
           " s";
}

} // namespace servoprog
