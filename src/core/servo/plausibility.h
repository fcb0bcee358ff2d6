#pragma once

#include "servoparams.h"

#include <QList>
#include <QString>

namespace servoprog {

/// What the editor's control for one setting can be set to, in the control's own units: track
/// bar positions, seconds, percent. Profiles refuse a value outside it, and a block whose
/// settings decode outside it was not made by the editor.
struct SettingRange {
    double low;
    double high;
    constexpr bool contains(double value) const { return value >= low && value <= high; }
};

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

/// The overload levels' bytes the editor's ranges encode to. A percent doesn't survive the
/// byte unchanged (29 % is byte 73, which reads back as 28.6 %), so a level is judged by its
/// byte: every value the editor sets, and every value read back from one, lies within.
SettingRange overloadPwmBytes();
SettingRange overloadTimeBytes();

/// One setting a block holds that the editor could not have set: its name and value in the
/// editor's words ("PWM Power", "0.0 %") and what the editor allows ("39.2 % to 100.0 %").
struct Implausible {
    QString setting;
    QString value;
    QString allowed;
};

/// The settings of a block for the kind (KindMain / KindSecond) that lie outside what the editor
/// can set.
QList<Implausible> implausibleSettings(int kind, const ServoParams& block);

/// "PWM Power 0.0 % (allowed: 39.2 % to 100.0 %); Manufacture 2000/0/0 (...)": one line for
/// a message.
QString implausibleText(const QList<Implausible>& settings);

/// "Servo Angle is 0 (allowed: 1 to 255)", one setting a line, for a question in the window.
QString describeImplausible(const QList<Implausible>& settings);

} // namespace servoprog
