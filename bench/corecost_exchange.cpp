/*
 * Measures what ReportExchange itself costs per exchange by pairing it with an in-memory adapter:
 * each write builds a reply from, or stores into, a 64 KiB memory, and the next read hands that
 * reply back once. exchangeMicroseconds points the exchange at this adapter, turns its pauses into
 * a no-op sleeper, then writes and reads back one block under cpuSecondsPerRun.
 */
#include "commands.h"
#include "corecost.h"
#include "hiddevice.h"
#include "reportexchange.h"

#include <array>
#include <cstring>
#include <string>

namespace servoprog::bench {

namespace {

/// An adapter with a servo's memory behind it that answers every request at once, as the
/// real one does: status 1, no error, the bytes read from byte 5.
class InstantAdapter : public HidDevice {
public:
    InstantAdapter() : HidDevice(AdapterVendorId, AdapterProductId) {}

    std::string productName() const override { return "in-memory adapter"; }

    const std::array<std::uint8_t, 0x10000>& memory() const { return m_memory; }

protected:
    bool doWrite(const std::uint8_t* report) override {
        const std::uint8_t command = report[1];
        // The address is big-endian in bytes 2 and 3; the cast below wraps at 0xFFFF, so every
        // index stays inside m_memory.
        const auto address = static_cast<std::uint16_t>(report[2] << 8 | report[3]);
        const std::uint8_t length = report[4];
        m_reply.fill(0);
        m_reply[0] = report[0];
        m_reply[ReplyStatus] = 1;
        // Stopping at ReportSize keeps a length past the report's end from reading beyond it.
        for (std::uint8_t i = 0; i < length && ReplyData + i < HidDevice::ReportSize; ++i) {
            const auto at = static_cast<std::uint16_t>(address + i);
            if (command == CmdWriteBlock)
                m_memory[at] = report[ReplyData + i];
            else
                m_reply[static_cast<std::size_t>(ReplyData + i)] = m_memory[at];
        }
        // Each write arms exactly one answer; a second read without a new write fails.
        m_answered = false;
        return true;
    }

    bool doRead(std::uint8_t* report, std::chrono::milliseconds) override {
        if (m_answered)
            return false;
        std::memcpy(report, m_reply.data(), m_reply.size());
        m_answered = true;
        return true;
    }

private:
    std::array<std::uint8_t, 0x10000> m_memory{};
    std::array<std::uint8_t, HidDevice::ReportSize> m_reply{};
    // Starts true so that a read before any write gets nothing.
    bool m_answered = true;
};

} // namespace

CoreCost exchangeMicroseconds() {
    InstantAdapter adapter;
    ReportExchange exchange;
    exchange.activeAdapter = &adapter;
    exchange.setSleeper([](std::chrono::milliseconds) {});

    std::array<std::uint8_t, ServoBlockLength> block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::array<std::uint8_t, ServoBlockLength> readBack{};
    bool allGood = true;
    std::uint8_t round = 0;

    const std::uint64_t before = exchange.requestsSent();
    long runs = 0;
    const double perRun = cpuSecondsPerRun(
        [&] {
            // A new first byte every run makes a stale reply fail the comparison.
            block[0] = round++;
            allGood =
                exchange.writeServoMemory(CmdWriteBlock, 0, block.data(), ServoBlockLength) &&
                exchange.readServoMemory(CmdReadBlock, 0, readBack.data(), ServoBlockLength) &&
                readBack == block && allGood;
            ++runs;
        },
        0.5);
    CoreCost cost;
    if (!allGood) {
        cost.why = "the block read back differs from the block written";
        return cost;
    }
    // For example, 1000 runs sending 4000 requests give 4 per run; 40 µs per run is then 10 µs per
    // exchange.
    const double exchangesPerRun = double(exchange.requestsSent() - before) / double(runs);
    cost.right = true;
    cost.value = perRun / exchangesPerRun * 1e6;
    return cost;
}

} // namespace servoprog::bench
