#pragma once

#include "devicesetup.h"
#include "servosession.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace servoprog {

/// A servo session with its devices, its trace and its log file, all living on an I/O thread
/// of their own: a 25 ms pause or a one-second timeout blocks that thread, never the window's.
/// Everything is made and destroyed on the I/O thread, so timers and socket notifiers belong
/// to it. Talk to the session through queued signals only.
class SessionThread {
public:
    struct Parts {
        std::unique_ptr<DeviceSetup> devices;
        std::unique_ptr<StatusLogFile> log;
        std::unique_ptr<ServoSession> session;
        /// Objects that work with the session on its thread (a production lane); destroyed
        /// before it.
        std::vector<std::unique_ptr<QObject>> companions;
        /// Why devices could not be set up; the other parts are then empty.
        QString error;
        /// Lines the status log needs once it is shown: a log file that can't be written,
        /// settings that fell back to their defaults.
        QStringList startupProblems;
    };
    using Factory = std::function<Parts()>;

    /// Starts the thread and runs make there; returns once it has run.
    explicit SessionThread(Factory make);
    /// Shuts the session down and destroys the parts on the I/O thread, then ends it.
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    /// Null when the devices could not be set up.
    ServoSession* session() const { return m_parts.session.get(); }
    const QString& error() const { return m_parts.error; }
    const std::vector<std::unique_ptr<QObject>>& companions() const { return m_parts.companions; }
    const QStringList& startupProblems() const { return m_parts.startupProblems; }
    QThread* thread() { return &m_thread; }

    /// The usual parts: devices from options, the --log file when logPath is set, and a session
    /// that polls.
    static Parts makeParts(const DeviceOptions& options, const QString& logPath);

private:
    QThread m_thread;
    QObject* m_anchor = nullptr;
    Parts m_parts;
};

} // namespace servoprog
