#include "reporttrace.h"

#include "commands.h"
#include "hiddevice.h"

#include <algorithm>

namespace servoprog {

bool ReportTrace::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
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
    write(text);
}

void ReportTrace::in(const std::uint8_t* report) {
    write(line("IN", report));
}

void ReportTrace::write(const QString& text) {
    if (m_echo)
        m_echo(text);
    if (!m_file.isOpen() || m_failed)
        return;
    const QByteArray bytes = text.toLatin1() + '\n';
    // A capture is most useful when the program hangs or dies: never leave lines in a buffer.
    if (m_file.write(bytes) == bytes.size() && m_file.flush())
        return;
    m_failed = true;
    const QString reason = m_file.errorString();
    m_file.close();
    if (m_onFailure)
        m_onFailure(QStringLiteral("The trace file %1 can't be written any more (%2); the trace "
                                   "stops here.")
                        .arg(m_file.fileName(), reason));
}

} // namespace servoprog
