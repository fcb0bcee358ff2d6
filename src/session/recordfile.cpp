#include "recordfile.h"

#include "unitrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("production", text);
}

QString systemError(int error) {
    return qt_error_string(error);
}

/// Holds an exclusive flock on a descriptor for as long as it lives.
class FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd) {
        int rc;
        do
            rc = ::flock(m_fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        m_error = rc == 0 ? 0 : errno;
    }
    ~FileLock() {
        if (m_error == 0)
            ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    /// 0 when the lock is held, else why not.
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

/// Writes all of bytes, going on after short writes; 0 or the error that stopped it.
int writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

} // namespace

ProductionRecord::~ProductionRecord() {
    close();
}

bool ProductionRecord::open(const QString& path, QString* error, QString* notice) {
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_output = nullptr;
    m_name = path;
    const QByteArray native = QFile::encodeName(path);
    // Not blocking: a FIFO at the name must be refused, not waited on for a reader.
    // Read as well as written, so an append can see how the file ends; a file that may only
    // be written is taken as it is.
    const auto openAs = [&native](int access) {
        int fd;
        do
            fd = ::open(native.constData(),
                        access | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = openAs(O_RDWR);
    if (fd < 0 && errno == EACCES)
        fd = openAs(O_WRONLY);
    if (fd < 0 && errno == EISDIR) {
        *error = tr("Can't append to \"%1\": not a regular file").arg(path);
        return false;
    }
    if (fd < 0) {
        *error = tr("Can't append to \"%1\": %2").arg(path, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = tr("Can't append to \"%1\": not a regular file").arg(path);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    // The header of a new file, or the repair of a torn last line, before the first unit.
    if (!appendLocked(QByteArray(), error, notice)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool ProductionRecord::openOutput(std::function<bool(const QByteArray&)> write, const QString& name,
                                  QString* error) {
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_output = std::move(write);
    m_name = name;
    if (!m_output(QByteArray::fromStdString(recordHeaderLine()))) {
        m_output = nullptr;
        *error = tr("Can't write the record to %1").arg(name);
        return false;
    }
    return true;
}

bool ProductionRecord::isOpen() const {
    QMutexLocker lock(&m_mutex);
    return m_fd >= 0 || m_output;
}

QString ProductionRecord::name() const {
    QMutexLocker lock(&m_mutex);
    return m_name;
}

void ProductionRecord::close() {
    QMutexLocker lock(&m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_output = nullptr;
}

bool ProductionRecord::append(const UnitRecord& record, QString* error, QString* notice) {
    QMutexLocker lock(&m_mutex);
    const QByteArray line = QByteArray::fromStdString(recordLine(record));
    if (m_output) {
        if (m_output(line))
            return true;
        *error = tr("Can't write the record to %1").arg(m_name);
        return false;
    }
    if (m_fd < 0)
        return true;
    return appendLocked(line, error, notice);
}

bool ProductionRecord::appendLocked(const QByteArray& line, QString* error, QString* notice) {
    const auto fail = [&](int code) {
        *error = tr("Can't write to \"%1\": %2").arg(m_name, systemError(code));
        return false;
    };
    // Another run may append to the same file: what the file holds is looked at, and the line
    // written, under one lock, so the header goes in once and lines never mix.
    const FileLock lock(m_fd);
    if (lock.error() != 0)
        return fail(lock.error());
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return fail(errno);
    QByteArray bytes;
    bool repaired = false;
    if (st.st_size == 0) {
        bytes = QByteArray::fromStdString(recordHeaderLine());
    } else {
        char last = '\n';
        const ssize_t n = ::pread(m_fd, &last, 1, st.st_size - 1);
        // A file opened for writing only can't be read: then it is taken as it is.
        if (n == 1 && last != '\n') {
            bytes = QByteArrayLiteral("\n");
            repaired = true;
        }
    }
    bytes += line;
    if (bytes.isEmpty())
        return true;
    int code = writeAll(m_fd, bytes);
    // A record only counts once it is on the disk: a file system that reports a full disk or
    // a failing device late reports it here.
    if (code == 0 && ::fdatasync(m_fd) != 0 && errno != EINVAL)
        code = errno;
    if (code != 0) {
        // What got in of the line comes out again: the file ends as it did, and the next run
        // (or the next try, once there is room) starts on a whole line.
        int rc;
        do
            rc = ::ftruncate(m_fd, st.st_size);
        while (rc != 0 && errno == EINTR);
        return fail(code);
    }
    if (repaired && notice)
        *notice = tr("\"%1\" ended in the middle of a line (a run that was cut short); "
                     "repaired: the record goes on from a new line")
                      .arg(m_name);
    return true;
}

} // namespace servoprog
