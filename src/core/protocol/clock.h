#pragma once

#include <chrono>

namespace servoprog {

/// The time the core measures by and waits on. The steady clock is the default; a test moves
/// time by hand, and a browser, which must never block, brings its own.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    /// Waits for duration (or, on a clock moved by hand, moves on by it).
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;

    /// The system's steady clock; sleepFor blocks the calling thread. Any thread may use it.
    static Clock& steady();
};

/// A clock that moves only when told: sleepFor and advance move it on at once.
class ManualClock : public Clock {
public:
    TimePoint now() const override { return m_now; }
    void sleepFor(std::chrono::milliseconds duration) override { m_now += duration; }
    void advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    TimePoint m_now{};
};

} // namespace servoprog
