#pragma once

#include "coresettings.h"
#include "firmwarefile.h"
#include "reportexchange.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace servoprog {

struct LinkState;

/// Gives one random byte of a boot payload, uniform over 0..254.
using BootRandom = std::function<std::uint8_t()>;

/// The program's generator for boot payloads: one per thread, seeded from the system's entropy
/// the first time that thread uses it, so sessions on several I/O threads never share one.
/// 255 never comes out.
std::uint8_t defaultBootRandom();

/// The servo boot loader's commands on the shared report buffers. Nothing here logs: every
/// operation returns what happened and the update procedure turns it into status-log lines.
class BootProtocol {
public:
    /// Every boot payload but the entry code's is this long.
    static constexpr int PayloadLength = 22;
    static constexpr int EntryCodeLength = 4;
    static constexpr int ExitCodeLength = 3;
    /// The enter reply: "V" and three version characters, then the two target bytes.
    static constexpr int EnterReplyLength = 6;
    static constexpr std::uint8_t VersionMark = 'V';
    static constexpr std::uint8_t EraseSubCode = 10;  // 0x0A
    static constexpr std::uint8_t RecordSubCode = 58; // ':'
    /// The boot loader's answer to an erase it carried out.
    static constexpr std::uint8_t EraseAcknowledged = 85; // 0x55
    /// The boot loader needs this long after enter before it answers.
    static constexpr std::chrono::milliseconds EnterPause{5};
    /// Count 5 marks the entry code: its data start at index 1 and travel with length 4.
    static constexpr int EnterCount = 5;

    /// Payloads are built in a work area of a whole report's size; only the first 22 bytes
    /// are sent.
    using WorkArea = std::array<std::uint8_t, 64>;
    using Mask = std::array<std::uint8_t, PayloadLength>;

    BootProtocol(ReportExchange& exchange, const LinkState& state, const CoreSettings& settings);

    /// Writes a boot request; sends nothing and gives false unless adapterReady. Count 5 sends
    /// data[1..4] with length 4; any other count sends data[0..count-1] with length count.
    /// Bytes of outReport past the payload keep what earlier requests left there.
    bool sendBootCommand(std::uint8_t command, const std::uint8_t* data, int count);
    /// Reads one reply into inReport, waiting up to the settings' boot reply timeout: an
    /// erase keeps the boot loader silent for as long as the flash takes. Copies length data
    /// bytes into buffer and gives length,
    /// or 0 without a ready adapter, when nothing came, or when the reply's status is 0 or
    /// its error byte is set; buffer is then left as it was.
    int receiveBootReply(std::uint8_t* buffer, int length);
    /// Sends the exit code and reads one reply, which means nothing. Nothing at all without a
    /// ready adapter.
    void leaveBootLoader();

    /// Enter with the entry code, the pause, then the 6-byte reply. The result of
    /// receiveBootReply.
    int enter(std::uint8_t reply[EnterReplyLength]);
    /// Draws the 22 challenge bytes, sends them plain and derives BootMask from the reply.
    /// False, BootMask untouched, when no reply came.
    bool challenge();

    /// Erase payload before masking: sub-code 10, the two erase bytes, random from byte 3.
    WorkArea erasePayload(const EraseBytes& bytes);
    /// Record payload before masking: sub-code 58, then every converted byte of the line;
    /// from byte 5 + count to 21 random, over the checksum, unless the record has 17 data bytes.
    /// The record must have passed the firmware pre-flight (at most 17 data bytes, at most 63
    /// converted bytes).
    WorkArea recordPayload(const DataRecord& record);
    /// XORs the payload's 22 bytes, sub-code included, with BootMask.
    void maskPayload(WorkArea& payload) const;
    /// Masks payload in place, sends it as CmdBootData and reads the one-byte answer.
    /// A reply that can't be read answers 0.
    std::uint8_t sendData(WorkArea& payload);

    /// Replaces the generator (tests make it predictable; defaultBootRandom otherwise).
    void setRandom(BootRandom random) { m_random = std::move(random); }

    /// Enter reply bytes 4 and 5: what the firmware header's target bytes must equal.
    std::array<std::uint8_t, 2> bootTarget{};
    /// Challenge byte i XOR reply byte i.
    Mask BootMask{};

private:
    std::uint8_t randomByte() { return m_random(); }

    ReportExchange& m_exchange;
    const LinkState& m_state;
    std::array<std::uint8_t, EntryCodeLength> m_entryCode{};
    std::array<std::uint8_t, ExitCodeLength> m_exitCode{};
    std::chrono::milliseconds m_replyTimeout;
    BootRandom m_random = defaultBootRandom;
    /// The last payload sent; leave sends its exit code over the front of it, and the boot
    /// loader ignores the rest.
    WorkArea m_payload{};
};

} // namespace servoprog
