#pragma once

#include "devicehub.h"
#include "devicelock.h"

#include <optional>

namespace servoprog {

class HidController;

/// A HidController as the core's sessions see a device list: its check-out rules, its locks'
/// refusals and its plug notices. The controller is not owned and must outlive the hub; it may
/// be null (no devices).
class ControllerHub : public DeviceHub {
public:
    explicit ControllerHub(HidController* controller) : m_controller(controller) {}

    HidController* controller() const { return m_controller; }

    std::vector<HidDevice*> devices() const override;
    bool accepts(const HidDevice* device) const override;
    HidDevice* checkOut(std::uint16_t vendorId, std::uint16_t productId) override;
    void release(HidDevice* device) override;
    std::optional<DeviceHolder> refusedBy(const HidDevice* device) const override;
    /// Told in the lock's own words.
    std::string inUseText(const DeviceHolder& holder) const override;
    void takePendingNotices() override;

private:
    HidController* m_controller;
    /// The lock's holder behind the last refusal told, for its words.
    mutable std::optional<LockHolder> m_lastRefusal;
};

} // namespace servoprog
