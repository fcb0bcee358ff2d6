/*
 * Adapts an optional HidController to the DeviceHub interface, forwarding each call when there is
 * a controller. Without one, it lists no devices, accepts every device and checks out nothing.
 * refusedBy remembers the lock holder, so a later inUseText for the same pid can use the lock's
 * own words.
 */
#include "controllerhub.h"

#include "hidcontroller.h"

#include <string>

namespace servoprog {

std::vector<HidDevice*> ControllerHub::devices() const {
    return m_controller ? m_controller->devices() : std::vector<HidDevice*>();
}

bool ControllerHub::accepts(const HidDevice* device) const {
    // With no controller, nothing is filtered out.
    return !m_controller || m_controller->accepts(device);
}

HidDevice* ControllerHub::checkOut(std::uint16_t vendorId, std::uint16_t productId) {
    return m_controller ? m_controller->checkOutById(vendorId, productId) : nullptr;
}

void ControllerHub::release(HidDevice* device) {
    if (m_controller)
        m_controller->release(device);
}

std::optional<DeviceHolder> ControllerHub::refusedBy(const HidDevice* device) const {
    // Each call overwrites the remembered refusal, even with nothing.
    m_lastRefusal = m_controller ? m_controller->refusedBy(device) : std::nullopt;
    if (!m_lastRefusal)
        return std::nullopt;
    // "pid 4242, servoctl", "pid 4242", or nothing when the system doesn't say.
    std::string holder;
    // A program name is added only after a known pid: pid 4242 with "servoctl" gives "pid 4242,
    // servoctl", and pid 0 gives an empty text.
    if (m_lastRefusal->pid > 0) {
        holder = "pid " + std::to_string(m_lastRefusal->pid);
        if (!m_lastRefusal->program.isEmpty())
            holder += ", " + m_lastRefusal->program.toStdString();
    }
    return DeviceHolder{m_lastRefusal->pid, holder};
}

std::string ControllerHub::inUseText(const DeviceHolder& holder) const {
    // The match is by pid alone; any other holder falls back to DeviceHub's wording.
    if (m_lastRefusal && m_lastRefusal->pid == holder.pid)
        return DeviceLock::inUseText(*m_lastRefusal).toStdString();
    return DeviceHub::inUseText(holder);
}

void ControllerHub::takePendingNotices() {
    if (m_controller)
        m_controller->takePendingNotices();
}

} // namespace servoprog
