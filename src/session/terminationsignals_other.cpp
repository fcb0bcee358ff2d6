// Where there is no signalfd the termination signals are neither blocked nor read: they keep
// their default effect and end the program at once, and nothing is ever received here.

#include "terminationsignals.h"

namespace servoprog {

void TerminationSignals::block() {}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

int TerminationSignals::received() {
    return m_received;
}

} // namespace servoprog
