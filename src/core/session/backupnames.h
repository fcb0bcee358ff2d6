#pragma once

#include "messages.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

// What a backup is called and which ones are kept. A backup's name is
// YYYYMMDD-HHMMSS-NAME-ACTION.svo, or YYYYMMDD-HHMMSS-NAME-ACTION-N.svo for the Nth of one
// servo's blocks within one second; only names of that form are backups.

/// The time in a backup's name, as the local clock read it.
struct BackupTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const BackupTime& other) const;
    bool operator!=(const BackupTime& other) const { return !(*this == other); }
    bool operator<(const BackupTime& other) const;
};

/// The local time of when, to the second.
BackupTime localBackupTime(std::chrono::system_clock::time_point when);

/// One backup's name, read.
struct BackupName {
    BackupTime time;
    /// The servo's name as it went into the name ("*" and unsafe characters dropped).
    std::string servoName;
    /// "write", "default" or "update".
    std::string action;
    /// 1 for the first of its stem, else the N of "-N".
    int number = 1;
};

/// "write", "default" or "update".
std::string backupActionName(BackupAction action);
/// The servo name as a name part: ASCII letters, digits, "_" and "-" only; "servo" when nothing
/// is left.
std::string backupNamePart(const std::string& servoName);
/// "YYYYMMDD-HHMMSS-NAME-ACTION": what every name of one backup begins with.
std::string backupStem(const BackupTime& time, const std::string& servoName, BackupAction action);
/// The nth name to try for a stem: "STEM.svo" for 1, "STEM-n.svo" after.
std::string backupFileName(const std::string& stem, int n);
/// Reads a backup's name; nothing for a name the store did not make (or a date that is none).
std::optional<BackupName> parseBackupName(const std::string& name);

/// Removes, through remove, backups of names listed the one stored last first until at most
/// keep are left: those stored longest ago first, never justStored (whatever the clocks made of
/// the names, it is the one asked for). A removal that fails leaves that backup counted and the
/// next is tried. Returns how many are left.
std::size_t pruneBackups(const std::vector<std::string>& lastFirst, int keep,
                         const std::string& justStored,
                         const std::function<bool(const std::string&)>& remove);

/// Orders names the one stored last first: those with a place in order (the storage's record
/// of the order they were stored in, -1 for none) by it, after them those without by the time
/// in their names, a later "-N" later within a second.
struct OrderedBackupName {
    std::string name;
    long long place = -1;
};
void sortBackupNames(std::vector<OrderedBackupName>& names);

} // namespace servoprog
