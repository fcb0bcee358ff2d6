#include "backupstore.h"

#include "backupnames.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servoprog {

namespace {

constexpr char LockName[] = ".lock";
constexpr char OrderName[] = ".order";
/// More names than a bench makes of one servo within one second; past it something else fills
/// the folder.
constexpr int MaxSuffix = 10000;
/// How long a store waits for another program's store before it goes on without the lock
/// (names stay unique without it; only the order file could miss a line).
constexpr auto LockWait = std::chrono::seconds(5);

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// A descriptor closed however the scope is left.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

/// The other programs' stores into the same directory wait while this one holds it. Without
/// it (a file system without locks, or a holder that never lets go) the store still goes on.
class DirectoryLock {
public:
    explicit DirectoryLock(const QString& directory) {
        const QByteArray path =
            QFile::encodeName(directory + QLatin1Char('/') + QLatin1String(LockName));
        m_fd.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!m_fd)
            return;
        const auto deadline = std::chrono::steady_clock::now() + LockWait;
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > deadline) {
                m_fd.reset();
                return;
            }
            QThread::msleep(2);
        }
    }
    // Closing the descriptor lets go of the lock.

private:
    Descriptor m_fd;
};

/// The names in the order file, each with its place (0 the first stored). Lines that name no
/// backup are passed over; the file is only a help to ordering, never a reason to fail.
QHash<QString, qsizetype> readOrder(const QString& directory, QStringList* names = nullptr) {
    QHash<QString, qsizetype> places;
    QByteArray bytes;
    QString reason;
    if (readBoundedFile(directory + QLatin1Char('/') + QLatin1String(OrderName), 16 * 1024 * 1024,
                        &bytes, &reason) != FileRead::Ok)
        return places;
    for (const QByteArray& line : bytes.split('\n')) {
        const QString name = QFile::decodeName(line);
        if (line.isEmpty() || !BackupStore::parseFileName(name))
            continue;
        places.insert(name, places.size());
        if (names)
            names->append(name);
    }
    return places;
}

/// The backup files (regular files of the store's form) directly in directory.
bool backupNames(const QString& directory, QStringList* names, QString* error) {
    const QByteArray path = QFile::encodeName(directory);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        if (errno == ENOENT)
            return true; // nothing stored yet
        *error = systemText(errno);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!BackupStore::parseFileName(name))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(st.st_mode);
        }
        if (regular)
            names->append(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        *error = systemText(readError);
        return false;
    }
    return true;
}

/// A file with the block, complete and synced, not yet under any name when the file system
/// allows that (otherwise under a hidden one that the caller removes).
struct Staged {
    Descriptor fd;
    QByteArray hiddenPath;
};

using Bytes = std::vector<std::uint8_t>;

bool stageBlock(const QByteArray& directory, const Bytes& block, Staged* staged, QString* error) {
#ifdef O_TMPFILE
    staged->fd.reset(::open(directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
#endif
    if (!staged->fd) {
        QByteArray templ = directory + "/.incoming-XXXXXX";
        staged->fd.reset(::mkostemp(templ.data(), O_CLOEXEC));
        if (!staged->fd) {
            *error = systemText(errno);
            return false;
        }
        staged->hiddenPath = templ;
        ::fchmod(staged->fd.get(), 0644);
    }
    if (!writeAll(staged->fd.get(), reinterpret_cast<const char*>(block.data()), block.size()) ||
        ::fsync(staged->fd.get()) != 0) {
        *error = systemText(errno);
        return false;
    }
    return true;
}

/// Gives the staged file the name target; false with errno set when it can't (EEXIST: the name
/// is taken by anything at all, a dangling link or a pipe included, and is left as it is).
bool giveName(Staged& staged, const QByteArray& target) {
    if (staged.hiddenPath.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(staged.fd.get());
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(),
                        AT_SYMLINK_FOLLOW) == 0;
    }
    return ::link(staged.hiddenPath.constData(), target.constData()) == 0;
}

/// Where hard links can't be made (some removable media): the name itself is created
/// exclusively and written; a failure removes it again.
bool writeExclusively(const QByteArray& target, const Bytes& block, int* error) {
    Descriptor fd(
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        *error = errno;
        return false;
    }
    if (!writeAll(fd.get(), reinterpret_cast<const char*>(block.data()), block.size()) ||
        ::fsync(fd.get()) != 0) {
        *error = errno;
        ::unlink(target.constData());
        return false;
    }
    return true;
}

void syncDirectory(const QByteArray& directory) {
    const Descriptor fd(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

} // namespace

BackupStore::BackupStore(QString directory, int keep)
    : m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory)),
      m_keep(std::max(1, keep)) {}

