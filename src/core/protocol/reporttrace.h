#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace servoprog {

/// The wire capture of --trace: one line per report, "OUT " or "IN " and 128 lower-case hex
/// digits, or "IN -" when a read gave no report.
///
/// An idle adapter is polled for hours, and a capture of every poll would bury the exchanges
/// that matter and fill the disk: a presence poll whose request and reply repeat the poll just
/// written is not written again but counted, and the count is written as one line
/// ("... the exchange above repeated N more times") when anything else happens, every
/// FoldCheckpoint while the repeats go on, and at the end. The file also has a size limit;
/// reaching it is said once, in the trace's last line and to the failure handler, and the
/// trace stops, as it does when a line can't be written.
class ReportTrace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    /// How long repeated polls are counted before their count is written anyway: a program
    /// killed while idle leaves a trace that says how long it sat idle, give or take this.
    static constexpr std::chrono::seconds FoldCheckpoint{60};

    ReportTrace();
    /// finish()es into the file only: the echo and the failure handler are not called any more.
    ~ReportTrace();
    ReportTrace(const ReportTrace&) = delete;
    ReportTrace& operator=(const ReportTrace&) = delete;

    /// Opens (truncates) the file; false with a reason when it can't be created.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_file.isOpen(); }
    /// The most the file takes, in bytes, before the note that ends it; 0: no limit.
    void setLimit(qint64 bytes) { m_limit = bytes; }
    qint64 limit() const { return m_limit; }

    void out(const std::uint8_t* report);
    /// report null: the read gave nothing.
    void in(const std::uint8_t* report);
    /// Writes what is still held back: a poll request that got no reply traced, and the count
    /// of the repeats. Nothing is lost when the program ends normally.
    void finish();

    static QString line(const char* direction, const std::uint8_t* report);
    /// The line that stands for count repeats of the exchange before it.
    static QString repeatLine(qint64 count);

    /// Told once, the first time a line can't be written (a full disk, say) or the file reaches
    /// its limit: the trace stops there and the user must hear of it, or a bug report would
    /// come with half a trace.
    void setFailureHandler(std::function<void(const QString&)> handler) {
        m_onFailure = std::move(handler);
    }
    bool failed() const { return m_failed; }
    /// Every line also goes here (servoctl -v shows the exchanges on standard error), file or
    /// no file, folded alike; the file's limit is the file's alone.
    void setEcho(std::function<void(const QString&)> echo) { m_echo = std::move(echo); }
    bool isActive() const { return m_file.isOpen() || m_echo; }
    /// The time the checkpoints of the repeat count are measured by (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    void write(const QString& text);
    void stop(const QString& lastLine, const QString& told);
    /// Writes the count of repeats not yet written, if any.
    void writeRepeats();
    /// Writes a poll request held back because it looked like a repeat.
    void releaseHeld();

    QFile m_file;
    std::function<void(const QString&)> m_onFailure;
    std::function<void(const QString&)> m_echo;
    Clock m_clock;
    bool m_failed = false;
    qint64 m_limit = 0;
    qint64 m_written = 0;

    /// The last poll exchange written in full, while nothing else followed it but repeats.
    QString m_pollOut;
    QString m_pollIn;
    bool m_foldable = false;
    /// A poll request just written, waiting for its reply to become the exchange to fold on.
    QString m_pollAsked;
    /// A poll request equal to m_pollOut, not written yet: its reply decides.
    QString m_held;
    qint64 m_repeats = 0;
    std::chrono::steady_clock::time_point m_countSince;
};

} // namespace servoprog
