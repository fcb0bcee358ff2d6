// What the tests ask of the system, from the C library.

#include "coretest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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

bool makeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

} // namespace servoprog::coretest