QString BackupStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/servoprog/backups");
}

QString BackupStore::simulatedDirectory() {
    return defaultDirectory() + QStringLiteral("/simulated");
}

QString BackupStore::actionName(BackupAction action) {
    return QString::fromStdString(backupActionName(action));
}

QString BackupStore::unreadableText(const QString& directory, const QString& reason) {
    return QStringLiteral("can't read the backups folder \"%1\": %2").arg(directory, reason);
}

QString BackupStore::fileNamePart(const QString& servoName) {
    return QString::fromStdString(backupNamePart(servoName.toStdString()));
}

std::optional<BackupEntry> BackupStore::parseFileName(const QString& fileName) {
    const std::optional<BackupName> name = parseBackupName(fileName.toStdString());
    if (!name)
        return std::nullopt;
    BackupEntry entry;
    const BackupTime& t = name->time;
    entry.time = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    if (!entry.time.isValid())
        return std::nullopt;
    entry.servoName = QString::fromStdString(name->servoName);
    entry.action = QString::fromStdString(name->action);
    return entry;
}

bool BackupStore::store(const ServoParams& block, const QString& servoName, BackupAction action,
                        QString* path, QString* error, const QDateTime& when) const {
    const QDate date = when.date();
    const QTime time = when.time();
    const BackupTime stamp{date.year(), date.month(),  date.day(),
                           time.hour(), time.minute(), time.second()};
    return storeBytes(backupStem(stamp, servoName.toStdString(), action),
                      Bytes(block.begin(), block.end()), path, error);
}

bool BackupStore::store(const std::string& stem, const Bytes& bytes, std::string* where,
                        std::string* error) {
    QString path;
    QString reason;
    if (!storeBytes(stem, bytes, &path, &reason)) {
        if (error)
            *error = reason.toStdString();
        return false;
    }
    if (where)
        *where = path.toStdString();
    return true;
}

std::vector<std::string> BackupStore::names(std::string* error) const {
    QString reason;
    std::vector<std::string> out;
    for (const BackupEntry& entry : list(&reason))
        out.push_back(QFileInfo(entry.path).fileName().toStdString());
    if (error)
        *error = reason.toStdString();
    return out;
}

bool BackupStore::remove(const std::string& name) {
    // Only the store's own names: never a path that leads elsewhere.
    const QString fileName = QString::fromStdString(name);
    if (!parseFileName(fileName))
        return false;
    return QFile::remove(QDir(m_directory).filePath(fileName));
}

