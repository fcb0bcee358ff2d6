#pragma once

#include "hiddevice.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace servoprog::testing {

using Report = std::array<std::uint8_t, 64>;

/// Builds a report from its leading bytes; the rest is zero.
Report report(std::initializer_list<int> leading);
std::string hex(const Report& r);

/// A device that plays a script: each step names the request it expects (or accepts any) and
/// the reply it gives. A mismatch is recorded with the step number and both reports in hex;
/// leftover steps are reported by leftovers().
class ScriptedDevice : public HidDevice {
public:
    ScriptedDevice(std::uint16_t vendorId = 0x0471, std::uint16_t productId = 0x13AA,
                   std::string product = "Scripted");

    /// Expect this request (only the first `compare` bytes are compared; 64 = all), then give
    /// this reply. A reply of nullopt-style "none" makes the read fail.
    void expect(const Report& request, const Report& reply, int compare = 64);
    void expectNoReply(const Report& request, int compare = 64);
    void failNextWrite();

    std::string productName() const override { return m_product; }
    std::string path() const override { return m_path; }
    std::string serialNumber() const override { return m_serial; }
    void setPath(std::string path, std::string serial = std::string()) {
        m_path = std::move(path);
        m_serial = std::move(serial);
    }

    const std::vector<Report>& written() const { return m_written; }
    /// How long each read was allowed to wait, in order.
    const std::vector<std::chrono::milliseconds>& readTimeouts() const { return m_readTimeouts; }
    std::vector<std::string> mismatches() const { return m_mismatches; }
    /// Steps that were never played.
    std::size_t leftovers() const { return m_steps.size(); }

protected:
    bool doWrite(const std::uint8_t* report) override;
    bool doRead(std::uint8_t* report, std::chrono::milliseconds timeout) override;

private:
    struct Step {
        Report request;
        Report reply;
        int compare;
        bool replies;
    };
    std::string m_product;
    std::string m_path;
    std::string m_serial;
    std::deque<Step> m_steps;
    std::vector<Report> m_written;
    std::vector<std::chrono::milliseconds> m_readTimeouts;
    std::vector<std::string> m_mismatches;
    std::deque<Step> m_pendingReplies;
    int m_step = 0;
    bool m_failNextWrite = false;
};

} // namespace servoprog::testing
