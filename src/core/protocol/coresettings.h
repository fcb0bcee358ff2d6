#pragma once

#include <chrono>
#include <cstdint>

namespace servoprog {

/// The settings the core decides with: the firmware file's key, the boot loader's codes and
/// the waits, backups and checks of the servo operations. Each has its default here; the
/// desktop reads them from its settings file (ToolSettings), the browser from its own store.
struct CoreSettings {
    /// Fills the 16-byte firmware file key. Never logged or shown.
    std::uint8_t keyByte = 0x5A;
    /// The fixed byte of the encrypted file header. Never logged or shown.
    std::uint8_t checkByte = 0xA5;
    /// What the boot loader demands before it obeys enter and leave.
    std::uint32_t entryCode = 0xA55AC33C; // 4 bytes, sent high byte first
    std::uint32_t exitCode = 0x5AA5C3;    // 3 bytes, sent high byte first
    /// How long each boot-loader reply is waited for. An erase of the whole flash keeps a
    /// small controller silent for seconds; servo-memory replies keep their 1 s.
    std::chrono::milliseconds bootReplyTimeout{10000};
    static constexpr std::chrono::milliseconds MinBootReplyTimeout{100};
    static constexpr std::chrono::milliseconds MaxBootReplyTimeout{600000};
    /// How long a production run waits for a servo to come back after its firmware update
    /// before the unit fails: a servo pulled right after its update never does.
    std::chrono::milliseconds productionRestartTimeout{10000};
    static constexpr std::chrono::milliseconds MinProductionRestartTimeout{100};
    static constexpr std::chrono::milliseconds MaxProductionRestartTimeout{600000};
    /// How many automatic backups of servo blocks are kept, the newest ones.
    int backupKeep = 500;
    /// Reads the block back after every WRITE and DEFAULT and compares it.
    bool verifyWrites = false;
    /// The most a --trace file takes, in MiB: a trace of a whole shift must not fill the disk.
    int traceMaxMiB = 64;
    static constexpr int MaxTraceMaxMiB = 65536;

    /// entryCode as the 4 bytes the boot loader receives, exitCode as its 3.
    void entryBytes(std::uint8_t out[4]) const {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<std::uint8_t>(entryCode >> (8 * (3 - i)));
    }
    void exitBytes(std::uint8_t out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<std::uint8_t>(exitCode >> (8 * (2 - i)));
    }
};

} // namespace servoprog
