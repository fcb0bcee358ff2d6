#include "simbootloader.h"

#include "commands.h"
#include "toolsettings.h"

#include <QSaveFile>

#include <algorithm>

namespace servoprog {

namespace {

constexpr int RequestPayloadLength = BootRequestLength;
constexpr int RequestPayload = BootRequestPayload;

} // namespace

SimBootLoader::SimBootLoader(const Scenario& scenario, const ToolSettings& settings)
    : m_version(scenario.bootVersion), m_target(scenario.bootTarget), m_flashOut(scenario.flashOut),
      m_eraseMs(scenario.bootEraseMs), m_flash(FlashSize, 0xFF) {
    settings.entryBytes(m_entryCode.data());
    settings.exitBytes(m_exitCode.data());
}

void SimBootLoader::powerLost() {
    m_active = false;
    m_hasMask = false;
}

SimBootLoader::Answer SimBootLoader::handle(const Report& request, bool badAck, QString* problem) {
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
        reply[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m_random.bounded(256));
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

SimBootLoader::Answer SimBootLoader::leave(const Report& request, QString* problem) {
    if (!m_active || request[RequestPayloadLength] != PayloadLength ||
        !std::equal(m_exitCode.begin(), m_exitCode.end(), request.begin() + RequestPayload))
        return std::nullopt;
    m_active = false;
    m_hasMask = false;
    saveImage(problem);
    return std::vector<std::uint8_t>{EraseDone};
}

QByteArray SimBootLoader::image() const {
    return QByteArray(reinterpret_cast<const char*>(m_flash.data()), m_programmedEnd);
}

bool SimBootLoader::saveImage(QString* problem) const {
    if (m_flashOut.isEmpty())
        return true;
    // Written whole or not at all, so a reader never sees half an image.
    QSaveFile file(m_flashOut);
    const QByteArray bytes = image();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (problem)
        *problem = QStringLiteral("Simulator: can't write the flash image to %1: %2")
                       .arg(m_flashOut, file.errorString());
    return false;
}

} // namespace servoprog
