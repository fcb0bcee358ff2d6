/*
 * Formats numbers in the classic "C" locale, so the decimal mark is always '.', and turns the
 * Latin-1 bytes of a servo's block into UTF-8 text or trims their blanks.
 */
#include "textformat.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace servoprog::text {

std::string fixed(double value, int decimals) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

std::string limit(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Default float notation with precision 6 counts significant digits and drops trailing zeros:
    // 39.2 gives "39.2", and 100.0 gives "100".
    out.precision(6);
    out << value;
    return out.str();
}

std::string fromLatin1(const std::string& bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            // Each byte of 0x80 and above becomes two UTF-8 bytes: 0xA0 gives 0xC2 0xA0.
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

namespace {

bool isBlank(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0x85 || b == 0xA0;
}

} // namespace

std::string trimmedLatin1(const std::string& bytes) {
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    // For an all-blank or empty input, begin meets end and the result is empty.
    return bytes.substr(begin, end - begin);
}

} // namespace servoprog::text
