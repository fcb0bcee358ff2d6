#pragma once

#include "hiddevice.h"
#include "simengine.h"

#include <cstdint>

namespace servoprog {

class SimController;

/// The simulated adapter as the controller hands it out. It keeps only what belongs to one
/// USB connection, its link (the queue of input reports); the adapter's state lives in the
/// controller's SimEngine, so it survives an unplug and re-plug.
class SimDevice : public HidDevice {
public:
    explicit SimDevice(SimController* owner);

    std::string productName() const override;
    std::string path() const override;
    std::string serialNumber() const override;

    /// False once the cable is pulled, even before the controller has announced it.
    bool attached() const { return m_link.attached; }
    SimLink& link() { return m_link; }

protected:
    bool doWrite(const std::uint8_t* report) override;
    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override;
    bool doReadWaiting(std::uint8_t* report) override;

private:
    friend class SimController;
    /// The cable is pulled: every exchange fails from now on.
    void detach();

    SimController* m_owner;
    SimLink m_link;
};

} // namespace servoprog
