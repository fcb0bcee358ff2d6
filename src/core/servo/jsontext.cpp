#include "jsontext.h"

#include <charconv>
#include <cmath>

namespace servoprog {

namespace {

void escaped(const std::string& text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0x0F];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

/// The shortest text that reads back as the same double; plain digits where they are short,
/// an exponent ("1e+21") where they are not.
void number(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15);
    const auto result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (!plain) {
        // Two exponent digits at least, as C's %g writes them: 1e+21, 1e-05.
        const std::size_t e = text.find('e');
        if (e != std::string::npos && text.size() - e == 3)
            text.insert(e + 2, "0");
    }
    out += text;
}

void write(const nlohmann::json& value, JsonStyle style, int indent, std::string& out) {
    const bool compact = style == JsonStyle::Compact;
    const std::string inner(compact ? 0 : std::size_t(4 * (indent + 1)), ' ');
    const std::string outer(compact ? 0 : std::size_t(4 * indent), ' ');
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += compact ? "{" : "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += compact ? "," : ",\n";
            first = false;
            out += inner;
            escaped(it.key(), out);
            out += compact ? ":" : ": ";
            write(it.value(), style, indent + 1, out);
        }
        if (!compact && !first)
            out += '\n';
        out += outer + "}";
        break;
    }
    case nlohmann::json::value_t::array: {
        out += compact ? "[" : "[\n";
        bool first = true;
        for (const nlohmann::json& item : value) {
            if (!first)
                out += compact ? "," : ",\n";
            first = false;
            out += inner;
            write(item, style, indent + 1, out);
        }
        if (!compact && !first)
            out += '\n';
        out += outer + "]";
        break;
    }
    case nlohmann::json::value_t::string:
        escaped(value.get_ref<const std::string&>(), out);
        break;
    case nlohmann::json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        number(value.get<double>(), out);
        break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
        out += "null";
        break;
    }
}

} // namespace

std::string jsonText(const nlohmann::json& document, JsonStyle style) {
    std::string out;
    write(document, style, 0, out);
    if (style == JsonStyle::Indented)
        out += '\n';
    return out;
}

} // namespace servoprog
