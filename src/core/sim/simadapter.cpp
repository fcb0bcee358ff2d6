/*
 * Plays the adapter and its servo for one request report at a time. exchange counts each request
 * per command, looks up a scenario fault for that command's nth occurrence, and then drops the
 * request, refuses it, or passes it to answer and spoils the status or error byte of the reply.
 * answer checks the report number and the chunk the request names before it touches servo memory,
 * the presence bytes or the marker, and it hands boot commands to the boot loader. Each reply is
 * built by startReply on top of m_lastReply, so exchange stores every reply it gives and powerLost
 * clears it.
 */
#include "simadapter.h"

#include "commands.h"
#include "coresettings.h"

#include <algorithm>

namespace servoprog {

namespace {

constexpr int RequestAddressHigh = 2;
constexpr int RequestAddressLow = 3;
constexpr int RequestLength = 4;
constexpr int RequestData = 5;

/// The chunk a memory request names, if it lies wholly inside a memory of size bytes.
struct Chunk {
    int address = 0;
    int length = 0;
};

std::optional<Chunk> chunkWithin(const SimAdapter::Report& request, int size) {
    Chunk c;
    // The address is big-endian. High 0 and low 80 with length 15 ends at 95, which exactly fills
    // ServoMemorySize; a length of 16 there is refused.
    c.address = (request[RequestAddressHigh] << 8) | request[RequestAddressLow];
    c.length = request[RequestLength];
    if (c.length < 1 || c.length > MaxChunk || c.address + c.length > size)
        return std::nullopt;
    return c;
}

} // namespace

SimAdapter::SimAdapter(const Scenario& scenario, const CoreSettings& settings, RandomSource random,
                       ImageSaver saver)
    : m_memory(scenario.block), m_factory(scenario.factory), m_restores(scenario.restores),
      m_stores(scenario.stores), m_marker(scenario.marker), m_servoPresent(scenario.servoPresent),
      m_kind(scenario.kind), m_version(scenario.version),
      m_boot(scenario, settings, std::move(random), std::move(saver)), m_faults(scenario.faults) {}

void SimAdapter::setServoPresent(bool present) {
    // Only pulling the servo ends a boot-loader session; plugging it in leaves the boot state
    // alone.
    if (!present)
        m_boot.powerLost();
    m_servoPresent = present;
}

void SimAdapter::powerLost() {
    m_boot.powerLost();
    // The next reply then starts from zeros instead of the last reply's leftover bytes.
    m_lastReply = Report{};
}

// If several faults name the same command and occurrence, only the first one in the list applies.
const ScenarioFault* SimAdapter::faultFor(std::uint8_t command, std::int64_t nth) const {
    for (const ScenarioFault& f : m_faults) {
        if (f.command == command && f.nth == nth)
            return &f;
    }
    return nullptr;
}

SimAdapter::Outcome SimAdapter::exchange(const Report& request) {
    ++m_requestCount;
    const std::uint8_t command = request[1];
    // Counts start at 1: the first read-block request has nth 1. The 256 counters cover every
    // command byte.
    const std::int64_t nth = ++m_commandCounts[command];
    const ScenarioFault* fault = faultFor(command, nth);
    const auto effect = fault ? std::optional<FaultEffect>(fault->effect) : std::nullopt;

    Outcome outcome;
    // This return comes before m_lastReply changes, yet the request still adds to requestCount and
    // to its command's count.
    if (effect == FaultEffect::WriteFails) {
        outcome.delivered = false;
        return outcome;
    }
    // A dropped request is not carried out: the adapter never answered it.
    if (effect == FaultEffect::NoReply)
        return outcome;

    Report reply;
    // The request is never carried out, so memory, the marker and the boot loader keep their
    // state.
    if (effect == FaultEffect::Status0) {
        reply = startReply(0);
    } else {
        reply = answer(request, effect == FaultEffect::BadAck, outcome);
        if (effect == FaultEffect::Status2)
            reply[ReplyStatus] = 2;
        if (effect == FaultEffect::ErrorByte)
            reply[ReplyError] = ErrorByteValue;
    }
    // The next reply inherits the bytes this one leaves past its data.
    m_lastReply = reply;
    outcome.reply = reply;
    return outcome;
}

SimAdapter::Report SimAdapter::startReply(std::uint8_t status) const {
    Report reply = m_lastReply;
    reply[0] = ReportNumber;
    reply[ReplyStatus] = status;
    reply[ReplyError] = 0;
    reply[3] = 0;
    reply[4] = 0;
    return reply;
}

SimAdapter::Report SimAdapter::answer(const Report& request, bool badAck, Outcome& outcome) {
    const Report refused = startReply(0);
    if (request[0] != ReportNumber)
        return refused;

    Report reply = startReply(1);
    std::uint8_t* data = reply.data() + ReplyData;
    // A servo in its boot loader doesn't run the application that answers these.
    const bool servoAnswers = m_servoPresent && !m_boot.active();

    switch (request[1]) {
    case CmdPollPresence: {
        const auto c = chunkWithin(request, PresenceSize);
        if (!c)
            return refused;
        // Without a servo the adapter still answers, with kind 0 and no version.
        std::array<std::uint8_t, PresenceSize> presence{};
        if (servoAnswers)
            presence = {m_kind, m_version[0], m_version[1], m_version[2]};
        // Address 1 with length 3 copies only the three version bytes.
        std::copy_n(presence.begin() + c->address, c->length, data);
        return reply;
    }
    case CmdReadBlock: {
        const auto c = chunkWithin(request, ServoMemorySize);
        if (!c || !servoAnswers)
            return refused;
        std::copy_n(m_memory.begin() + c->address, c->length, data);
        return reply;
    }
    case CmdWriteBlock: {
        const auto c = chunkWithin(request, ServoMemorySize);
        if (!c || !servoAnswers)
            return refused;
        // With stores off, the write is still acknowledged with status 1; only a read-back shows
        // that nothing changed.
        if (m_stores)
            std::copy_n(request.begin() + RequestData, c->length, m_memory.begin() + c->address);
        return reply;
    }
    case CmdReadMarker: {
        // The marker lives in the adapter, so it answers with or without a servo.
        const auto c = chunkWithin(request, MarkerMemorySize);
        if (!c)
            return refused;
        std::array<std::uint8_t, MarkerMemorySize> markerMemory{};
        markerMemory[0] = m_marker;
        std::copy_n(markerMemory.begin() + c->address, c->length, data);
        return reply;
    }
    case CmdWriteMarker:
        // Byte 2 carries the marker itself. Bytes 3 and 4 are not an address and length here:
        // the tool's bare form of this request leaves whatever the previous request put there.
        m_marker = request[RequestAddressHigh];
        return reply;
    case CmdRestoreDefaults: {
        // Size 1 lets only address 0 with length 1 through.
        const auto c = chunkWithin(request, 1);
        if (!c || !servoAnswers)
            return refused;
        if (m_restores) {
            m_memory = m_factory;
            data[0] = DefaultsRestored;
        } else {
            data[0] = 0x00;
        }
        return reply;
    }
    case CmdEnterBoot:
    case CmdChallenge:
    case CmdBootData:
    case CmdLeaveBoot: {
        // Boot commands need only a powered servo, not its running application, because the boot
        // loader answers them.
        if (!m_servoPresent)
            return refused;
        const SimBootLoader::Answer a = m_boot.handle(request, badAck, &outcome.problem);
        // A refused boot command still reports any problem through outcome.problem.
        if (!a)
            return refused;
        // The erase time reaches the engine this way and delays when the reply is ready.
        outcome.workMs = m_boot.lastWorkMs();
        std::copy(a->begin(), a->end(), data);
        return reply;
    }
    default:
        return refused;
    }
}

} // namespace servoprog
