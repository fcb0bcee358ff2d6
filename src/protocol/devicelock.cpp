#include "devicelock.h"
#include "devicelockplatform.h"
#include "messages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servoprog {

using devicelockplatform::Held;
using devicelockplatform::heldPerSystem;
using devicelockplatform::programOf;

namespace {

/// The locks this process holds: one descriptor per lock file, shared by every taker.
struct HeldLock {
    int fd = -1;
    int takers = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<QString, HeldLock> held;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

QString lockDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime;
    const QString shared = QStringLiteral("/run/lock");
    if (::access(QFile::encodeName(shared).constData(), W_OK | X_OK) == 0)
        return shared;
    return QDir::tempPath();
}

/// A file name part that tells every device path apart: the path without /dev/, every
/// character but letters, digits, '.', '_' and '-' percent-encoded; a hash of a path too long
/// for a file name.
QString keyOf(const QString& devicePath) {
    QString path = devicePath;
    if (path.startsWith(QLatin1String("/dev/")))
        path = path.mid(5);
    const QByteArray key = path.toUtf8().toPercentEncoding();
    if (key.size() <= 200)
        return QString::fromLatin1(key);
    return QString::fromLatin1(
        QCryptographicHash::hash(devicePath.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// The pid the lock file holds; 0 when it holds none.
qint64 pidInFile(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

LockHolder holderOf(int fd) {
    LockHolder holder;
    if (heldPerSystem(fd, &holder.pid) != Held::Yes || holder.pid == 0)
        holder.pid = pidInFile(fd);
    if (holder.pid > 0)
        holder.program = programOf(holder.pid);
    return holder;
}

/// Opens the lock file, making it when it isn't there. In a folder all users share, a file
/// another user made can only be read; a lock can be held through that too.
int openLockFile(const QString& file, QString* error) {
    const QByteArray name = QFile::encodeName(file);
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.constData(), O_RDWR | flags);
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | flags);
    if (fd < 0) {
        *error = QStringLiteral("can't open %1: %2")
                     .arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(file));
        return -1;
    }
    return fd;
}

} // namespace

QString DeviceLock::inUseText(const LockHolder& holder) {
    return QString::fromStdString(servoprog::inUseText(holder.pid, holder.program.toStdString()));
}

QString DeviceLock::lockFilePath(const QString& devicePath) {
    return lockDirectory() + QStringLiteral("/servoprog-") + keyOf(devicePath) +
           QStringLiteral(".lock");
}

std::unique_ptr<DeviceLock> DeviceLock::acquire(const QString& devicePath,
                                                std::optional<LockHolder>* heldBy, QString* error) {
    heldBy->reset();
    const QString file = lockFilePath(devicePath);
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto held = r.held.find(file);
    if (held != r.held.end()) {
        ++held->second.takers;
        return std::unique_ptr<DeviceLock>(new DeviceLock(file));
    }
    const int fd = openLockFile(file, error);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            *heldBy = holderOf(fd);
        else
            *error =
                QStringLiteral("can't lock %1: %2")
                    .arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return nullptr;
    }
    // The pid is for the systems that can't say who holds a lock; a file another user made
    // can't take it, and /proc/locks says it instead.
    // Not having written it takes nothing away: the lock itself is what keeps others off.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    const bool written = ::ftruncate(fd, 0) == 0 &&
                         ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    Q_UNUSED(written);
    r.held.emplace(file, HeldLock{fd, 1});
    return std::unique_ptr<DeviceLock>(new DeviceLock(file));
}

DeviceLock::~DeviceLock() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto held = r.held.find(m_file);
    if (held == r.held.end() || --held->second.takers > 0)
        return;
    // Closing the last descriptor lets go of the lock.
    ::close(held->second.fd);
    r.held.erase(held);
}

bool DeviceLock::heldHere(const QString& devicePath) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.held.count(lockFilePath(devicePath)) != 0;
}

std::optional<LockHolder> DeviceLock::holderElsewhere(const QString& devicePath) {
    if (devicePath.isEmpty() || heldHere(devicePath))
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(lockFilePath(devicePath)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<LockHolder> holder;
    qint64 pid = 0;
    switch (heldPerSystem(fd, &pid)) {
    case Held::Yes:
        holder = holderOf(fd);
        break;
    case Held::No:
        break;
    case Held::Unknown:
        // Without /proc/locks the only way to know is to try: a shared lock for an instant,
        // which a program taking the lock just then would find in its way.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                holder = holderOf(fd);
        } else {
            ::flock(fd, LOCK_UN);
        }
        break;
    }
    ::close(fd);
    return holder;
}

} // namespace servoprog
