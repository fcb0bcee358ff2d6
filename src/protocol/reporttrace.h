#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>

namespace servoprog {

/// The wire capture of --trace: one line per report, "OUT " or "IN " and 128 lower-case hex
/// digits, or "IN -" when a read gave no report.
class ReportTrace {
public:
    /// Opens (truncates) the file; false with a reason when it can't be created.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_file.isOpen(); }

    void out(const std::uint8_t* report);
    /// report null: the read gave nothing.
    void in(const std::uint8_t* report);

    static QString line(const char* direction, const std::uint8_t* report);

    /// Told once, the first time a line can't be written (a full disk, say): the trace stops
    /// there and the user must hear of it, or a bug report would come with half a trace.
    void setFailureHandler(std::function<void(const QString&)> handler) {
        m_onFailure = std::move(handler);
    }
    bool failed() const { return m_failed; }
    /// Every line also goes here (servoctl -v shows the exchanges on standard error), file or
    /// no file.
    void setEcho(std::function<void(const QString&)> echo) { m_echo = std::move(echo); }
    bool isActive() const { return m_file.isOpen() || m_echo; }

private:
    void write(const QString& text);
    QFile m_file;
    std::function<void(const QString&)> m_onFailure;
    std::function<void(const QString&)> m_echo;
    bool m_failed = false;
};

} // namespace servoprog
