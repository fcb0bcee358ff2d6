#pragma once

#include "servoparams.h"
#include "settingstable.h"

#include <string>
#include <vector>

namespace servoprog {

/// The overload levels' bytes the editor's ranges encode to. A percent doesn't survive the
/// byte unchanged (29 % is byte 73, which reads back as 28.6 %), so a level is judged by its
/// byte: every value the editor sets, and every value read back from one, lies within.
SettingRange overloadPwmBytes();
SettingRange overloadTimeBytes();

/// One setting a block holds that the editor could not have set: its name and value in the
/// editor's words ("PWM Power", "0.0 %") and what the editor allows ("39.2 % to 100.0 %").
struct Implausible {
    std::string setting;
    std::string value;
    std::string allowed;
};

/// The settings of a block for the kind (KindMain / KindSecond) that lie outside what the editor
/// can set.
std::vector<Implausible> implausibleSettings(int kind, const ServoParams& block);

/// "PWM Power 0.0 % (allowed: 39.2 % to 100.0 %); Manufacture 2000/0/0 (...)": one line for
/// a message.
std::string implausibleText(const std::vector<Implausible>& settings);

/// "Servo Angle is 0 (allowed: 1 to 255)", one setting a line, for a question in the window.
std::string describeImplausible(const std::vector<Implausible>& settings);

/// Whether year/month/day is a day of the calendar (the proleptic Gregorian one).
bool isCalendarDate(int year, int month, int day);

} // namespace servoprog
