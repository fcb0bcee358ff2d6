#pragma once

#include <string>

namespace servoprog {

/// Text (UTF-8) that came from a device or a file, made safe for one status-log line: every
/// control character (a line break, a NUL, DEL, the C1 controls) becomes '?', so nothing
/// outside can split or forge a line. Every other character stays as it is; a byte that is
/// no part of a UTF-8 character is no character at all and becomes '?' too.
std::string printableText(std::string text);

} // namespace servoprog
