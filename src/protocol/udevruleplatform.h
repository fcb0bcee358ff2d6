#pragma once

// What the search for the udev rule knows only on one system: udevrule_linux.cpp where udev
// reads rules, udevrule_other.cpp where there is no udev; chosen by the build. Each also
// defines UdevRuleSearch::forThisProgram().

#include <QString>

namespace servoprog {

/// The hint when no copy of the rule was found (UdevRuleLocation::State::Unknown).
QString udevRuleHintWithoutLocation();

} // namespace servoprog
