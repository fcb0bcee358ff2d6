// The process's user as the system keeps it.

#include "coretest.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace servoprog::coretest {

namespace {
constexpr uid_t Nobody = 65534;
}

Unprivileged::Unprivileged() {
    if (geteuid() == 0)
        m_switched = seteuid(Nobody) == 0;
}

Unprivileged::~Unprivileged() {
    if (m_switched) {
        EXPECT_EQ(seteuid(0), 0);
    }
}

bool Unprivileged::active() const {
    return geteuid() != 0;
}

} // namespace servoprog::coretest
