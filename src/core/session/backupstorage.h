#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace servoprog {

/// Where a session keeps the servo's block before it changes it: the desktop's folder of
/// files, a browser's database. The session decides when a backup is due, what it is called
/// (backupnames.h) and what happens when one can't be made; the storage keeps the bytes. Names
/// and texts are UTF-8.
class BackupStorage {
public:
    virtual ~BackupStorage() = default;

    /// Stores bytes as a new backup named backupFileName(stem, 1) or, when that is taken, the
    /// first free backupFileName(stem, n), never over anything already there; then removes
    /// the backups stored longest ago beyond what it keeps (pruneBackups), never the one just
    /// made. where: what the backup can be found by (a file's path). False with the reason when
    /// the bytes could not be stored; a backup that could not be pruned still counts as stored.
    virtual bool store(const std::string& stem, const std::vector<std::uint8_t>& bytes,
                       std::string* where, std::string* error) = 0;
    /// The backups' names, the one stored last first. error: the reason when they can't be
    /// listed (nothing is returned then); cleared otherwise.
    virtual std::vector<std::string> names(std::string* error) const = 0;
    /// Removes the backup named name; false when it is not there or can't be removed.
    virtual bool remove(const std::string& name) = 0;
};

} // namespace servoprog
