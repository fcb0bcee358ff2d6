/*
 * Hands each of the device's reads and writes to the owning SimController, which works them
 * through the shared SimEngine; names come from the controller's scenario, and the device holds
 * only its link: an attached flag and queued input reports.
 */
#include "simdevice.h"

#include "commands.h"
#include "simcontroller.h"

namespace servoprog {

SimDevice::SimDevice(SimController* owner)
    : HidDevice(AdapterVendorId, AdapterProductId), m_owner(owner) {}

std::string SimDevice::productName() const {
    return m_owner->productName().toStdString();
}

std::string SimDevice::path() const {
    return m_owner->devicePath().toStdString();
}

std::string SimDevice::serialNumber() const {
    return m_owner->serialNumber().toStdString();
}

bool SimDevice::doWrite(const std::uint8_t* report) {
    return m_owner->deviceWrite(*this, report);
}

bool SimDevice::doRead(std::uint8_t* report, std::chrono::milliseconds timeout) {
    return m_owner->deviceRead(*this, report, timeout);
}

bool SimDevice::doReadWaiting(std::uint8_t* report) {
    return m_owner->deviceReadWaiting(*this, report);
}

// Emptying the queue leaves nothing from before the pull to read afterwards.
void SimDevice::detach() {
    m_link.attached = false;
    m_link.inputs.clear();
    setLastError("adapter unplugged");
}

} // namespace servoprog
