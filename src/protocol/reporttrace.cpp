#include "reporttrace.h"

#include "hiddevice.h"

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
    write(line("OUT", report));
}

void ReportTrace::in(const std::uint8_t* report) {
    write(line("IN", report));
}

void ReportTrace::write(const QString& text) {
    if (!m_file.isOpen())
        return;
    m_file.write(text.toLatin1());
    m_file.write("\n");
    // A capture is most useful when the program hangs or dies: never leave lines in a buffer.
    m_file.flush();
}

} // namespace servoprog
