#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace servoprog {

/// Values a user or a maker may need to change, from the application's INI file
/// (on Linux $XDG_CONFIG_HOME/servoprog/servoprog.ini). Each has a default here.
struct ToolSettings {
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
    QString site = QStringLiteral("https://servoprog.org/");
    QString support = QStringLiteral("https://servoprog.org/support");
    /// How many automatic backups of servo blocks are kept, the newest ones.
    int backupKeep = 500;
    /// Reads the block back after every WRITE and DEFAULT and compares it.
    bool verifyWrites = false;

    /// The standard place of the settings file.
    static QString defaultPath();
    /// Reads path; a missing file gives the defaults. A bad value keeps its default and adds
    /// one line to problems naming the key and the default used.
    static ToolSettings load(const QString& path, QStringList* problems);

    /// entryCode as the 4 bytes the boot loader receives, exitCode as its 3.
    void entryBytes(std::uint8_t out[4]) const;
    void exitBytes(std::uint8_t out[3]) const;
};

} // namespace servoprog
