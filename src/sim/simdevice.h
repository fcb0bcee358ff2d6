#pragma once

#include "hiddevice.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <deque>

namespace servoprog {

class SimController;

/// The simulated adapter as the controller hands it out. It keeps only what belongs to one
/// USB connection, the queue of input reports; the adapter's state lives in SimController,
/// so it survives an unplug and re-plug.
class SimDevice : public HidDevice {
public:
    using Report = std::array<std::uint8_t, ReportSize>;

    explicit SimDevice(SimController* owner);

    std::string productName() const override;
    std::string path() const override;
    std::string serialNumber() const override;

    /// False once the cable is pulled, even before the controller has announced it.
    bool attached() const { return m_attached; }

protected:
    bool doWrite(const std::uint8_t* report) override;
    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override;
    bool doReadWaiting(std::uint8_t* report) override;

private:
    friend class SimController;
    void detach();

    SimController* m_owner;
    bool m_attached = true;
    /// An input report and the moment, on the controller's clock, it reaches the host.
    struct Pending {
        Report report{};
        qint64 readyAtMs = 0;
    };
    /// Input reports not yet read, as the HID driver would buffer them (a reply still under way
    /// included).
    std::deque<Pending> m_inputs;
};

} // namespace servoprog
