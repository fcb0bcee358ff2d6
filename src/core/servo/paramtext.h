#pragma once

#include "servoparams.h"

#include <QJsonObject>
#include <QStringList>

namespace servoprog {

/// The settings a parameter block holds for a kind-3 servo, one line each, in the words of
/// the main parameter page: value labels, check box captions, the lost-signal item, the
/// overload levels while protection is on, and the name and date the block carries.
QStringList describeMainParams(const ServoParams& block);

/// The same for a kind-4 servo and its second-kind page.
QStringList describeSecondKindParams(const ServoParams& block);

/// The settings of a block as a servo of kind (3 or 4) reads them, by name, in the units the
/// editor shows (docs/servoctl.md lists the fields).
QJsonObject settingsJson(const ServoParams& block, int kind);

} // namespace servoprog
