#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace servoprog {

class HidDevice;

/// The two program-wide report buffers and the chunked servo-memory operations that use them.
/// One exchange at a time, on the thread of the session that owns it (the window's I/O thread;
/// the calling thread in servoctl and the tests), which it blocks; request and reply strictly
/// alternate. Only the request and pause counters may be read from another thread.
class ReportExchange {
public:
    using Report = std::array<std::uint8_t, 64>;
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    /// The adapter paces itself: every chunk waits this long before its request.
    static constexpr std::chrono::milliseconds ChunkPause{25};

    ReportExchange();

    /// The checked-out adapter, or null.
    HidDevice* activeAdapter = nullptr;
    Report outReport{};
    Report inReport{};

    /// Reads length bytes from address with a read command, in chunks of at most 59 bytes.
    /// A failed chunk ends it with false; chunks already read stay in buffer.
    bool readServoMemory(std::uint8_t command, std::uint16_t address, std::uint8_t* buffer,
                         std::uint16_t length);
    /// Writes length bytes of data from address, in chunks of at most 59 bytes. Only the
    /// status byte of a write reply is judged.
    bool writeServoMemory(std::uint8_t command, std::uint16_t address, const std::uint8_t* data,
                          std::uint16_t length);

    /// Writes outReport to the adapter; false without an adapter or when the write fails.
    bool sendOut();
    /// Reads one report into inReport; false without an adapter or when nothing came within
    /// the device's usual read timeout.
    bool receiveIn();
    /// The same, waiting at most timeout.
    bool receiveIn(std::chrono::milliseconds timeout);

    /// Replaces the real pause, a wait on the steady clock (tests record or skip it; a front
    /// end that must not block brings its own).
    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    void sleep(std::chrono::milliseconds duration) const;

    /// Starts the next chunk's pause now instead of when that chunk is due: what the caller
    /// does meanwhile (storing a backup) is taken out of the pause rather than added to it.
    /// The adapter still hears nothing for at least ChunkPause before the request, and the
    /// whole pause counts in paused(). The sleeper is given what is left (0 once it has all
    /// passed).
    void startNextPause();
    /// Forgets a pause started by startNextPause() that no chunk took (the operation ended
    /// before its first request).
    void dropStartedPause() { m_pauseStarted = false; }

    /// Requests written and the protocol's pauses so far; readable from any thread (a
    /// benchmark weighs a run's time against what its exchanges must take).
    std::uint64_t requestsSent() const { return m_requests.load(std::memory_order_relaxed); }
    /// Counts a request written to the adapter past sendOut() (the presence poll's own).
    void countRequest() { m_requests.fetch_add(1, std::memory_order_relaxed); }
    std::chrono::milliseconds paused() const {
        return std::chrono::milliseconds(m_pausedMs.load(std::memory_order_relaxed));
    }

private:
    void pauseBeforeChunk();
    bool transfer(std::uint8_t command, std::uint16_t address, std::uint8_t* readInto,
                  const std::uint8_t* writeFrom, std::uint16_t length);
    Sleeper m_sleeper;
    std::atomic<std::uint64_t> m_requests{0};
    mutable std::atomic<std::int64_t> m_pausedMs{0};
    bool m_pauseStarted = false;
    std::chrono::steady_clock::time_point m_pauseStartedAt{};
};

} // namespace servoprog
