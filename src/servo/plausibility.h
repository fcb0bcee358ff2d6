#pragma once

#include "servoparams.h"

#include <QList>
#include <QString>

namespace servoprog {

/// A setting of a block that the editor could never have set: its caption as the editor
/// shows it, the value the block holds and what the editor allows, in the editor's units.
struct Implausible {
    QString setting;
    QString value;
    QString allowed;
};

/// The settings of a block for the kind (KindMain / KindSecond) that lie outside what the editor
/// can set. Settings the editor doesn't show for that kind aren't judged.
QList<Implausible> implausibleSettings(int kind, const ServoParams& block);

/// "Servo Angle is 0 (allowed: 1 to 255)", one setting a line.
QString describeImplausible(const QList<Implausible>& settings);

} // namespace servoprog
