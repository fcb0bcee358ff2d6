#include "cputime.h"

#include <emscripten.h>

namespace servoprog::bench {

namespace {
// JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(double, nodeCpuMicroseconds, (), {
    const used = process.cpuUsage();
    return used.user + used.system;
});
// clang-format on
} // namespace

double cpuSeconds() {
    return nodeCpuMicroseconds() / 1e6;
}

} // namespace servoprog::bench
