/*
 * Implements the module's HID device over the page's WebHID transport: writes and reads become
 * awaited page calls keyed by the device's handle, and a device marked gone fails later writes and
 * reads locally without calling the page. PageClock maps the page's millisecond clock and timer
 * sleep onto the core's Clock.
 */
#include "webdevice.h"

#include "webbridge.h"

#include <emscripten.h>

#include <cstdlib>

namespace servoprog::web {

// The page keeps the devices and their queues of input reports (servoprogHid in the page's
// transport); these calls are all the module knows of them. A failed call comes back as text
// on the heap, success as null.
// clang-format off
EM_ASYNC_JS(char*, jsHidSend, (int handle, const std::uint8_t* report), {
    const error = await Module.servoprogHid.send(handle, HEAPU8.slice(report, report + 64));
    if (!error)
        return 0;
    return allocateUTF8(error);
});

// Answers 1 with the 64-byte report copied into report, -1 when the page answers "gone", and 0 for
// any other string, which doRead reports as a timeout.
EM_ASYNC_JS(int, jsHidRead, (int handle, std::uint8_t* report, double timeoutMs), {
    const got = await Module.servoprogHid.read(handle, timeoutMs);
    if (typeof got === "string")
        return got === "gone" ? -1 : 0;
    HEAPU8.set(got, report);
    return 1;
});

EM_JS(int, jsHidTakeWaiting, (int handle, std::uint8_t* report), {
    const got = Module.servoprogHid.takeWaiting(handle);
    if (!got)
        return 0;
    HEAPU8.set(got, report);
    return 1;
});
// clang-format on

WebHidDevice::WebHidDevice(int handle, std::uint16_t vendorId, std::uint16_t productId,
                           std::string productName)
    : HidDevice(vendorId, productId), m_handle(handle), m_productName(std::move(productName)) {}

void WebHidDevice::markGone() {
    m_gone = true;
    setLastError("device unplugged");
}

bool WebHidDevice::doWrite(const std::uint8_t* report) {
    if (m_gone) {
        setLastError("device unplugged");
        return false;
    }
    char* error = jsHidSend(m_handle, report);
    if (!error)
        return true;
    setLastError(error);
    std::free(error);
    return false;
}

bool WebHidDevice::doRead(std::uint8_t* report, std::chrono::milliseconds timeout) {
    if (m_gone) {
        setLastError("device unplugged");
        return false;
    }
    const int got = jsHidRead(m_handle, report, static_cast<double>(timeout.count()));
    if (got == 1)
        return true;
    // A gone answer marks the device gone, so its last error becomes "device unplugged" and later
    // reads and writes fail without reaching the page.
    if (got < 0)
        markGone();
    else
        setLastError("no report within " + std::to_string(timeout.count()) + " ms");
    return false;
}

// Takes only a report the page already holds, without waiting; false when gone or none is queued.
bool WebHidDevice::doReadWaiting(std::uint8_t* report) {
    return !m_gone && jsHidTakeWaiting(m_handle, report) == 1;
}

Clock::TimePoint PageClock::now() const {
    // The fractional milliseconds become whole microseconds, e.g. 12.3456 ms gives 12345 us,
    // before conversion to the TimePoint's duration.
    const auto us = static_cast<std::int64_t>(pageNowMs() * 1000.0);
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(us)));
}

void PageClock::sleepFor(std::chrono::milliseconds duration) {
    pageSleep(duration.count());
}

} // namespace servoprog::web
