// The hidapi backend where hidapi alone is all there is (macOS, Windows): its native backend
// opens the devices, and nothing tells the program when one comes or goes.

#include "hidapiplatform.h"

namespace servoprog {

std::unique_ptr<PlugNotices> openPlugNotices() {
    // No notices: the controller compares hidapi's list periodically instead.
    return nullptr;
}

std::optional<int> nodeAccessError(const std::string&) {
    // Devices there aren't files whose permissions can be asked about; whether one opens is
    // known only by opening it.
    return std::nullopt;
}

} // namespace servoprog
