#pragma once

#include <string>

namespace servoprog {

struct Setting;

// The texts of the editor's value labels, one function per track bar kind. They need no
// widget, so the command line can print values the way the window shows them. A label is the
// setting's name and the value's text: "Servo Angle" and "22" make "Servo Angle: 22".

/// "22"
std::string angleValueText(int position);
/// "-5"
std::string neutralValueText(int position);
/// "50"
std::string dampingValueText(int position);
/// "39.2 %": the position as a percentage of 255, one decimal.
std::string pwmValueText(int position);
/// "High", or the position itself where the setting has no word for it.
std::string sensitivityValueText(int position);
/// "500~2500 us" for the standard range at position 0..2.
std::string ppmRangeValueText(int position);
/// "6.0 s": the position in tenths of a second.
std::string proptlValueText(int position);

/// A track bar's value label for a position, as its settings row words it: "Servo Angle: 22".
std::string labelText(const Setting& row, int position);

/// "Servo Angle: 22"
std::string angleLabelText(int position);
/// "Servo Neutral: -5"
std::string neutralLabelText(int position);
/// "Damping Factor: 50"
std::string dampingLabelText(int position);
/// "PWM Power: 39.2 %"
std::string pwmLabelText(int position);
/// "Sensitivity: High"
std::string sensitivityLabelText(int position);
/// "PPM Range: 500~2500 us"
std::string ppmRangeLabelText(int position);
/// "ProPTL: 6.0 s"
std::string proptlLabelText(int position);

inline constexpr const char* NarrowBandRangeText = "PPM Range: 450~1050 us";
inline constexpr const char* SanwaSsrRangeText = "PPM Range: 130~470 us";

/// "450~1050 us": a pulse range in the PPM range label's words.
std::string pulseRangeText(int lowerUs, int upperUs);

} // namespace servoprog
