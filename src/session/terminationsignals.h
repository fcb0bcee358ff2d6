#pragma once

#include <QObject>

class QSocketNotifier;

namespace servoprog {

/// SIGINT, SIGTERM and SIGHUP as something to read rather than something that interrupts:
/// they are blocked in every thread of the program and taken from a descriptor, so no
/// exchange with the adapter is cut in half and no save is left as a temporary file. Whoever
/// runs the operation looks at them at safe points and ends it cleanly.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /// Blocks the three signals for the calling thread and every thread it starts afterwards:
    /// call it first thing in main(), before any thread exists.
    static void block();
    /// 128 plus the signal's number, the status a shell expects: 130 for SIGINT, 143 for
    /// SIGTERM, 129 for SIGHUP.
    static int exitStatus(int signal) { return 128 + signal; }

    /// Watches the blocked signals; signalled() is emitted from the event loop of the thread
    /// this object lives on. Without a way to read them (not Linux) they keep their default
    /// effect.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    /// The first signal received so far, taking any that is waiting without blocking; 0 when
    /// none came.
    int received();

signals:
    void signalled(int signal);

private:
    int m_fd = -1;
    int m_received = 0;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace servoprog
