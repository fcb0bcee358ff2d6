/*
 * Stands in for an adapter by playing a queued script of 64-byte reports. expect and expectNoReply
 * queue Steps. Each doWrite logs the sent report, takes the front Step, compares its leading bytes
 * and moves the Step to m_pendingReplies. Each doRead then hands back the oldest pending reply. A
 * mismatch or an unscripted write is recorded rather than failing the write, so a test checks
 * mismatches() and leftovers() once the exchange is over.
 */
#include "scripteddevice.h"

#include <cstdio>
#include <cstring>

namespace servoprog::testing {

// Each value is truncated to a byte; more than 64 values makes at() throw std::out_of_range.
Report report(std::initializer_list<int> leading) {
    Report r{};
    std::size_t i = 0;
    for (int b : leading)
        r.at(i++) = static_cast<std::uint8_t>(b);
    return r;
}

// Two lowercase hex digits per byte, so a 64-byte report gives 128 characters; buf holds the two
// digits and the terminator.
std::string hex(const Report& r) {
    std::string s;
    char buf[3];
    for (std::uint8_t b : r) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

ScriptedDevice::ScriptedDevice(std::uint16_t vendorId, std::uint16_t productId, std::string product)
    : HidDevice(vendorId, productId), m_product(std::move(product)) {}

void ScriptedDevice::expect(const Report& request, const Report& reply, int compare) {
    m_steps.push_back({request, reply, compare, true});
}

void ScriptedDevice::expectNoReply(const Report& request, int compare) {
    m_steps.push_back({request, Report{}, compare, false});
}

void ScriptedDevice::failNextWrite() {
    m_failNextWrite = true;
}

bool ScriptedDevice::doWrite(const std::uint8_t* data) {
    Report sent{};
    std::memcpy(sent.data(), data, sent.size());
    m_written.push_back(sent);
    // Counted before the failure check, so a failed write still takes a step number.
    ++m_step;
    if (m_failNextWrite) {
        m_failNextWrite = false;
        setLastError("scripted write failure");
        return false;
    }
    // An unscripted write succeeds but queues no reply, so the read after it fails with "no reply
    // pending".
    if (m_steps.empty()) {
        m_mismatches.push_back("step " + std::to_string(m_step) + ": unexpected request " +
                               hex(sent));
        return true;
    }
    Step step = m_steps.front();
    m_steps.pop_front();
    // Only bytes 0 to compare-1 are checked; compare 5 accepts any report whose first five bytes
    // match. A mismatching step is still played and its reply still queued, so reads stay paired
    // with writes.
    if (std::memcmp(step.request.data(), sent.data(), static_cast<std::size_t>(step.compare)) != 0)
        m_mismatches.push_back("step " + std::to_string(m_step) + ": expected " +
                               hex(step.request) + " got " + hex(sent));
    m_pendingReplies.push_back(step);
    return true;
}

bool ScriptedDevice::doRead(std::uint8_t* data, std::chrono::milliseconds timeout) {
    m_readTimeouts.push_back(timeout);
    if (m_pendingReplies.empty()) {
        setLastError("no reply pending");
        return false;
    }
    Step step = m_pendingReplies.front();
    m_pendingReplies.pop_front();
    // A step from expectNoReply carries a zero reply that is never copied out; the read fails
    // instead.
    if (!step.replies) {
        setLastError("scripted timeout");
        return false;
    }
    std::memcpy(data, step.reply.data(), step.reply.size());
    return true;
}

} // namespace servoprog::testing
