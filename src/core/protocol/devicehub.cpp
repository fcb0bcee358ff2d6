/*
 * Gives the default text for a refused device, and picks the programming adapters out of a hub's
 * device list by their USB vendor and product ids.
 */
#include "devicehub.h"

#include "commands.h"

namespace servoprog {

std::string DeviceHub::inUseText(const DeviceHolder& holder) const {
    // With no holder known, the parenthesis is left out rather than shown empty.
    return holder.holder.empty() ? std::string("in use by another program")
                                 : "in use by another program (" + holder.holder + ")";
}

bool isProgrammingAdapter(const HidDevice* device) {
    return device && device->vendorId() == AdapterVendorId &&
           device->productId() == AdapterProductId;
}

std::vector<HidDevice*> programmingAdapters(const DeviceHub* hub) {
    std::vector<HidDevice*> adapters;
    if (hub)
        for (HidDevice* device : hub->devices())
            if (isProgrammingAdapter(device))
                adapters.push_back(device);
    return adapters;
}

} // namespace servoprog
