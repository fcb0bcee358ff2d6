#pragma once

#include "clock.h"
#include "hiddevice.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace servoprog::web {

/// An adapter the page reaches through WebHID (or the simulated adapter behind the same
/// interface). Reports go out and come in as the desktop's hidapi backend moves them: byte 0 of
/// the 64-byte buffer is the report number, the 63 after it the report's data. Every write and
/// every read that has to wait awaits the page's promise; the module unwinds meanwhile.
class WebHidDevice : public HidDevice {
public:
    /// handle: the page's number for the device, what it answers the module's calls by.
    WebHidDevice(int handle, std::uint16_t vendorId, std::uint16_t productId,
                 std::string productName);

    int handle() const { return m_handle; }
    std::string productName() const override { return m_productName; }
    std::string path() const override { return "webhid:" + std::to_string(m_handle); }
    /// Set when the page could not open the device; what stands in the way, with the fix.
    std::string accessProblem() const override { return m_accessProblem; }
    void setAccessProblem(std::string text) { m_accessProblem = std::move(text); }

    /// The page saw the device go: no more I/O reaches it.
    void markGone();
    bool gone() const { return m_gone; }

protected:
    bool doWrite(const std::uint8_t* report) override;
    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override;
    bool doReadWaiting(std::uint8_t* report) override;

private:
    int m_handle;
    std::string m_productName;
    std::string m_accessProblem;
    bool m_gone = false;
};

/// The page's monotonic clock; sleepFor waits on the page's timers without blocking it.
class PageClock : public Clock {
public:
    TimePoint now() const override;
    void sleepFor(std::chrono::milliseconds duration) override;
};

} // namespace servoprog::web
