#pragma once

// The core's own costs, measured in processor time by bench_core_worker: built natively and with
// emscripten from the same sources, so the two builds' figures compare the code, not the work.

#include "cputime.h"

#include <string>

namespace servoprog::bench {

struct CoreCost {
    enum State {
        Measured,
        /// This build can't measure it (why says so).
        Unavailable,
        /// The code measured gave a wrong result (why says which); the figure would mean nothing.
        Wrong,
    };
    State state = Unavailable;
    double value = 0;
    std::string why;
};

/// Processor time per exchange (one request, one reply), in microseconds, of ReportExchange
/// reading and writing a 95-byte block against an in-memory adapter that answers at once, the
/// chunk pauses taken by a sleeper that doesn't sleep: what the core adds to every exchange.
CoreCost exchangeMicroseconds();

/// AES-128-CBC decryption by the portable block cipher, in MB/s of processor time.
CoreCost aesMegabytesPerSecond();

/// Runs work until it has taken at least seconds of processor time, after a few runs to warm
/// up; the processor time per run.
template <typename Work> double cpuSecondsPerRun(Work&& work, double seconds) {
    for (int i = 0; i < 4; ++i)
        work();
    long runs = 0;
    const double start = cpuSeconds();
    double used = 0;
    do {
        for (int i = 0; i < 16; ++i)
            work();
        runs += 16;
        used = cpuSeconds() - start;
    } while (used < seconds);
    return used / double(runs);
}

} // namespace servoprog::bench
