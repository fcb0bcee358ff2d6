#pragma once

// Text helpers of the firmware layer, which works in UTF-8 std::string throughout.

#include <string>
#include <string_view>

namespace servoprog::firmwaretext {

/// text without its spaces.
inline std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ')
            out += c;
    return out;
}

} // namespace servoprog::firmwaretext
