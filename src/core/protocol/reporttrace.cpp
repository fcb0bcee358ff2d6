#include "reporttrace.h"

#include "commands.h"
#include "hiddevice.h"

#include <algorithm>
#include <utility>

namespace servoprog {

namespace {

bool isPoll(const std::uint8_t* report) {
    return report && report[1] == CmdPollPresence;
}

QString sizeText(qint64 bytes) {
    constexpr qint64 MiB = 1024 * 1024;
    return bytes % MiB == 0 ? QStringLiteral("%1 MiB").arg(bytes / MiB)
                            : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

ReportTrace::ReportTrace() : m_clock([] { return std::chrono::steady_clock::now(); }) {}

ReportTrace::~ReportTrace() {
    // Whoever listened may be gone by now; what is still held back goes to the file alone.
    m_onFailure = nullptr;
    m_echo = nullptr;
    finish();
}

bool ReportTrace::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_written = 0;
    return true;
}

QString ReportTrace::line(const char* direction, const std::uint8_t* report) {
    QString text = QString::fromLatin1(direction);
    if (!report)
        return text + QStringLiteral(" -");
    text += QLatin1Char(' ');
    text += QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(report), HidDevice::ReportSize).toHex());
    return text;
}

QString ReportTrace::repeatLine(qint64 count) {
    return QStringLiteral("... the exchange above repeated %1 more times").arg(count);
}

void ReportTrace::out(const std::uint8_t* report) {
    QString text = line("OUT", report);
    // The codes the boot loader demands to enter and leave are secrets of the settings; a
    // trace goes into bug reports. Their bytes (after the command and the length) are masked.
    if (report && (report[1] == CmdEnterBoot || report[1] == CmdLeaveBoot)) {
        const int count =
            std::min<int>(report[BootRequestLength], HidDevice::ReportSize - BootRequestPayload);
        const int start = 4 + 2 * BootRequestPayload; // "OUT " and two hex digits a byte
        text.replace(start, 2 * count, QString(2 * count, QLatin1Char('x')));
    }
    // A poll held back got no reply (its write failed): it was not a repeat after all.
    releaseHeld();
    if (isPoll(report) && m_foldable && text == m_pollOut) {
        m_held = text;
        return;
    }
    writeRepeats();
    m_foldable = false;
    write(text);
    m_pollAsked = isPoll(report) ? text : QString();
}

void ReportTrace::in(const std::uint8_t* report) {
    const QString text = line("IN", report);
    if (!m_held.isEmpty()) {
        const QString asked = std::exchange(m_held, QString());
        if (text == m_pollIn) {
            const auto now = m_clock();
            if (m_repeats++ == 0)
                m_countSince = now;
            if (now - m_countSince >= FoldCheckpoint)
                writeRepeats();
            return;
        }
        // The same request got another answer (a servo put in, say): both lines count.
        writeRepeats();
        write(asked);
        write(text);
        m_pollOut = asked;
        m_pollIn = text;
        m_foldable = true;
        return;
    }
    if (!m_pollAsked.isEmpty()) {
        write(text);
        m_pollOut = std::exchange(m_pollAsked, QString());
        m_pollIn = text;
        m_foldable = true;
        return;
    }
    writeRepeats();
    m_foldable = false;
    write(text);
}

void ReportTrace::finish() {
    releaseHeld();
    writeRepeats();
    m_foldable = false;
    m_pollAsked.clear();
}

void ReportTrace::releaseHeld() {
    if (m_held.isEmpty())
        return;
    writeRepeats();
    write(std::exchange(m_held, QString()));
    m_foldable = false;
}

void ReportTrace::writeRepeats() {
    if (m_repeats == 0)
        return;
    write(repeatLine(std::exchange(m_repeats, 0)));
}

void ReportTrace::write(const QString& text) {
    if (m_echo)
        m_echo(text);
    if (!m_file.isOpen() || m_failed)
        return;
    const QByteArray bytes = text.toLatin1() + '\n';
    if (m_limit > 0 && m_written + bytes.size() > m_limit) {
        const QString limit = sizeText(m_limit);
        stop(QStringLiteral("... the trace stops here: it reached its limit of %1 ([trace] "
                            "maxMiB in the settings)")
                 .arg(limit),
             QStringLiteral("The trace file %1 reached its limit of %2 ([trace] maxMiB in the "
                            "settings); the trace stops here.")
                 .arg(m_file.fileName(), limit));
        return;
    }
    // A capture is most useful when the program hangs or dies: never leave lines in a buffer.
    if (m_file.write(bytes) == bytes.size() && m_file.flush()) {
        m_written += bytes.size();
        return;
    }
    const QString reason = m_file.errorString();
    stop(QString(), QStringLiteral("The trace file %1 can't be written any more (%2); the trace "
                                   "stops here.")
                        .arg(m_file.fileName(), reason));
}

void ReportTrace::stop(const QString& lastLine, const QString& told) {
    m_failed = true;
    if (!lastLine.isEmpty()) {
        m_file.write(lastLine.toLatin1() + '\n');
        m_file.flush();
    }
    m_file.close();
    if (m_onFailure)
        m_onFailure(told);
}

} // namespace servoprog
