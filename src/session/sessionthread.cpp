/*
 * Builds the session's parts on a QThread of their own and tears them down there again. The
 * constructor starts the thread, moves an anchor object onto it and runs the factory through a
 * blocking queued call, so every part is created with the I/O thread's affinity. The destructor
 * uses the same anchor to shut the session down and free the parts in a fixed order, then ends the
 * thread. makeParts is the usual factory: devices first, then a session built on them, then an
 * optional log file fed by the session's status lines.
 */
#include "sessionthread.h"

#include <QCoreApplication>

namespace servoprog {

SessionThread::SessionThread(Factory make) {
    m_thread.setObjectName(QStringLiteral("servo I/O"));
    m_thread.start();
    m_anchor = new QObject;
    m_anchor->moveToThread(&m_thread);
    // The call blocks until make has run on the I/O thread, which is why the lambda may capture
    // make by reference.
    QMetaObject::invokeMethod(
        m_anchor, [this, &make] { m_parts = make(); }, Qt::BlockingQueuedConnection);
}

SessionThread::~SessionThread() {
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            // Companions go first because they work with the session.
            m_parts.companions.clear();
            if (m_parts.session)
                m_parts.session->shutdown();
            // The session uses the controller and the log file: it goes first.
            m_parts.session.reset();
            m_parts.log.reset();
            m_parts.devices.reset();
            // The anchor lives on the I/O thread, so it is deleted there in the same call, before
            // the thread is told to quit.
            delete m_anchor;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

SessionThread::Parts SessionThread::makeParts(const DeviceOptions& options,
                                              const QString& logPath) {
    Parts parts;
    parts.devices = DeviceSetup::create(options, &parts.error);
    // When setup fails, only the error is filled in and every other part stays empty.
    if (!parts.devices)
        return parts;
    ServoSession::Options sessionOptions;
    sessionOptions.backupDirectory = parts.devices->backupDirectory();
    parts.session = std::make_unique<ServoSession>(parts.devices->controller(),
                                                   parts.devices->settings(), sessionOptions);
    ServoSession* session = parts.session.get();
    parts.devices->setTraceFailureHandler(
        [session](const QString& text) { session->reportProblem(text); });
    if (!logPath.isEmpty()) {
        parts.log = std::make_unique<StatusLogFile>();
        QString reason;
        // A log that can't be opened must not keep the program from starting; the status log
        // says so instead.
        if (!parts.log->open(logPath, &reason))
            parts.startupProblems << QCoreApplication::translate("servoprog",
                                                                 "Can't write the log file %1: %2")
                                         .arg(logPath, reason);
        StatusLogFile* log = parts.log.get();
        // The session is the connection's context, and the destructor resets the session before
        // the log, so no line reaches a freed log.
        QObject::connect(parts.session.get(), &ServoSession::statusLine, parts.session.get(),
                         [log](const QString& line) { log->append(line); });
    }
    parts.startupProblems << parts.devices->settingsProblems();
    return parts;
}

} // namespace servoprog
