/*
 * On Linux, turns SIGINT, SIGTERM and SIGHUP into readable events. block() masks them for the
 * calling thread, the constructor opens a non-blocking signalfd over the same set and watches it
 * with a QSocketNotifier, and received() drains whatever is pending but keeps only the first
 * signal. Where __linux__ is not defined, each call does nothing and the signals keep their
 * default effect.
 */
#include "terminationsignals.h"

#include <QSocketNotifier>

#include <csignal>

#ifdef __linux__
#include <sys/signalfd.h>
#include <unistd.h>
#endif

namespace servoprog {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void TerminationSignals::block() {
#ifdef __linux__
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
#ifdef __linux__
    const sigset_t set = terminationSet();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        const int before = m_received;
        // before is taken first because received() may set m_received; signalled fires once, for
        // the first signal only.
        if (received() != 0 && before == 0)
            emit signalled(m_received);
    });
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef __linux__
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

int TerminationSignals::received() {
#ifdef __linux__
    signalfd_siginfo info{};
    while (m_fd >= 0 && ::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
        if (m_received == 0)
            m_received = static_cast<int>(info.ssi_signo);
#endif
    return m_received;
}

} // namespace servoprog
