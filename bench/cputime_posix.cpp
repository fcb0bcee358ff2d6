/*
 * Reads this process's processor clock, turning seconds and nanoseconds into seconds.
 */
#include "cputime.h"

#include <ctime>

namespace servoprog::bench {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace servoprog::bench
