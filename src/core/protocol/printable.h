#pragma once

#include <QString>

namespace servoprog {

/// Text that came from a device or a file, made safe for one status-log line: every control
/// character (a line break, a NUL) becomes '?', so nothing outside can split or forge a line.
QString printableText(QString text);

} // namespace servoprog
