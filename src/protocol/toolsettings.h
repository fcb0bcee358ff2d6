#pragma once

#include <QMap>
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
    /// How long a production run waits for a servo to come back after its firmware update
    /// before the unit fails: a servo pulled right after its update never does.
    std::chrono::milliseconds productionRestartTimeout{10000};
    static constexpr std::chrono::milliseconds MinProductionRestartTimeout{100};
    static constexpr std::chrono::milliseconds MaxProductionRestartTimeout{600000};
    QString site = QStringLiteral("https://servoprog.org/");
    QString support = QStringLiteral("https://servoprog.org/support");
    /// How many automatic backups of servo blocks are kept, the newest ones.
    int backupKeep = 500;
    /// Reads the block back after every WRITE and DEFAULT and compares it.
    bool verifyWrites = false;
    /// The most a --trace file takes, in MiB: a trace of a whole shift must not fill the disk.
    int traceMaxMiB = 64;
    static constexpr int MaxTraceMaxMiB = 65536;
    /// What the windows remember between starts, by key: "folders/NAME" the folder a file
    /// dialog showed last, "production/profile", "production/firmware" and "production/record"
    /// the production window's last choices. Every value is an absolute path.
    QMap<QString, QString> remembered;
    /// The file these settings were read from; empty when nothing was (they are the defaults,
    /// and remember() keeps values for this run only).
    QString path;

    /// The standard place of the settings file.
    static QString defaultPath();
    /// Reads path; a missing file gives the defaults. A bad value keeps its default and adds
    /// one line to problems naming the key and the default used.
    static ToolSettings load(const QString& path, QStringList* problems);

    /// Sets key ("group/name") to value in the settings file at path and changes nothing else
    /// in it: the user's keys, comments, order and line ends stay as they are. The value is
    /// written so that load() reads it back as given. A missing file (and its folder) is made;
    /// the file is replaced only once the new one is complete. False with a message naming the
    /// file when it can't be read or written.
    static bool store(const QString& path, const QString& key, const QString& value,
                      QString* error);
    /// Keeps value under key of remembered and, when these settings came from a file, writes it
    /// there too. False with a message when the file can't be written; the value is kept for
    /// this run all the same.
    bool remember(const QString& key, const QString& value, QString* error);

    /// entryCode as the 4 bytes the boot loader receives, exitCode as its 3.
    void entryBytes(std::uint8_t out[4]) const;
    void exitBytes(std::uint8_t out[3]) const;
};

} // namespace servoprog
