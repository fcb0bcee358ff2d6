#pragma once

// Another program holding a device's lock, as a second servoprog or servoctl would: a child
// process that takes the lock and keeps it until it is killed.

#include "devicelock.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace servoprog::testing {

class ForeignLockHolder {
public:
    /// Take it before this process takes the same lock: a child forked while this process
    /// holds a lock shares that lock's descriptor, and would keep it alive.
    explicit ForeignLockHolder(const QString& devicePath) {
        const QByteArray file = QFile::encodeName(DeviceLock::lockFilePath(devicePath));
        int ready[2] = {-1, -1};
        int hold[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls from here: the parent has threads.
            ::close(ready[0]);
            ::close(hold[1]);
            const int fd = ::open(file.constData(), O_RDWR | O_CREAT, 0644);
            char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            if (ok) {
                char digits[24];
                int n = 0;
                for (long pid = long(::getpid()); pid > 0; pid /= 10)
                    digits[n++] = char('0' + pid % 10);
                char text[24];
                for (int i = 0; i < n; ++i)
                    text[i] = digits[n - 1 - i];
                ok = ::ftruncate(fd, 0) == 0 && ::write(fd, text, size_t(n)) == n ? 1 : 0;
            }
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            char c = 0;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char ok = 0;
        m_locked = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~ForeignLockHolder() { kill(); }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    /// Whether it holds the lock.
    bool locked() const { return m_locked; }
    qint64 pid() const { return m_pid; }

    /// Ends it without a word, as a program that crashes: the system lets go of its lock.
    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_locked = false;
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
    }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    bool m_locked = false;
};

/// This program's name as another one reading /proc/PID/comm sees it.
inline QString ownProgramName() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

} // namespace servoprog::testing
