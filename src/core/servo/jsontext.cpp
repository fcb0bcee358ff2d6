/*
 * Writes a nlohmann::json value as text in the program's own layout, without the library's
 * serializer. jsonText hands the document to write, which walks objects and arrays recursively and
 * carries the nesting level for the indent. Strings go through escaped and doubles through number,
 * which gets its digits from shortestDigits by trying ever more precise scientific forms until one
 * reads back unchanged. The only shared state is the output string that every step appends to.
 */
#include "jsontext.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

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

/// The fewest significant digits that read back as magnitude (finite, not negative), and the
/// power of ten of the first: 1.5e-05 is "15" and -5. Through the classic locale both ways, so
/// the user's decimal comma never reaches a file; std::to_chars for doubles isn't in every
/// standard library the core is built with.
void shortestDigits(double magnitude, std::string& digits, int& exponent) {
    std::string text;
    // Precision p writes p + 1 significant digits, so 1 to 17 digits are tried. 39.2 fails as
    // 4e+01 and as 3.9e+01, and stops at 3.92e+01.
    for (int precision = 0; precision <= 16; ++precision) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::scientific << std::setprecision(precision) << magnitude;
        text = out.str();
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        double back = 0;
        // A text past the largest double fails to read (and may read as the largest).
        if ((in >> back) && back == magnitude)
            break;
    }
    // From "3.92e+01" the exponent is 1 and the digits are "392", with the point skipped. Trailing
    // zeros are dropped, so 100 ("1e+02") leaves "1" with exponent 2.
    const std::size_t e = text.find('e');
    exponent = std::stoi(text.substr(e + 1));
    digits.clear();
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            digits += text[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

/// The shortest text that reads back as the same double; plain digits where they are short,
/// an exponent ("1e+21") where they are not, with two exponent digits at least, as C's %g
/// writes them: 1e+21, 1e-05.
void number(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The sign comes from signbit, so negative zero is written "-0".
    if (std::signbit(value))
        out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0) {
        out += '0';
        return;
    }
    std::string digits;
    int exponent = 0;
    shortestDigits(magnitude, digits, exponent);
    const int count = static_cast<int>(digits.size());
    // From 1e-4 up to 1e15 the digits are placed around a point. 100 (digits "1", exponent 2) gets
    // two zeros appended. 39.2 splits "392" after exponent + 1 = 2 digits into "39.2". 0.00015
    // (exponent -4) becomes "0.", three zeros, then "15".
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        if (exponent >= count - 1) {
            out += digits + std::string(std::size_t(exponent - (count - 1)), '0');
        } else if (exponent >= 0) {
            out += digits.substr(0, std::size_t(exponent + 1)) + '.' +
                   digits.substr(std::size_t(exponent + 1));
        } else {
            out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        }
        return;
    }
    // Outside that range one digit leads, the rest follow a point, and the exponent is padded to
    // two digits: 1.5e-5 becomes "1.5e-05".
    out += digits[0];
    if (count > 1)
        out += '.' + digits.substr(1);
    const int power = exponent < 0 ? -exponent : exponent;
    out += exponent < 0 ? "e-" : "e+";
    if (power < 10)
        out += '0';
    out += std::to_string(power);
}

void write(const nlohmann::json& value, JsonStyle style, int indent, std::string& out) {
    const bool compact = style == JsonStyle::Compact;
    const std::string inner(compact ? 0 : std::size_t(4 * (indent + 1)), ' ');
    const std::string outer(compact ? 0 : std::size_t(4 * indent), ' ');
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += compact ? "{" : "{\n";
        bool first = true;
        // Keys come in the object's iteration order, which for nlohmann::json's default std::map
        // is sorted by key.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += compact ? "," : ",\n";
            first = false;
            out += inner;
            escaped(it.key(), out);
            out += compact ? ":" : ": ";
            write(it.value(), style, indent + 1, out);
        }
        // An empty object or array gets no second line end. Indented, it is the opening bracket
        // and a line end, then the closing bracket at the outer indent.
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
    // Discarded and binary values have no JSON text and are written as null, like NaN and
    // infinities in number.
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
    // Only the indented form ends with a line end, so compact text stays a single line.
    if (style == JsonStyle::Indented)
        out += '\n';
    return out;
}

} // namespace servoprog
