#include "jsonread.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace servoprog {

namespace {

using Json = nlohmann::json;

/// Builds the document like nlohmann's own DOM parser, and keeps what a refusal needs: the
/// parser's message and position, or which container or number stopped it.
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : m_root(root) {}

    enum class Stop { None, Syntax, TooDeep, TooSmall };
    Stop stop = Stop::None;
    std::size_t position = 0;
    std::string token;
    std::string message;
    int errorId = 0;
    /// Containers opened and numbers read so far, to find the one that stopped the parse.
    std::size_t containers = 0;
    std::size_t numbers = 0;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) {
        ++numbers;
        return add(Json(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        ++numbers;
        return add(Json(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        ++numbers;
        // strtod turns 1e-400 into 0; a number that isn't zero is refused rather than read as
        // one.
        if (value == 0 && hasNonZeroDigit(text)) {
            stop = Stop::TooSmall;
            return false;
        }
        return add(Json(value));
    }
    bool string(Json::string_t& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return add(Json(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        // operator[] finds a key given before, so the last value given wins.
        m_key = &(*m_stack.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t at, const std::string& last, const nlohmann::json::exception& e) {
        stop = Stop::Syntax;
        position = at;
        token = last;
        message = e.what();
        errorId = e.id;
        return false;
    }

private:
    static bool hasNonZeroDigit(const std::string& number) {
        for (char c : number) {
            if (c == 'e' || c == 'E')
                return false;
            if (c >= '1' && c <= '9')
                return true;
        }
        return false;
    }

    Json* place(Json&& value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_key = std::move(value);
        return m_key;
    }
    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        ++containers;
        if (m_stack.size() >= MaxJsonDepth) {
            stop = Stop::TooDeep;
            return false;
        }
        m_stack.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Json*> m_stack;
    Json* m_key = nullptr;
};

/// Walks the JSON tokens that parsed well up to the stop: where the n-th container opens and
/// where the n-th number ends.
class TokenScan {
public:
    explicit TokenScan(const std::string& text) : m_text(text) {}

    /// Offset just past the opening bracket of the n-th container (from 1).
    std::size_t afterContainer(std::size_t n) const {
        std::size_t seen = 0;
        std::size_t end = 0;
        walk([&](char first, std::size_t from, std::size_t to) {
            if ((first == '{' || first == '[') && ++seen == n) {
                end = to;
                return false;
            }
            (void)from;
            return true;
        });
        return end;
    }
    /// Offset just past the n-th number (from 1).
    std::size_t afterNumber(std::size_t n) const {
        std::size_t seen = 0;
        std::size_t end = 0;
        walk([&](char first, std::size_t, std::size_t to) {
            if ((first == '-' || (first >= '0' && first <= '9')) && ++seen == n) {
                end = to;
                return false;
            }
            return true;
        });
        return end;
    }

private:
    /// Calls visit(first byte, start, end) for each token until it returns false.
    template <typename Visit> void walk(Visit visit) const {
        std::size_t i = 0;
        const std::size_t size = m_text.size();
        while (i < size) {
            const char c = m_text[i];
            const std::size_t start = i;
            if (c == '"') {
                for (++i; i < size && m_text[i] != '"'; ++i) {
                    if (m_text[i] == '\\')
                        ++i;
                }
                ++i;
            } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
                while (i < size && (m_text[i] == '-' || m_text[i] == '+' || m_text[i] == '.' ||
                                    m_text[i] == 'e' || m_text[i] == 'E' ||
                                    (m_text[i] >= '0' && m_text[i] <= '9')))
                    ++i;
            } else {
                ++i;
            }
            if (!visit(c, start, i))
                return;
        }
    }

    const std::string& m_text;
};

/// The parser's complaint in the words this program has always used for it, and where it
/// points: just past the token at fault, or at the start of a byte sequence that isn't UTF-8,
/// or at what follows a complete document.
JsonSyntaxError describe(const std::string& text, std::size_t position, const std::string& token,
                         std::string message, int id) {
    // The message quotes the token as read; that is the file's text, not the parser's verdict.
    const std::string read = "; last read: '" + token + "'";
    if (const std::size_t at = message.find(read); at != std::string::npos)
        message.erase(at, read.size());
    const auto has = [&](const char* part) { return message.find(part) != std::string::npos; };
    JsonSyntaxError error;
    error.failed = true;
    const std::size_t last = position > 0 ? position - 1 : 0;
    error.offset = last;
    if (has("ill-formed UTF-8")) {
        // Back to the first byte of the sequence, be it cut short or broken inside.
        const auto continuation = [&](std::size_t i) {
            return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        };
        std::size_t start = error.offset;
        if (!continuation(start)) {
            while (start > 0 && continuation(start - 1))
                --start;
            if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xC0)
                error.offset = start - 1;
        } else {
            while (start > 0 && continuation(start))
                --start;
            error.offset = start;
        }
        error.reason = "invalid UTF8 string";
    } else if (has("; expected end of input")) {
        error.reason = "garbage at the end of the document";
    } else if (id == 406) {
        error.offset = position;
        error.reason = "illegal number";
    } else if (has("invalid literal")) {
        error.offset = position;
        // What the value starts with says what it was meant to be: true, false and null are
        // words, anything else is taken for a number.
        std::size_t start = last < text.size() ? last : text.size();
        const auto isLetter = [&](std::size_t i) {
            return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
        };
        if (!isLetter(start) && start > 0 && isLetter(start - 1))
            --start;
        while (start > 0 && isLetter(start) && isLetter(start - 1))
            --start;
        const char first = start < text.size() ? text[start] : '\0';
        if (has("while parsing object key"))
            error.reason = "unterminated object";
        else if (first == 't' || first == 'f' || first == 'n')
            error.reason = "illegal value";
        else {
            error.offset = start;
            error.reason = "illegal number";
        }
    } else if (has("invalid number")) {
        error.reason = "illegal number";
    } else if (has("missing closing quote")) {
        error.reason = "unterminated string";
    } else if (has("control character")) {
        error.reason = "unescaped control character in a string";
    } else if (has("backslash") || has("\\u") || has("surrogate")) {
        error.reason = "invalid escape sequence";
    } else {
        // Just past the first byte of the token that wasn't expected. The parser keeps the
        // text of strings and numbers alone; a bracket or literal's length is its own.
        std::size_t length = 1;
        if (has("unexpected string literal") || has("unexpected number literal"))
            length = token.size();
        else if (has("unexpected 'false'"))
            length = 5;
        else if (has("unexpected 'true'") || has("unexpected 'null'"))
            length = 4;
        if (!has("unexpected end of input") && length <= position)
            error.offset = position - length + 1;
        if (has("while parsing object separator"))
            error.reason = "missing name separator";
        else if (has("while parsing object key"))
            error.reason =
                has("unexpected '}'") ? "object is missing after a comma" : "unterminated object";
        else if (has("while parsing object"))
            error.reason = "unterminated object";
        else if (has("while parsing array"))
            error.reason =
                has("unexpected end of input") ? "unterminated array" : "missing value separator";
        else if (has("unexpected '}'") || has("unexpected ']'"))
            error.reason = "object is missing after a comma";
        else
            error.reason = "illegal value";
    }
    return error;
}

/// The Unicode code point starting at text[i], and how many bytes it takes; the text is
/// valid UTF-8 where this is used (the JSON parser checked it).
char32_t codePointAt(const std::string& text, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || i + 1 >= text.size()) {
        length = 1;
        return b;
    }
    const auto more = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) & 0x3F : 0;
    };
    if (b < 0xE0) {
        length = 2;
        return (char32_t(b & 0x1F) << 6) | more(1);
    }
    if (b < 0xF0) {
        length = 3;
        return (char32_t(b & 0x0F) << 12) | (char32_t(more(1)) << 6) | more(2);
    }
    length = 4;
    return (char32_t(b & 0x07) << 18) | (char32_t(more(1)) << 12) | (char32_t(more(2)) << 6) |
           more(3);
}

bool isSpace(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

JsonSyntaxError parseJsonText(const std::string& text, Json& out) {
    DomBuilder builder(out);
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    JsonSyntaxError error;
    switch (builder.stop) {
    case DomBuilder::Stop::None:
        // The parser takes a NUL byte for the end of the text; whatever comes from it on is
        // still part of the file.
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
            error.offset = nul;
            error.reason = "garbage at the end of the document";
            break;
        }
        return error;
    case DomBuilder::Stop::Syntax:
        error = describe(text, builder.position, builder.token, builder.message, builder.errorId);
        break;
    case DomBuilder::Stop::TooDeep:
        error.offset = TokenScan(text).afterContainer(builder.containers);
        error.reason = "too deeply nested document";
        break;
    case DomBuilder::Stop::TooSmall:
        error.offset = TokenScan(text).afterNumber(builder.numbers);
        error.reason = "illegal number";
        break;
    }
    error.failed = true;
    out = Json();
    return error;
}

std::string textPosition(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        units += codePointAt(text, i, length) > 0xFFFF ? 2 : 1;
        i += length;
    }
    return units;
}

bool isBlank(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        if (!isSpace(codePointAt(text, i, length)))
            return false;
        i += length;
    }
    return true;
}

} // namespace servoprog
