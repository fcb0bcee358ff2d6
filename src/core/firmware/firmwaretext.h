#pragma once

// Text helpers of the firmware layer, which works in UTF-8 std::string throughout.

#include "printable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace servoprog::firmwaretext {

/// Bytes of a firmware line or a device reply, one character each, as UTF-8.
inline std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

/// text without its spaces.
inline std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ')
            out += c;
    return out;
}

} // namespace servoprog::firmwaretext
