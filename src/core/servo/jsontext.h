#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace servoprog {

/// How a JSON document is written: one line, or an indented document as profiles are.
enum class JsonStyle { Compact, Indented };

/// A JSON document as the program has always written it: keys in code-point order, four spaces
/// a level and ": " between key and value when indented (and a line end after the document),
/// doubles in the shortest form that reads back the same ("100", "39.2"), text as UTF-8 with
/// only quotes, backslashes and control characters escaped (\n, \u001b).
std::string jsonText(const nlohmann::json& document, JsonStyle style);

} // namespace servoprog
