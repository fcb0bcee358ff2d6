#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace servoprog {

/// The program that holds a device's lock.
struct LockHolder {
    /// 0 when the system doesn't say.
    qint64 pid = 0;
    /// Its name as /proc/PID/comm has it; empty where that can't be read.
    QString program;

    bool operator==(const LockHolder& other) const {
        return pid == other.pid && program == other.program;
    }
    bool operator!=(const LockHolder& other) const { return !(*this == other); }
};

/// Keeps a second program off a device this one uses.
///
/// Linux hands every open handle of a hidraw node a copy of each input report, and the
/// adapter's replies don't echo their command: with two programs polling one adapter, either
/// may take the other's reply for its own. hidapi opens the node itself, so the lock is a file
/// of its own, named after the device path: `servoprog-hidraw3.lock` for /dev/hidraw3,
/// `servoprog-simulator%3A1.lock` for a simulated adapter, in $XDG_RUNTIME_DIR (the user's
/// own, emptied at logout), else /run/lock, else the temporary folder. It is held with flock(),
/// which the system drops when the process ends however it ends, and it holds the owner's pid
/// for systems without /proc/locks. The file stays when the lock is let go: removing it could
/// let two programs lock two different files of one name.
///
/// The lock is per process: the window's own session and a production run's sessions in the
/// same program hand an adapter over between themselves, so a second take by this process
/// shares the lock, and it is let go when the last taker lets go. Any thread may take and let go.
class DeviceLock {
public:
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    /// Takes the lock of the device at devicePath. Null when it can't be had: heldBy says who
    /// has it when another program does, otherwise error says why no lock could be taken
    /// (the lock file can't be made); a caller may go on without one then.
    static std::unique_ptr<DeviceLock> acquire(const QString& devicePath,
                                               std::optional<LockHolder>* heldBy, QString* error);
    /// Who holds the device's lock now, when another program does. Asks the system without
    /// taking the lock, so a program about to take it is never turned away by the question.
    static std::optional<LockHolder> holderElsewhere(const QString& devicePath);
    /// Whether this process holds the lock of the device at devicePath.
    static bool heldHere(const QString& devicePath);
    /// The file the device's lock is kept on.
    static QString lockFilePath(const QString& devicePath);
    /// "in use by another program (pid 4242, servoctl)", as the message catalogue words it.
    static QString inUseText(const LockHolder& holder);

private:
    explicit DeviceLock(QString file) : m_file(std::move(file)) {}
    QString m_file;
};

} // namespace servoprog
