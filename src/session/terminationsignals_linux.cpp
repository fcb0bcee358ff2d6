// The termination signals through Linux's signalfd: blocked, and read from a descriptor.

#include "terminationsignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace servoprog {

namespace {

// The same set is masked in block() and read by signalfd, which only receives signals that are
// blocked; a signal added in only one place would keep its default effect.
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
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = terminationSet();
    // Non-blocking, so received() can drain it in a loop without waiting. If it fails, m_fd stays
    // negative, no notifier exists and received() keeps returning 0.
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        const int before = m_received;
        // before is read first because received() may set m_received; signalled is emitted only
        // when the first signal arrives.
        if (received() != 0 && before == 0)
            emit signalled(m_received);
    });
}

TerminationSignals::~TerminationSignals() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int TerminationSignals::received() {
    signalfd_siginfo info{};
    // Reads whole records until the descriptor is empty; later signals are consumed and dropped,
    // so the notifier does not fire again for them.
    while (m_fd >= 0 && ::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
        if (m_received == 0)
            m_received = static_cast<int>(info.ssi_signo);
    return m_received;
}

} // namespace servoprog
