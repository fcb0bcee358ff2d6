#pragma once

// The core's own costs, measured in processor time by bench_core_worker: built natively and with
// emscripten from the same sources, so the two builds' figures compare the code, not the work.

#include "cputime.h"

#include <string>

namespace servoprog::bench {

struct CoreCost {
    /// False when the code measured gave a wrong result (why says which): the figure would mean
    /// nothing.
    bool right = false;
    double value = 0;
    std::string why;
};

/// Processor time per exchange (one request, one reply), in microseconds, of ReportExchange
/// reading and writing a 95-byte block against an in-memory adapter that answers at once, the
/// chunk pauses taken by a sleeper that doesn't sleep: what the core adds to every exchange.
CoreCost exchangeMicroseconds();

/// AES-128-CBC decryption by the portable block cipher, in MB/s of processor time.
CoreCost aesMegabytesPerSecond();

/// Runs work until it has taken at least seconds of processor time, after a quarter of that to
/// warm up (under node, the time its compiler takes to optimise the code stays out of the
/// figure); the processor time per run.
template <typename Work> double cpuSecondsPerRun(Work&& work, double seconds) {
    const auto runFor = [&work](double atLeast, long* runs) {
        const double start = cpuSeconds();
        double used = 0;
        do {
            for (int i = 0; i < 16; ++i)
                work();
            *runs += 16;
            used = cpuSeconds() - start;
        } while (used < atLeast);
        return used;
    };
    long warmUp = 0;
    runFor(seconds / 4, &warmUp);
    long runs = 0;
    return runFor(seconds, &runs) / double(runs);
}

} // namespace servoprog::bench
