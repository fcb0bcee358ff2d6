#include "reporttrace.h"

#include "commands.h"
#include "hiddevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace servoprog {

namespace {

bool isPoll(const std::uint8_t* report) {
    return report && report[1] == CmdPollPresence;
}

std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t MiB = 1024 * 1024;
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " MiB"
                            : std::to_string(bytes) + " bytes";
}

std::string systemError(int error) {
    return error ? std::strerror(error) : "unknown error";
}

} // namespace

ReportTrace::~ReportTrace() {
    // Whoever listened may be gone by now; what is still held back goes to the sink alone.
    m_onFailure = nullptr;
    m_echo = nullptr;
    finish();
}

bool ReportTrace::open(const std::string& path, std::string* error) {
    errno = 0;
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "w"), [](std::FILE* f) {
        if (f)
            std::fclose(f);
    });
    if (!file) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    setSink(path, [file](const std::string& line, std::string* why) {
        // A capture is most useful when the program hangs or dies: never leave lines in a
        // buffer.
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), file.get()) == line.size() &&
            std::fflush(file.get()) == 0)
            return true;
        *why = systemError(errno);
        return false;
    });
    return true;
}

void ReportTrace::setSink(std::string name, Sink sink) {
    m_sinkName = std::move(name);
    m_sink = std::move(sink);
    m_written = 0;
}

std::string ReportTrace::line(const char* direction, const std::uint8_t* report) {
    std::string text = direction;
    if (!report)
        return text + " -";
    static const char digits[] = "0123456789abcdef";
    text += ' ';
    for (int i = 0; i < HidDevice::ReportSize; ++i) {
        text += digits[report[i] >> 4];
        text += digits[report[i] & 0x0F];
    }
    return text;
}

std::string ReportTrace::repeatLine(std::int64_t count) {
    return "... the exchange above repeated " + std::to_string(count) + " more times";
}

void ReportTrace::out(const std::uint8_t* report) {
    std::string text = line("OUT", report);
    // The codes the boot loader demands to enter and leave are secrets of the settings; a
    // trace goes into bug reports. Their bytes (after the command and the length) are masked.
    if (report && (report[1] == CmdEnterBoot || report[1] == CmdLeaveBoot)) {
        const int count =
            std::min<int>(report[BootRequestLength], HidDevice::ReportSize - BootRequestPayload);
        const std::size_t start = 4 + 2 * BootRequestPayload; // "OUT " and two hex digits a byte
        text.replace(start, 2 * static_cast<std::size_t>(count),
                     2 * static_cast<std::size_t>(count), 'x');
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
    m_pollAsked = isPoll(report) ? text : std::string();
}

void ReportTrace::in(const std::uint8_t* report) {
    const std::string text = line("IN", report);
    if (!m_held.empty()) {
        const std::string asked = std::exchange(m_held, std::string());
        if (text == m_pollIn) {
            const auto now = m_clock->now();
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
    if (!m_pollAsked.empty()) {
        write(text);
        m_pollOut = std::exchange(m_pollAsked, std::string());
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
    if (m_held.empty())
        return;
    writeRepeats();
    write(std::exchange(m_held, std::string()));
    m_foldable = false;
}

void ReportTrace::writeRepeats() {
    if (m_repeats == 0)
        return;
    write(repeatLine(std::exchange(m_repeats, 0)));
}

void ReportTrace::write(const std::string& text) {
    if (m_echo)
        m_echo(text);
    if (!m_sink || m_failed)
        return;
    const std::string bytes = text + '\n';
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (m_limit > 0 && m_written + size > m_limit) {
        const std::string limit = sizeText(m_limit);
        stop("... the trace stops here: it reached its limit of " + limit +
                 " ([trace] maxMiB in the settings)",
             "The trace file " + m_sinkName + " reached its limit of " + limit +
                 " ([trace] maxMiB in the settings); the trace stops here.");
        return;
    }
    std::string reason;
    if (m_sink(bytes, &reason)) {
        m_written += size;
        return;
    }
    stop(std::string(), "The trace file " + m_sinkName + " can't be written any more (" + reason +
                            "); the trace stops here.");
}

void ReportTrace::stop(const std::string& lastLine, const std::string& told) {
    m_failed = true;
    if (!lastLine.empty()) {
        std::string ignored;
        m_sink(lastLine + '\n', &ignored);
    }
    m_sink = nullptr;
    if (m_onFailure)
        m_onFailure(told);
}

} // namespace servoprog
