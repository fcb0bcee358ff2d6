#pragma once

// Checks shared by the fuzz targets. A broken invariant traps, which libFuzzer reports as a
// crash with the input that caused it.

#include "aescipher.h"
#include "firmwarefile.h"

#include <QString>

#include <cstddef>

namespace servoprog::fuzz {

inline void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

/// One status-log line: nothing in it may break or forge a line.
inline bool isOneLogLine(const QString& text) {
    for (QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

/// What the transfer relies on after a pre-flight: on success one entry per line, each with
/// exactly the conversions the line calls for and every record whole and small enough; on
/// refusal a one-line reason and the line at fault.
inline void checkPreflight(const FirmwareText& text, const FirmwarePreflight& preflight) {
    if (!preflight.ok) {
        check(!preflight.message.empty());
        check(isOneLogLine(QString::fromStdString(preflight.message)));
        check(preflight.line >= -1 && preflight.line < static_cast<int>(text.lines.size()));
        if (text.decryptResult != AesCipher::DecOk)
            check(preflight.line == -1);
        return;
    }
    check(text.decryptResult == AesCipher::DecOk);
    check(preflight.message.empty());
    check(preflight.items.size() == text.lines.size());
    for (std::size_t j = 0; j < text.lines.size(); ++j) {
        const std::string& line = text.lines[j];
        const FirmwareLineItems& items = preflight.items[j];
        check(items.erase.has_value() == isEraseLine(line));
        check(items.record.has_value() == isDataRecord(line));
        if (items.record) {
            check(items.record->complete());
            check(items.record->count() <= MaxRecordDataBytes);
            check(line.size() <= std::size_t(MaxRecordLineLength));
        }
    }
}

} // namespace servoprog::fuzz
