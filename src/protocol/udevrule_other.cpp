// Without udev there is no rule to look for: the search finds nothing, and the hint names
// what a user there can check instead.

#include "udevrule.h"
#include "udevruleplatform.h"

namespace servoprog {

UdevRuleSearch UdevRuleSearch::forThisProgram() {
    return UdevRuleSearch();
}

QString udevRuleHintWithoutLocation() {
    return QStringLiteral("Check that this user may use USB devices.");
}

} // namespace servoprog
