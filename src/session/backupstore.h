#pragma once

#include "backupstorage.h"
#include "messages.h"
#include "servoparams.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace servoprog {

/// One kept block, as its file name tells it.
struct BackupEntry {
    QString path;
    /// Local time the block was kept, to the second.
    QDateTime time;
    /// The servo's name as it went into the file name ("*" and unsafe characters dropped).
    QString servoName;
    /// "write", "default" or "update".
    QString action;
};

/// The servo's block as it was before each WRITE, DEFAULT and firmware update: plain 95-byte
/// parameter files named YYYYMMDD-HHMMSS-NAME-ACTION.svo in one directory, the most recently
/// stored ones kept. Only files of that form are ever listed or removed; anything else in the
/// directory is left alone, apart from the store's own two hidden files: ".lock", which
/// several programs storing at once take in turn, and ".order", the names in the order they
/// were stored (the time in a name is only as good as the clock that made it).
///
/// Several processes may store into one directory at once: each backup gets a name nobody
/// else has, and appears under it only once it is complete on disk.
///
/// What a backup is called and which are kept is the core's (backupnames.h); this is the
/// desktop's BackupStorage, the folder the sessions keep their backups in.
class BackupStore : public BackupStorage {
public:
    static constexpr int DefaultKeep = 500;

    /// directory empty: defaultDirectory().
    explicit BackupStore(QString directory = QString(), int keep = DefaultKeep);

    /// $XDG_DATA_HOME/servoprog/backups (~/.local/share/servoprog/backups by default).
    static QString defaultDirectory();
    /// "simulated" in defaultDirectory(): a simulated servo's backups, apart from the real
    /// servos' (list() never looks into subfolders).
    static QString simulatedDirectory();
    static QString directoryFor(bool simulated) {
        return simulated ? simulatedDirectory() : defaultDirectory();
    }

    QString directory() const { return m_directory; }
    int keep() const { return m_keep; }

    /// Writes the block under a new name (never over anything already there, whatever it is)
    /// and syncs it to disk before it is given that name, then removes the backups stored
    /// longest ago beyond keep(), never the one just made. False with the reason when the
    /// block could not be stored; a backup that could not be pruned still counts as stored.
    bool store(const ServoParams& block, const QString& servoName, BackupAction action,
               QString* path, QString* error,
               const QDateTime& when = QDateTime::currentDateTime()) const;

    /// Every backup in the directory, the one stored last first. A directory that doesn't
    /// exist holds none; one that can't be read gives none and, when error is given, the
    /// reason (the system's text) there; error is cleared otherwise.
    std::vector<BackupEntry> list(QString* error = nullptr) const;

    // The storage a session keeps its backups in: names are file names, where a file's path.
    bool store(const std::string& stem, const std::vector<std::uint8_t>& bytes, std::string* where,
               std::string* error) override;
    std::vector<std::string> names(std::string* error) const override;
    bool remove(const std::string& name) override;

    static QString actionName(BackupAction action);
    /// The line that says the folder can't be read.
    static QString unreadableText(const QString& directory, const QString& reason);
    /// The servo name as a file name part: letters, digits, "_" and "-" only; "servo" when
    /// nothing is left.
    static QString fileNamePart(const QString& servoName);
    /// Reads a backup's file name; nothing for a file the store did not make.
    static std::optional<BackupEntry> parseFileName(const QString& fileName);

private:
    bool storeBytes(const std::string& stem, const std::vector<std::uint8_t>& bytes, QString* path,
                    QString* error) const;
    void prune(const QString& justStored) const;

    QString m_directory;
    int m_keep;
    /// Backups in the directory as last counted; -1 until the first store lists them. Listing
    /// hundreds of names before every WRITE would cost more than the WRITE's own pauses.
    mutable int m_count = -1;
};

} // namespace servoprog
