#pragma once

#include "scenario.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

struct CoreSettings;

/// A source of random 32-bit words.
using RandomSource = std::function<std::uint32_t()>;
/// A source that gives the same words on every run from seed, so a simulated session replays
/// the same way and captures of it stay comparable.
RandomSource seededRandom(std::uint32_t seed);
/// A random number from 0 to bound - 1 made of one word of source.
std::uint32_t randomBelow(const RandomSource& source, std::uint32_t bound);

/// Puts bytes into the file at path whole or not at all; false with the reason when it can't.
using ImageSaver = std::function<bool(const std::string& path,
                                      const std::vector<std::uint8_t>& bytes, std::string* reason)>;

/// The servo's boot loader: entered and left only on the tool's configured codes, agrees a
/// 22-byte mask through the challenge, unmasks every data payload, erases and programs a
/// 64 KB flash image and saves that image to the scenario's flash_out whenever it is left.
class SimBootLoader {
public:
    using Report = std::array<std::uint8_t, 64>;
    using Mask = std::array<std::uint8_t, 22>;
    /// Reply data of an accepted command; nothing when the command is refused (status 0).
    using Answer = std::optional<std::vector<std::uint8_t>>;

    static constexpr int FlashSize = 0x10000;
    static constexpr int EntryCodeLength = 4;
    static constexpr int ExitCodeLength = 3;
    static constexpr int PayloadLength = 22;
    static constexpr std::uint8_t EraseSubCode = 10;  // 0x0A
    static constexpr std::uint8_t RecordSubCode = 58; // ':'
    static constexpr std::uint8_t EraseDone = 85;     // 0x55
    /// Sub-code, count, address and type leave room for 17 data bytes in the payload.
    static constexpr int MaxRecordData = PayloadLength - 5;

    /// random draws the challenge replies (by default seededRandom of a fixed seed); saver
    /// writes the flash image to the scenario's flash_out (none: an image is reported as not
    /// written).
    SimBootLoader(const Scenario& scenario, const CoreSettings& settings, RandomSource random = {},
                  ImageSaver saver = {});

    /// Carries out boot command request[1]. badAck: the acknowledgement of a data command
    /// comes back as a byte that matches nothing the tool expects. problem receives what the
    /// simulator itself could not do (the flash image not saved); the device never knows.
    Answer handle(const Report& request, bool badAck, std::string* problem);

    /// How long the last command kept the boot loader busy before it could answer: an
    /// erase takes the scenario's boot.erase_ms, everything else no time.
    int lastWorkMs() const { return m_lastWorkMs; }

    bool active() const { return m_active; }
    bool hasMask() const { return m_hasMask; }
    const Mask& mask() const { return m_mask; }

    /// Power gone: the servo restarts in its application. The flash keeps what it holds.
    void powerLost();

    /// All 64 KB; bytes never programmed, or erased since, read 0xFF.
    const std::vector<std::uint8_t>& flash() const { return m_flash; }
    /// What flash_out receives: the flash from address 0 up to the highest byte ever
    /// programmed; empty when nothing was.
    std::vector<std::uint8_t> image() const;
    const std::string& flashOut() const { return m_flashOut; }
    void setFlashOut(const std::string& path) { m_flashOut = path; }
    void setImageSaver(ImageSaver saver) { m_saver = std::move(saver); }

private:
    Answer enter(const Report& request);
    Answer challenge(const Report& request);
    Answer data(const Report& request, bool badAck);
    Answer leave(const Report& request, std::string* problem);
    bool saveImage(std::string* problem) const;

    std::string m_version;
    std::array<std::uint8_t, 2> m_target{};
    std::array<std::uint8_t, EntryCodeLength> m_entryCode{};
    std::array<std::uint8_t, ExitCodeLength> m_exitCode{};
    std::string m_flashOut;
    ImageSaver m_saver;
    int m_eraseMs = 0;
    int m_lastWorkMs = 0;

    bool m_active = false;
    bool m_hasMask = false;
    Mask m_mask{};
    std::vector<std::uint8_t> m_flash;
    int m_programmedEnd = 0;
    RandomSource m_random;
};

} // namespace servoprog
