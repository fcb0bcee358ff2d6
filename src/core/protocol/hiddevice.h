#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace servoprog {

class ReportTrace;

/// One HID device as the controller hands it out: whole 64-byte reports, synchronously.
/// Backends implement the do* hooks; the public calls add tracing so every backend's
/// wire traffic can be captured the same way. Texts are UTF-8.
class HidDevice {
public:
    static constexpr int ReportSize = 64;
    /// At most this many late reports are dropped before a request; the driver keeps no more.
    static constexpr int MaxLateReports = 64;

    virtual ~HidDevice() = default;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    std::uint16_t vendorId() const { return m_vendorId; }
    std::uint16_t productId() const { return m_productId; }

    /// Sends one output report. True when the report was delivered.
    bool writeReport(const std::uint8_t* buffer, int length, int& written);
    /// How long a read waits for its report unless told otherwise: the servo-memory exchanges
    /// and the presence poll.
    static constexpr std::chrono::milliseconds ReadTimeout{1000};

    /// Takes the next input report. False when none arrived within ReadTimeout, or on error.
    bool readReport(std::uint8_t* buffer, int length, int& read) {
        return readReport(buffer, length, read, ReadTimeout);
    }
    /// The same, waiting up to timeout: a boot loader erasing its flash answers late.
    bool readReport(std::uint8_t* buffer, int length, int& read, std::chrono::milliseconds timeout);
    /// The device's USB product string.
    virtual std::string productName() const = 0;
    /// Where the system knows the device (a hidraw node), and its USB serial number; either may
    /// be empty.
    virtual std::string path() const { return std::string(); }
    virtual std::string serialNumber() const { return std::string(); }
    /// Why this user could not open the device, with what fixes it; empty when nothing stands
    /// in the way that can be told without opening it.
    virtual std::string accessProblem() const { return std::string(); }

    /// Text of the last failure of writeReport/readReport, for diagnostics.
    const std::string& lastError() const { return m_lastError; }
    /// False once the device has been unplugged: it takes no more I/O.
    bool isConnected() const { return m_connected; }
    bool isCheckedOut() const { return m_checkedOut; }

    void setTrace(ReportTrace* trace) { m_trace = trace; }

protected:
    HidDevice(std::uint16_t vendorId, std::uint16_t productId)
        : m_vendorId(vendorId), m_productId(productId) {}

    virtual bool doWrite(const std::uint8_t* report) = 0;
    /// Fills a whole report, waiting at most timeout for it; false on timeout or error.
    virtual bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) = 0;
    /// Takes one report that is already waiting, without blocking; false when none is.
    /// Every request is answered by exactly one report, so one still waiting when a new
    /// request goes out is a late answer to an earlier request that timed out.
    virtual bool doReadWaiting(std::uint8_t* report);

    void setLastError(std::string text) { m_lastError = std::move(text); }

private:
    /// The controller that hands devices out keeps these two; the device only reports them.
    friend class HidController;
    friend class DeviceHub;
    std::uint16_t m_vendorId;
    std::uint16_t m_productId;
    bool m_connected = true;
    bool m_checkedOut = false;
    std::string m_lastError;
    ReportTrace* m_trace = nullptr;
};

} // namespace servoprog
