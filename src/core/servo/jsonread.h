#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace servoprog {

/// Why a text is not a JSON document, and where.
struct JsonSyntaxError {
    bool failed = false;
    /// Byte offset of the fault in the text.
    std::size_t offset = 0;
    /// What is wrong, in a few words ("unterminated string").
    std::string reason;
};

/// Nesting deeper than this is refused: no hand-written file needs it, and a document of a
/// million brackets would only cost memory.
inline constexpr std::size_t MaxJsonDepth = 1024;

/// Parses one JSON document (UTF-8, a byte order mark allowed) into out. A key given twice
/// keeps its last value. Numbers too small to tell from zero and documents nested deeper
/// than MaxJsonDepth are refused like syntax errors.
JsonSyntaxError parseJsonText(const std::string& text, nlohmann::json& out);

/// "line L, column C" of a byte offset, both counted from 1.
std::string textPosition(const std::string& text, std::size_t offset);

/// Length of a UTF-8 text in UTF-16 code units, the unit of USB string descriptors.
std::size_t utf16Length(const std::string& text);

/// Whether a UTF-8 text is empty or holds only white space (Unicode's spaces and line and
/// paragraph separators included).
bool isBlank(const std::string& text);

} // namespace servoprog
