/*
 * Supplies the process-wide steady clock, a function-local static created on first use and shared
 * by every caller.
 */
#include "clock.h"

#include <thread>

namespace servoprog {

namespace {

class SteadyClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

Clock& Clock::steady() {
    static SteadyClock clock;
    return clock;
}

} // namespace servoprog
