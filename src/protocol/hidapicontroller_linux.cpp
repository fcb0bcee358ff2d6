// The hidapi backend on Linux: hidapi's hidraw backend opens the nodes; a libudev monitor on
// the hidraw subsystem says when to look at the list again.

#include "hidapiplatform.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>

namespace servoprog {

namespace {

class UdevNotices : public PlugNotices {
public:
    ~UdevNotices() override {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    int descriptor() const override { return udev_monitor_get_fd(monitor); }

    bool takeOne() override {
        // The monitor's socket never blocks: nothing waiting gives no device.
        udev_device* dev = udev_monitor_receive_device(monitor);
        if (!dev)
            return false;
        udev_device_unref(dev);
        return true;
    }

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
};

} // namespace

std::unique_ptr<PlugNotices> openPlugNotices() {
    auto notices = std::make_unique<UdevNotices>();
    notices->context = udev_new();
    if (notices->context)
        notices->monitor = udev_monitor_new_from_netlink(notices->context, "udev");
    if (notices->monitor &&
        udev_monitor_filter_add_match_subsystem_devtype(notices->monitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(notices->monitor) >= 0)
        return notices;
    return nullptr;
}

std::optional<int> nodeAccessError(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return errno;
    return std::nullopt;
}

} // namespace servoprog
