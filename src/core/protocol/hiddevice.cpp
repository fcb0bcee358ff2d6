#include "hiddevice.h"

#include "reporttrace.h"

#include <cstring>

namespace servoprog {

namespace {

std::string wrongSize() {
    return "report must be " + std::to_string(HidDevice::ReportSize) + " bytes";
}

} // namespace

bool HidDevice::writeReport(const std::uint8_t* buffer, int length, int& written) {
    written = 0;
    if (!m_connected) {
        m_lastError = "device unplugged";
        return false;
    }
    if (length != ReportSize) {
        m_lastError = wrongSize();
        return false;
    }
    // A late answer left in the queue would be taken for the answer to this request and put
    // every exchange after it one report behind; it goes to the capture, not to the caller.
    std::uint8_t late[ReportSize];
    for (int i = 0; i < MaxLateReports && doReadWaiting(late); ++i)
        if (m_trace)
            m_trace->in(late);
    if (m_trace)
        m_trace->out(buffer);
    if (!doWrite(buffer))
        return false;
    written = ReportSize;
    return true;
}

bool HidDevice::doReadWaiting(std::uint8_t*) {
    return false;
}

bool HidDevice::readReport(std::uint8_t* buffer, int length, int& read,
                           std::chrono::milliseconds timeout) {
    read = 0;
    bool ok = false;
    if (!m_connected) {
        m_lastError = "device unplugged";
    } else if (length != ReportSize) {
        m_lastError = wrongSize();
    } else {
        std::uint8_t report[ReportSize] = {};
        ok = doRead(report, timeout);
        if (ok) {
            std::memcpy(buffer, report, ReportSize);
            read = ReportSize;
        }
    }
    if (m_trace)
        m_trace->in(ok ? buffer : nullptr);
    return ok;
}

} // namespace servoprog