bool BackupStore::storeBytes(const std::string& stemText, const Bytes& block, QString* path,
                             QString* error) const {
    QString reason;
    if (!makeFolder(m_directory, &reason)) {
        *error = QStringLiteral("can't create the folder \"%1\": %2").arg(m_directory, reason);
        return false;
    }
    const QByteArray directory = QFile::encodeName(m_directory);
    const DirectoryLock lock(m_directory);

    Staged staged;
    if (!stageBlock(directory, block, &staged, &reason)) {
        *error = QStringLiteral("can't write a backup in \"%1\": %2").arg(m_directory, reason);
        if (!staged.hiddenPath.isEmpty())
            ::unlink(staged.hiddenPath.constData());
        return false;
    }
    const QString stem = QString::fromStdString(stemText);
    const QDir dir(m_directory);
    QString target;
    int failure = EEXIST;
    bool linksWork = true;
    // A production bench keeps several servos of one name within a second, and another
    // program may be storing the same name right now: a name is taken only by creating it.
    for (int n = 1; n <= MaxSuffix; ++n) {
        target = dir.filePath(QString::fromStdString(backupFileName(stemText, n)));
        const QByteArray native = QFile::encodeName(target);
        if (linksWork) {
            if (giveName(staged, native)) {
                failure = 0;
                break;
            }
            failure = errno;
            if (failure == EEXIST)
                continue;
            // No hard links on this file system, or no /proc to reach the unnamed file by.
            if (failure != EPERM && failure != EOPNOTSUPP && failure != EXDEV && failure != ENOENT)
                break;
            linksWork = false;
        }
        if (writeExclusively(native, block, &failure)) {
            failure = 0;
            break;
        }
        if (failure != EEXIST)
            break;
    }
    if (!staged.hiddenPath.isEmpty())
        ::unlink(staged.hiddenPath.constData());
    if (failure != 0) {
        *error =
            failure == EEXIST
                ? QStringLiteral("no free name for \"%1.svo\" in \"%2\"").arg(stem, m_directory)
                : QStringLiteral("can't create \"%1\": %2").arg(target, systemText(failure));
        return false;
    }
    syncDirectory(directory);

    // The order the backups were made in, for pruning; without it the names' times decide.
    const QByteArray line = QFile::encodeName(QFileInfo(target).fileName()) + '\n';
    const QByteArray orderPath = directory + '/' + OrderName;
    const Descriptor order(::open(orderPath.constData(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    bool compact = false;
    if (order) {
        writeAll(order.get(), line.constData(), static_cast<std::size_t>(line.size()));
        struct stat st {};
        // Names of backups removed by hand pile up; a prune rewrites the file.
        compact = ::fstat(order.get(), &st) == 0 &&
                  st.st_size > static_cast<off_t>(4 + m_keep) * 2 * line.size();
    }

    if (path)
        *path = target;
    if (m_count < 0)
        m_count = static_cast<int>(list().size());
    else
        ++m_count;
    if (m_count > m_keep || compact)
        prune(target);
    return true;
}

std::vector<BackupEntry> BackupStore::list(QString* error) const {
    if (error)
        error->clear();
    QStringList names;
    QString reason;
    if (!backupNames(m_directory, &names, &reason)) {
        if (error)
            *error = reason;
        return {};
    }
    const QHash<QString, qsizetype> order = readOrder(m_directory);
    std::vector<OrderedBackupName> ordered;
    ordered.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : std::as_const(names))
        ordered.push_back({name.toStdString(), static_cast<long long>(order.value(name, -1))});
    sortBackupNames(ordered);
    std::vector<BackupEntry> entries;
    entries.reserve(ordered.size());
    const QDir dir(m_directory);
    for (const OrderedBackupName& item : ordered) {
        const QString name = QString::fromStdString(item.name);
        std::optional<BackupEntry> entry = parseFileName(name);
        entry->path = dir.filePath(name);
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void BackupStore::prune(const QString& justStored) const {
    const std::vector<BackupEntry> entries = list();
    std::vector<std::string> lastFirst;
    lastFirst.reserve(entries.size());
    for (const BackupEntry& entry : entries)
        lastFirst.push_back(entry.path.toStdString());
    m_count = static_cast<int>(
        pruneBackups(lastFirst, m_keep, justStored.toStdString(), [](const std::string& path) {
            return QFile::remove(QString::fromStdString(path));
        }));

    // The order file again, with only the backups that are left, in their order.
    QStringList names;
    readOrder(m_directory, &names);
    QByteArray text;
    const QDir dir(m_directory);
    for (const QString& name : std::as_const(names))
        if (QFileInfo(dir.filePath(name)).isFile())
            text += QFile::encodeName(name) + '\n';
    const QByteArray orderPath = QFile::encodeName(dir.filePath(QLatin1String(OrderName)));
    const QByteArray fresh = orderPath + ".new";
    const Descriptor fd(
        ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd)
        return;
    if (writeAll(fd.get(), text.constData(), static_cast<std::size_t>(text.size())))
        ::rename(fresh.constData(), orderPath.constData());
    else
        ::unlink(fresh.constData());
}

} // namespace servoprog
