#pragma once

// Text helpers of the firmware layer, which works in UTF-8 std::string throughout.

#include "printable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace servoprog::firmwaretext {

/// Whether Text converts itself to UTF-8 (a string type other than std::string).
template <class Text, class = void> struct HasToStdString : std::false_type {};
template <class Text>
struct HasToStdString<Text, std::void_t<decltype(std::declval<const Text&>().toStdString())>>
    : std::true_type {};

/// A text of the transport (the servo's name, the adapter's product string) as UTF-8, whatever
/// string type the transport hands it out in.
template <class Text> std::string utf8(const Text& text) {
    if constexpr (HasToStdString<Text>::value)
        return text.toStdString();
    else
        return std::string(text);
}

/// printableText over UTF-8: a text from a file or a device made safe for one status-log line.
/// Text is the string type printableText takes and gives.
template <class Text = std::decay_t<decltype(printableText({}))>>
std::string printable(const std::string& text) {
    if constexpr (HasToStdString<Text>::value) {
        return utf8(printableText(Text::fromStdString(text)));
    } else {
        // Spelt through Text, so the call is only checked where this branch is the one taken.
        return printableText(static_cast<const std::conditional_t<true, std::string, Text>&>(text));
    }
}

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
