#pragma once

#include "hiddevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

/// The program that held a device when it was refused.
struct DeviceHolder {
    /// 0 when the system doesn't say.
    std::int64_t pid = 0;
    /// Who it is as people are told: "pid 4242, servoctl", "pid 4242", or empty when nothing is
    /// known. UTF-8.
    std::string holder;
};

/// What a session needs of the list of devices it takes its adapter from: the desktop's
/// controller (hidapi or the simulator, with their locks), a browser's granted devices. The hub
/// owns the devices; a session only checks one out and gives it back. Arrivals and removals
/// reach the session as calls (AdapterSession::onAdapterArrived / onDeviceRemoved), made by
/// whoever watches the hub.
class DeviceHub {
public:
    virtual ~DeviceHub() = default;

    /// Connected devices, in arrival order.
    virtual std::vector<HidDevice*> devices() const = 0;
    /// Only devices this accepts are handed out (one adapter picked of several).
    virtual bool accepts(const HidDevice* device) const {
        static_cast<void>(device);
        return true;
    }
    /// Hands out the first connected device with these ids that is not checked out and that
    /// the hub accepts; null when there is none.
    virtual HidDevice* checkOut(std::uint16_t vendorId, std::uint16_t productId) = 0;
    /// Ends the use of a checked-out device; releasing null does nothing.
    virtual void release(HidDevice* device) = 0;
    /// Who held device when its last check-out was refused because another program uses it;
    /// nothing when no check-out of it was refused for that.
    virtual std::optional<DeviceHolder> refusedBy(const HidDevice* device) const {
        static_cast<void>(device);
        return std::nullopt;
    }
    /// How a refused device is described in the line that tells of it: "in use by another
    /// program (pid 4242, servoctl)".
    virtual std::string inUseText(const DeviceHolder& holder) const;
    /// Tells, now and on the calling thread, the arrivals and removals that happened since
    /// they were last told. A long operation calls this at its safe points.
    virtual void takePendingNotices() {}

protected:
    /// A hub marks the devices it hands out, so that every session sees which are in use.
    static void setCheckedOut(HidDevice& device, bool checkedOut) {
        device.m_checkedOut = checkedOut;
    }
    /// A hub marks a device that has been unplugged: it takes no more I/O.
    static void setDisconnected(HidDevice& device) { device.m_connected = false; }
};

/// Whether device is a programming adapter (its USB vendor and product id), not some other
/// HID device a hub lists.
bool isProgrammingAdapter(const HidDevice* device);
/// The programming adapters hub lists, in its order; nothing without a hub.
std::vector<HidDevice*> programmingAdapters(const DeviceHub* hub);

} // namespace servoprog
