#pragma once

// Number and text forms the block's texts are written in. They never follow the user's locale:
// a decimal comma would change texts people compare with the servo's manual, and files.

#include <cstdint>
#include <string>

namespace servoprog::text {

/// value with exactly decimals digits after a '.', rounded to nearest.
std::string fixed(double value, int decimals);

/// A limit as messages name it: up to six significant digits, no trailing zeros ("39.2",
/// "100").
std::string limit(double value);

/// Bytes of a servo's block as text: each byte one character of Latin-1, written as UTF-8.
std::string fromLatin1(const std::string& bytes);

/// Without the blanks at either end, as people see blanks: tab, line ends, space, and the
/// Latin-1 blanks (next line, no-break space). Works on Latin-1 bytes.
std::string trimmedLatin1(const std::string& bytes);

} // namespace servoprog::text
