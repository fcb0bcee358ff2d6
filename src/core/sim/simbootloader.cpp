#include "simbootloader.h"

#include "commands.h"
#include "coresettings.h"

#include <algorithm>
#include <memory>
#include <random>

namespace servoprog {

namespace {

constexpr int RequestPayloadLength = BootRequestLength;
constexpr int RequestPayload = BootRequestPayload;

/// Fixed seed: a simulated session replays the same way, which keeps captures comparable.
constexpr std::uint32_t ChallengeSeed = 0x5E2F0B07u;

} // namespace

RandomSource seededRandom(std::uint32_t seed) {
    std::seed_seq sequence{seed};
    auto engine = std::make_shared<std::mt19937>(sequence);
    return [engine] { return static_cast<std::uint32_t>((*engine)()); };
}

std::uint32_t randomBelow(const RandomSource& source, std::uint32_t bound) {
    // The word scaled into the range, rather than its remainder: every value is equally likely
    // to within one in four billion.
    return static_cast<std::uint32_t>((std::uint64_t{source()} * bound) >> 32);
}

SimBootLoader::SimBootLoader(const Scenario& scenario, const CoreSettings& settings,
                             RandomSource random, ImageSaver saver)
    : m_version(scenario.bootVersion), m_target(scenario.bootTarget), m_flashOut(scenario.flashOut),
      m_saver(std::move(saver)), m_eraseMs(scenario.bootEraseMs), m_flash(FlashSize, 0xFF),
      m_random(random ? std::move(random) : seededRandom(ChallengeSeed)) {
    settings.entryBytes(m_entryCode.data());
    settings.exitBytes(m_exitCode.data());
}

void SimBootLoader::powerLost() {
    m_active = false;
    m_hasMask = false;
}

SimBootLoader::Answer SimBootLoader::handle(const Report& request, bool badAck,
                                            std::string* problem) {
    m_lastWorkMs = 0;
    switch (request[1]) {
    case CmdEnterBoot:
        return enter(request);
    case CmdChallenge:
        return challenge(request);
    case CmdBootData:
        return data(request, badAck);
    case CmdLeaveBoot:
        return leave(request, problem);
    default:
        return std::nullopt;
    }
}

SimBootLoader::Answer SimBootLoader::enter(const Report& request) {
    if (request[RequestPayloadLength] != EntryCodeLength ||
        !std::equal(m_entryCode.begin(), m_entryCode.end(), request.begin() + RequestPayload))
        return std::nullopt;
    // Entering again starts a new session: the old mask no longer holds.
    m_active = true;
    m_hasMask = false;
    std::vector<std::uint8_t> reply(m_version.begin(), m_version.end());
    reply.insert(reply.end(), m_target.begin(), m_target.end());
    return reply;
}

SimBootLoader::Answer SimBootLoader::challenge(const Report& request) {
    if (!m_active || request[RequestPayloadLength] != PayloadLength)
        return std::nullopt;
    std::vector<std::uint8_t> reply(PayloadLength);
    for (int i = 0; i < PayloadLength; ++i) {
        reply[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(randomBelow(m_random, 256));
        m_mask[static_cast<std::size_t>(i)] =
            request[static_cast<std::size_t>(RequestPayload + i)] ^
            reply[static_cast<std::size_t>(i)];
    }
    m_hasMask = true;
    return reply;
}

SimBootLoader::Answer SimBootLoader::data(const Report& request, bool badAck) {
    if (!m_active || !m_hasMask || request[RequestPayloadLength] != PayloadLength)
        return std::nullopt;
    std::array<std::uint8_t, PayloadLength> p{};
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = request[RequestPayload + i] ^ m_mask[i];

    std::uint8_t ack = 0;
    if (p[0] == EraseSubCode) {
        // The two erase bytes mean nothing the tool knows of; every erase clears the chip.
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        m_lastWorkMs = m_eraseMs;
        ack = EraseDone;
    } else if (p[0] == RecordSubCode) {
        const int count = p[1];
        const int address = (p[2] << 8) | p[3];
        const int type = p[4];
        if (count > MaxRecordData || type != 0 || address + count > FlashSize)
            return std::nullopt;
        int sum = 0;
        for (int i = 1; i < 5 + count; ++i)
            sum += p[static_cast<std::size_t>(i)];
        // Programming can only clear bits; only an erase sets them again.
        for (int i = 0; i < count; ++i)
            m_flash[static_cast<std::size_t>(address + i)] &= p[static_cast<std::size_t>(5 + i)];
        if (count > 0)
            m_programmedEnd = std::max(m_programmedEnd, address + count);
        // The record's own checksum never arrives; the tool compares with the file's.
        ack = static_cast<std::uint8_t>(-sum);
    } else {
        return std::nullopt;
    }

    if (badAck) {
        std::uint8_t wrong = ack ^ 0xFF;
        if (wrong == EraseDone)
            wrong = ack ^ 0x0F;
        ack = wrong;
    }
    return std::vector<std::uint8_t>{ack};
}

SimBootLoader::Answer SimBootLoader::leave(const Report& request, std::string* problem) {
    if (!m_active || request[RequestPayloadLength] != PayloadLength ||
        !std::equal(m_exitCode.begin(), m_exitCode.end(), request.begin() + RequestPayload))
        return std::nullopt;
    m_active = false;
    m_hasMask = false;
    saveImage(problem);
    return std::vector<std::uint8_t>{EraseDone};
}

std::vector<std::uint8_t> SimBootLoader::image() const {
    return std::vector<std::uint8_t>(m_flash.begin(), m_flash.begin() + m_programmedEnd);
}

bool SimBootLoader::saveImage(std::string* problem) const {
    if (m_flashOut.empty())
        return true;
    // Written whole or not at all (the saver's promise), so a reader never sees half an image.
    std::string reason = "nothing here can write files";
    if (m_saver && m_saver(m_flashOut, image(), &reason))
        return true;
    if (problem)
        *problem = "Simulator: can't write the flash image to " + m_flashOut + ": " + reason;
    return false;
}

} // namespace servoprog
