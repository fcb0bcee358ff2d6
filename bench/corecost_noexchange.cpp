// A build whose core has no protocol library yet: ReportExchange and HidDevice still need Qt
// there, so the exchange can't be measured in it.

#include "corecost.h"

namespace servoprog::bench {

CoreCost exchangeMicroseconds() {
    CoreCost cost;
    cost.why = "the core has no protocol library yet (ReportExchange and HidDevice still need Qt)";
    return cost;
}

} // namespace servoprog::bench
