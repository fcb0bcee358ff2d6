// Under node the files are node's (NODERAWFS), so what counts is what node's process does: the
// C library's getuid family is a stand-in there that always answers root, and its mkfifo makes a
// regular file. Node has no call for a named pipe; the system's mkfifo program makes it.

#include "coretest.h"

#include <gtest/gtest.h>

#include <emscripten.h>

namespace servoprog::coretest {

namespace {

constexpr int Nobody = 65534;

// JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(int, nodeEffectiveUser, (), {
    return typeof process.geteuid === 'function' ? process.geteuid() : -1;
});

EM_JS(int, nodeSetEffectiveUser, (int user), {
    try {
        process.seteuid(user);
        return 0;
    } catch (e) {
        return -1;
    }
});

EM_JS(int, nodeMakeFifo, (const char* path), {
    try {
        require('child_process').execFileSync('mkfifo', ['-m', '600', '--', UTF8ToString(path)],
                                              {stdio: 'ignore'});
        return 0;
    } catch (e) {
        return -1;
    }
});
// clang-format on

} // namespace

Unprivileged::Unprivileged() {
    if (nodeEffectiveUser() == 0)
        m_switched = nodeSetEffectiveUser(Nobody) == 0;
}

Unprivileged::~Unprivileged() {
    if (m_switched) {
        EXPECT_EQ(nodeSetEffectiveUser(0), 0);
    }
}

bool Unprivileged::active() const {
    return nodeEffectiveUser() > 0;
}

bool makeFifo(const std::string& path) {
    return nodeMakeFifo(path.c_str()) == 0;
}

} // namespace servoprog::coretest
