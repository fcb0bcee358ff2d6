// The adapter's replies: a device that answers every request with the next 64 bytes of the
// input, whatever was asked, drives the presence poll, the adapter check, READ, WRITE and
// DEFAULT. None of them may trust a reply further than the protocol lets it.
#include "commands.h"
#include "fuzzcheck.h"
#include "hiddevice.h"
#include "presence.h"
#include "reportexchange.h"
#include "servoflows.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

using namespace servoprog;
using servoprog::fuzz::check;

namespace {

using Report = std::array<std::uint8_t, HidDevice::ReportSize>;

/// Hands out the input as successive reports, the last one zero-padded; once the input is
/// used up every read fails. Writes always succeed. Keeps what the flows sent and what the
/// servo-memory replies carried, laid out at the addresses of their requests.
class ReplyDevice : public HidDevice {
public:
    ReplyDevice(const std::uint8_t* data, std::size_t size)
        : HidDevice(AdapterVendorId, AdapterProductId), m_data(data), m_size(size) {}

    std::string productName() const override { return "Fuzzed adapter"; }

    int requests(std::uint8_t command) const { return m_requests[command]; }
    int blockWriteReplies = 0;
    int refusedBlockWrites = 0; // block-write replies with status 0
    ServoParams blockRead{};    // data of the block-read replies
    ServoParams blockWritten{}; // data of the block-write requests
    Report lastReply{};

protected:
    bool doWrite(const std::uint8_t* report) override {
        std::memcpy(m_request.data(), report, m_request.size());
        ++m_requests[m_request[1]];
        if (m_request[1] == CmdWriteBlock)
            layOut(blockWritten, m_request);
        return true;
    }

    bool doRead(std::uint8_t* report, std::chrono::milliseconds) override {
        if (m_offset >= m_size) {
            setLastError("no more input");
            return false;
        }
        const std::size_t count = std::min<std::size_t>(m_size - m_offset, ReportSize);
        std::memset(report, 0, ReportSize);
        std::memcpy(report, m_data + m_offset, count);
        m_offset += count;
        std::memcpy(lastReply.data(), report, ReportSize);
        if (m_request[1] == CmdWriteBlock) {
            ++blockWriteReplies;
            if (lastReply[ReplyStatus] == 0)
                ++refusedBlockWrites;
        } else if (m_request[1] == CmdReadBlock) {
            Report placed = lastReply;
            std::copy_n(m_request.begin() + 1, 4, placed.begin() + 1); // the request's address
            layOut(blockRead, placed);
        }
        return true;
    }

private:
    /// Copies a report's data bytes to the block at the address and length in bytes 2 to 4.
    static void layOut(ServoParams& block, const Report& report) {
        const int address = report[2] << 8 | report[3];
        const int length = std::min<int>(report[4], MaxChunk);
        for (int i = 0; i < length && address + i < static_cast<int>(block.size()); ++i)
            block[static_cast<std::size_t>(address + i)] =
                report[static_cast<std::size_t>(ReplyData + i)];
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
    Report m_request{};
    std::array<int, 256> m_requests{};
};

/// A fresh device over the whole input, attached to a fresh exchange that doesn't pause.
struct Link {
    Link(const std::uint8_t* data, std::size_t size) : device(data, size) {
        exchange.activeAdapter = &device;
        exchange.setSleeper([](std::chrono::milliseconds) {});
    }
    ReplyDevice device;
    ReportExchange exchange;
};

void checkWrite(const std::uint8_t* data, std::size_t size, int kind) {
    Link link(data, size);
    const WriteOutcome outcome = writeServo(link.exchange, kind, ServoSettings());
    if (!outcome.ok)
        return;
    const ReplyDevice& device = link.device;
    // Every chunk of the block went out and was confirmed.
    check(device.requests(CmdWriteBlock) > 0);
    check(device.blockWriteReplies == device.requests(CmdWriteBlock));
    check(device.refusedBlockWrites == 0);
    // What was sent is the block the servo gave with the settings of its kind laid over it.
    check(outcome.blockRead);
    check(device.blockWritten == outcome.block);
    ServoParams expected = device.blockRead;
    encodeSettings(kind, ServoSettings(), expected);
    check(outcome.block == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        Link link(data, size);
        const MemoryCheck result = checkAdapterMemory(link.exchange);
        // A fresh adapter is only ever called initialised after its marker was written.
        if (result == MemoryCheck::Initialised)
            check(link.device.requests(CmdWriteMarker) == 1);
    }
    {
        Link link(data, size);
        const PresencePoll poll = pollPresence(link.exchange);
        // The write never fails, so the poll completes exactly when there is a reply to read,
        // and then holds that reply untouched.
        check(poll.completed == (size > 0));
        if (poll.completed) {
            Report first{};
            std::memcpy(first.data(), data, std::min<std::size_t>(size, first.size()));
            check(poll.reply == first);
        }
        const int kind = poll.kind();
        check(kind == KindMain || kind == KindSecond || kind == KindNone);
        // The poll uses buffers of its own.
        check(link.exchange.outReport == Report{} && link.exchange.inReport == Report{});
    }
    {
        Link link(data, size);
        const ReadOutcome outcome = readServo(link.exchange);
        if (outcome.ok()) {
            check(outcome.identity.kind != KindNone);
            check(outcome.block == link.device.blockRead);
        }
        // Only a kind-2 servo's READ ends without a line.
        check(outcome.statusLine.empty() ==
              (outcome.ok() && outcome.identity.kind == KindReadOnly));
    }
    checkWrite(data, size, KindMain);
    checkWrite(data, size, KindSecond);
    {
        Link link(data, size);
        const DefaultOutcome outcome = restoreDefaults(link.exchange);
        if (outcome.ok) {
            const Report& reply = link.device.lastReply;
            check(reply[ReplyStatus] != 0 && reply[ReplyError] == 0 &&
                  reply[ReplyData] == DefaultsRestored);
        }
    }
    return 0;
}
