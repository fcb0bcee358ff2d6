#pragma once

// Two ways for a test to run out of room: a limit on how large files of this process may grow
// (always at hand), and a tiny tmpfs of its own (where the process may mount one).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace servoprog::testing {

/// While it lives, no file of this process grows past bytes: the system refuses the write as
/// it refuses one on a full disk, after writing what fits (with EFBIG instead of ENOSPC).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

/// A tmpfs of a few pages mounted at a folder, unmounted with the object.
class TinyTmpfs {
public:
    /// False with the reason when this process can't mount one here.
    bool mount(const QString& folder, QString* reason) {
        if (::geteuid() != 0) {
            *reason = QStringLiteral("mounting a tmpfs needs root");
            return false;
        }
        if (!QDir().mkpath(folder)) {
            *reason = QStringLiteral("can't create ") + folder;
            return false;
        }
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,nr_inodes=16") != 0) {
            *reason = QStringLiteral("can't mount a tmpfs here: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_folder = folder;
        return true;
    }
    ~TinyTmpfs() {
        if (!m_folder.isEmpty())
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    const QString& folder() const { return m_folder; }
    /// Takes what room is left with a file of its own, to the last byte.
    bool fill() {
        QFile ballast(ballastPath());
        if (!ballast.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (ballast.write(block) == block.size()) {
        }
        while (ballast.write("x", 1) == 1) {
        }
        return true;
    }
    void freeRoom() { QFile::remove(ballastPath()); }

private:
    QString ballastPath() const { return m_folder + QStringLiteral("/ballast"); }
    QString m_folder;
};

} // namespace servoprog::testing
