/*
 * Speaks the servo boot loader's protocol over the shared report buffers. Each request is written
 * into outReport as report number, command, length byte and payload, and each reply is read from
 * inReport and accepted only with a nonzero status and a clear error byte. enter sends the entry
 * code, and challenge derives BootMask from random bytes and the reply. Erase and record payloads
 * are then built in a 64-byte work area, and sendData XORs them with BootMask and sends them.
 * sendData uses whatever BootMask holds, so a successful challenge must come first.
 * leaveBootLoader sends the exit code over the last payload.
 */
#include "bootprotocol.h"

#include "commands.h"
#include "presence.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace servoprog {

namespace {

constexpr int RequestLength = BootRequestLength;
constexpr int RequestPayload = BootRequestPayload;
// Counts above this are refused, so the copy that starts at RequestPayload never reaches past byte
// 64 of the report.
constexpr int MaxRequestPayload = 64 - RequestPayload;
/// Data bytes of an enter request.
constexpr int EnterPayloadLength = 4;

} // namespace

std::uint8_t defaultBootRandom() {
    // thread_local gives each thread its own generator, seeded once the first time that thread
    // draws a byte.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 254);
    return static_cast<std::uint8_t>(byte(generator));
}

BootProtocol::BootProtocol(ReportExchange& exchange, const LinkState& state,
                           const CoreSettings& settings)
    : m_exchange(exchange), m_state(state), m_replyTimeout(settings.bootReplyTimeout) {
    // Copied once here: m_entryCode takes 4 bytes and m_exitCode 3. Later changes to the settings
    // don't reach this object.
    settings.entryBytes(m_entryCode.data());
    settings.exitBytes(m_exitCode.data());
}

bool BootProtocol::sendBootCommand(std::uint8_t command, const std::uint8_t* data, int count) {
    if (!m_state.adapterReady || count < 0 || count > MaxRequestPayload)
        return false;
    auto& out = m_exchange.outReport;
    out[0] = ReportNumber;
    out[1] = command;
    // Count 5 is a marker, not a size, so no request can carry exactly 5 data bytes. For example,
    // data = {0, e0, e1, e2, e3} goes out as e0..e3 with length byte 4.
    if (count == EnterCount) {
        out[RequestLength] = EnterPayloadLength;
        std::memcpy(out.data() + RequestPayload, data + 1, EnterPayloadLength);
    } else {
        out[RequestLength] = static_cast<std::uint8_t>(count);
        if (count > 0)
            std::memcpy(out.data() + RequestPayload, data, static_cast<std::size_t>(count));
    }
    return m_exchange.sendOut();
}

int BootProtocol::receiveBootReply(std::uint8_t* buffer, int length) {
    // Failure returns before the memcpy, so buffer keeps its old contents. leaveBootLoader and
    // sendData rely on that.
    if (!m_state.adapterReady || length < 0 || length > MaxChunk)
        return 0;
    if (!m_exchange.receiveIn(m_replyTimeout))
        return 0;
    const auto& in = m_exchange.inReport;
    if (in[ReplyStatus] == 0 || in[ReplyError] != 0)
        return 0;
    std::memcpy(buffer, in.data() + ReplyData, static_cast<std::size_t>(length));
    return length;
}

void BootProtocol::leaveBootLoader() {
    if (!m_state.adapterReady)
        return;
    // Only the first 3 bytes are replaced. Bytes 3..21 still hold the last payload sent: the
    // masked data payload, or the plain challenge bytes.
    std::copy(m_exitCode.begin(), m_exitCode.end(), m_payload.begin());
    sendBootCommand(CmdLeaveBoot, m_payload.data(), PayloadLength);
    std::uint8_t ignored = 0;
    receiveBootReply(&ignored, 1);
}

int BootProtocol::enter(std::uint8_t reply[EnterReplyLength]) {
    // data[0] stays 0 and is skipped by the count-5 path of sendBootCommand. The entry code lies
    // in data[1..4].
    std::uint8_t data[EnterCount] = {0};
    std::copy(m_entryCode.begin(), m_entryCode.end(), data + 1);
    sendBootCommand(CmdEnterBoot, data, EnterCount);
    m_exchange.sleep(EnterPause);
    return receiveBootReply(reply, EnterReplyLength);
}

bool BootProtocol::challenge() {
    // These bytes stay in m_payload after sending, and BootMask is derived from them below.
    for (int i = 0; i < PayloadLength; ++i)
        m_payload[static_cast<std::size_t>(i)] = randomByte();
    sendBootCommand(CmdChallenge, m_payload.data(), PayloadLength);
    Mask reply{};
    if (receiveBootReply(reply.data(), PayloadLength) == 0)
        return false;
    // Worked example: a challenge byte of 0x12 answered with 0x35 gives a mask byte of 0x27. The
    // early return above leaves the old mask in place when no reply came.
    for (std::size_t i = 0; i < BootMask.size(); ++i)
        BootMask[i] = m_payload[i] ^ reply[i];
    return true;
}

BootProtocol::WorkArea BootProtocol::erasePayload(const EraseBytes& bytes) {
    WorkArea area;
    // Bytes 22..63 keep the 0xFF fill and are never sent.
    area.fill(0xFF);
    area[0] = EraseSubCode;
    area[1] = bytes.byte1;
    area[2] = bytes.byte2;
    for (int i = 3; i < PayloadLength; ++i)
        area[static_cast<std::size_t>(i)] = randomByte();
    return area;
}

BootProtocol::WorkArea BootProtocol::recordPayload(const DataRecord& record) {
    WorkArea area;
    area.fill(0xFF);
    area[0] = RecordSubCode;
    // The checksum goes in with the rest; the fill covers it, so it is never sent. With 17
    // data bytes there is no fill and the checksum lies just past the payload.
    const std::size_t n = std::min(record.bytes.size(), area.size() - 1);
    std::copy_n(record.bytes.begin(), n, area.begin() + 1);
    const int count = record.count();
    // Example: with count 10, bytes 15..21 get random values. With count 16, only byte 21 does.
    // With count 17, 5 + count is already 22, so nothing is replaced.
    if (count <= MaxRecordDataBytes - 1)
        for (int i = 5 + count; i < PayloadLength; ++i)
            area[static_cast<std::size_t>(i)] = randomByte();
    return area;
}

void BootProtocol::maskPayload(WorkArea& payload) const {
    // Only bytes 0..21 change. The sub-code at byte 0 is masked too.
    for (std::size_t i = 0; i < BootMask.size(); ++i)
        payload[i] ^= BootMask[i];
}

std::uint8_t BootProtocol::sendData(WorkArea& payload) {
    maskPayload(payload);
    // The masked form is stored. leaveBootLoader later writes the exit code over its first 3
    // bytes.
    m_payload = payload;
    sendBootCommand(CmdBootData, payload.data(), PayloadLength);
    // Preset, so a reply that can't be read compares as 0.
    std::uint8_t answer = 0;
    receiveBootReply(&answer, 1);
    return answer;
}

} // namespace servoprog
