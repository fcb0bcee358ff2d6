#pragma once

#include "clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace servoprog {

/// The wire capture of --trace: one line per report, "OUT " or "IN " and 128 lower-case hex
/// digits, or "IN -" when a read gave no report.
///
/// An idle adapter is polled for hours, and a capture of every poll would bury the exchanges
/// that matter and fill the disk: a presence poll whose request and reply repeat the poll just
/// written is not written again but counted, and the count is written as one line
/// ("... the exchange above repeated N more times") when anything else happens, every
/// FoldCheckpoint while the repeats go on, and at the end. The capture also has a size limit;
/// reaching it is said once, in the capture's last line and to the failure handler, and the
/// trace stops, as it does when a line can't be written.
class ReportTrace {
public:
    /// Where the lines go: one call per line, its '\n' included. False when it couldn't be
    /// written, with why in *error (never null).
    using Sink = std::function<bool(const std::string& line, std::string* error)>;
    /// How long repeated polls are counted before their count is written anyway: a program
    /// killed while idle leaves a trace that says how long it sat idle, give or take this.
    static constexpr std::chrono::seconds FoldCheckpoint{60};

    ReportTrace() = default;
    /// finish()es into the sink only: the echo and the failure handler are not called any more.
    ~ReportTrace();
    ReportTrace(const ReportTrace&) = delete;
    ReportTrace& operator=(const ReportTrace&) = delete;

    /// Opens (truncates) the file as the sink; false with a reason when it can't be created.
    bool open(const std::string& path, std::string* error);
    /// Lines go to sink from now on; name is what the user is told the trace is (a file's
    /// path).
    void setSink(std::string name, Sink sink);
    bool isOpen() const { return static_cast<bool>(m_sink); }
    /// The most the sink takes, in bytes, before the note that ends it; 0: no limit.
    void setLimit(std::int64_t bytes) { m_limit = bytes; }
    std::int64_t limit() const { return m_limit; }

    void out(const std::uint8_t* report);
    /// report null: the read gave nothing.
    void in(const std::uint8_t* report);
    /// Writes what is still held back: a poll request that got no reply traced, and the count
    /// of the repeats. Nothing is lost when the program ends normally.
    void finish();

    static std::string line(const char* direction, const std::uint8_t* report);
    /// The line that stands for count repeats of the exchange before it.
    static std::string repeatLine(std::int64_t count);

    /// Told once, the first time a line can't be written (a full disk, say) or the sink reaches
    /// its limit: the trace stops there and the user must hear of it, or a bug report would
    /// come with half a trace.
    void setFailureHandler(std::function<void(const std::string&)> handler) {
        m_onFailure = std::move(handler);
    }
    bool failed() const { return m_failed; }
    /// Every line also goes here (servoctl -v shows the exchanges on standard error), sink or
    /// no sink, folded alike; the sink's limit is the sink's alone.
    void setEcho(std::function<void(const std::string&)> echo) { m_echo = std::move(echo); }
    bool isActive() const { return m_sink || m_echo; }
    /// The time the checkpoints of the repeat count are measured by; it must outlive the trace.
    void setClock(const Clock& clock) { m_clock = &clock; }

private:
    void write(const std::string& text);
    void stop(const std::string& lastLine, const std::string& told);
    /// Writes the count of repeats not yet written, if any.
    void writeRepeats();
    /// Writes a poll request held back because it looked like a repeat.
    void releaseHeld();

    std::string m_sinkName;
    Sink m_sink;
    std::function<void(const std::string&)> m_onFailure;
    std::function<void(const std::string&)> m_echo;
    const Clock* m_clock = &Clock::steady();
    bool m_failed = false;
    std::int64_t m_limit = 0;
    std::int64_t m_written = 0;

    /// The last poll exchange written in full, while nothing else followed it but repeats.
    std::string m_pollOut;
    std::string m_pollIn;
    bool m_foldable = false;
    /// A poll request just written, waiting for its reply to become the exchange to fold on.
    std::string m_pollAsked;
    /// A poll request equal to m_pollOut, not written yet: its reply decides.
    std::string m_held;
    std::int64_t m_repeats = 0;
    Clock::TimePoint m_countSince;
};

} // namespace servoprog
