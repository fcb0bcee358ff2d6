/*
 * Turns a finished unit into the text a production record keeps: a UTC time stamp, fields escaped
 * so each unit stays on one line of plain text, a CSV line and a JSON object, plus the run's
 * running counts. csvLine and UnitRecord::json both build on recordTime, and the CSV path sends
 * each field through csvField, which escapes with recordText and then guards and quotes it. Text
 * is walked one UTF-8 code point at a time through decodeAt, which always advances, so malformed
 * bytes come out as U+FFFD instead of stopping the walk. ProductionSummary gathers UnitRecords
 * through add and reports them as text or JSON.
 */
#include "unitrecord.h"

#include "textformat.h"

#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace servoprog {

namespace {

/// One code point of UTF-8 text at i, and how many bytes it took; an invalid byte is U+FFFD
/// of one byte, so nothing is lost sight of and the walk always moves on.
char32_t decodeAt(const std::string& text, std::size_t i, std::size_t* length) {
    // Reads through an unsigned type, so bytes of 0x80 and above compare as 128 to 255 rather than
    // as negative chars.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    *length = 1;
    // ASCII is its own code point and one byte long.
    if (lead < 0x80)
        return lead;
    std::size_t count = 0;
    char32_t code = 0;
    char32_t least = 0;
    // The lead byte sets how many continuation bytes follow, the bits it contributes and the
    // smallest code point that form may carry; a stray continuation byte (10xxxxxx) or a lead of
    // 0xF8 and above falls to the last branch.
    if ((lead & 0xE0) == 0xC0) {
        count = 1;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is one U+FFFD of one byte, as for a lone 0xE2 at
    // the very end.
    if (i + count >= text.size())
        return 0xFFFD;
    // Each continuation byte adds six bits: E2 80 A8 gives 0x2, then 0x80, then 0x80 << 6 | 0x28 =
    // 0x2028.
    for (std::size_t k = 1; k <= count; ++k) {
        const std::uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms (C0 80 for U+0000), values past U+10FFFF and UTF-16 surrogates are refused,
    // and only the lead byte is consumed, so the bytes after it are looked at again on their own.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    *length = count + 1;
    return code;
}

// Encodes a code point as 1 to 4 UTF-8 bytes; in this file it only receives what decodeAt
// returned, a checked code point or U+FFFD.
void appendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The blanks people see as such: the controls that move the cursor, and every space and
/// separator of Unicode.
bool isBlank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Writes value as exactly digits lowercase hex digits from the right, keeping the lowest ones:
// hex(0x1b, 2) is "1b", hex(0x2028, 4) is "2028".
std::string hex(unsigned value, int digits) {
    static const char digit[] = "0123456789abcdef";
    std::string out(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[std::size_t(i)] = digit[value & 0xF];
    return out;
}

/// Days since 1970-01-01 as a civil date (the proleptic Gregorian calendar).
void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    // Shifting by 719468 days puts day 0 on 0000-03-01, so each counted year runs March to
    // February and the leap day is its last day; eras are 400-year cycles of 146097 days, and
    // subtracting 146096 for negative days makes the division round down. For day 0: era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, day 1, month 1, year 369 + 1600 + 1 =
    // 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March (0) to February (11), and (153 * mp + 2) / 5 is the number of
    // days before that month in the shifted year.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

} // namespace

std::string recordTime(std::chrono::system_clock::time_point time) {
    // Before 1970 too, a second is the one the moment falls in.
    const std::int64_t total =
        std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    // The second of the day is kept in 0..86399: one second before the epoch gives days -1 and
    // rest 86399, written 1969-12-31T23:59:59Z.
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, &year, &month, &day);
    std::ostringstream out;
    // The classic locale keeps the numbers free of any digit grouping a global locale might add.
    out.imbue(std::locale::classic());
    out << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-'
        << std::setw(2) << day << 'T' << std::setw(2) << rest / 3600 << ':' << std::setw(2)
        << rest / 60 % 60 << ':' << std::setw(2) << rest % 60 << 'Z';
    return out.str();
}

std::string trimmedText(const std::string& text) {
    std::size_t begin = 0;
    std::size_t length = 0;
    // Leading blanks are skipped one code point at a time, so a no-break space (C2 A0) is dropped
    // whole.
    while (begin < text.size() && isBlank(decodeAt(text, begin, &length)))
        begin += length;
    // The end is found walking forward: a blank counts only where no other character follows.
    std::size_t end = begin;
    // Walking backward could land inside a multi-byte character; walking forward, end moves past
    // each non-blank, so "a" followed by a no-break space and a space ends right after the a.
    for (std::size_t i = begin; i < text.size(); i += length)
        if (!isBlank(decodeAt(text, i, &length)))
            end = i + length;
    return text.substr(begin, end - begin);
}

// Every code point passes through decodeAt and appendUtf8, so valid text is copied byte for byte
// and each invalid byte becomes the three bytes of U+FFFD.
std::string recordText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); i += length) {
        const char32_t c = decodeAt(text, i, &length);
        // The backslash is doubled, so a name that really holds a backslash and an n comes out as
        // "\\n" and can't be read as an escaped line break.
        if (c == U'\\')
            out += "\\\\";
        else if (c == U'\n')
            out += "\\n";
        else if (c == U'\r')
            out += "\\r";
        else if (c == U'\t')
            out += "\\t";
        else if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            out += "\\x" + hex(unsigned(c), 2);
        else if (c == 0x2028 || c == 0x2029)
            out += "\\u" + hex(unsigned(c), 4);
        else
            appendUtf8(c, out);
    }
    return out;
}

std::string csvField(const std::string& text) {
    std::string field = recordText(text);
    // A field starting with =, +, - or @ gets a leading apostrophe so a spreadsheet takes it as
    // text: a firmware text "-1" is written as "'-1".
    if (!field.empty() && std::string("=+-@").find(field.front()) != std::string::npos)
        field.insert(field.begin(), '\'');
    // Escaped, a field holds no line break: only a comma or a quote needs the quotes.
    if (field.find_first_of(",\"") != std::string::npos) {
        // Quoting doubles each quote inside: a,"b becomes "a,""b".
        std::string quoted = "\"";
        for (const char c : field) {
            if (c == '"')
                quoted += '"';
            quoted += c;
        }
        field = quoted + '"';
    }
    return field;
}

std::string UnitRecord::csvHeader() {
    return "time_utc,adapter,servo,manufactured,firmware_before,firmware_after,kind,result,"
           "reason";
}

std::string UnitRecord::csvLine() const {
    // The servo pads its name with blanks; whatever else the name holds stays in it.
    const std::size_t first = servoName.find_first_not_of(' ');
    // Only ASCII spaces at either end are stripped here, while json() uses trimmedText; a name of
    // nothing but spaces becomes an empty field.
    const std::string name =
        first == std::string::npos
            ? std::string()
            : servoName.substr(first, servoName.find_last_not_of(' ') - first + 1);
    // The order must match csvHeader column for column; kind 0 is written as an empty field.
    const std::vector<std::string> fields = {
        recordTime(time),
        adapter,
        name,
        made,
        firmwareBefore,
        firmwareAfter,
        kind ? std::to_string(kind) : std::string(),
        passed ? "pass" : "fail",
        reason,
    };
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(fields[i]);
    }
    return line;
}

// Unlike the CSV line, kind stays a number even when 0, and the unit's duration is added in
// seconds: 1400 ms is 1.4.
nlohmann::json UnitRecord::json() const {
    nlohmann::json out = nlohmann::json::object();
    out["time"] = recordTime(time);
    out["adapter"] = adapter;
    out["servo"] = trimmedText(servoName);
    out["manufactured"] = made;
    out["firmwareBefore"] = firmwareBefore;
    out["firmwareAfter"] = firmwareAfter;
    out["kind"] = kind;
    out["result"] = passed ? "pass" : "fail";
    out["reason"] = reason;
    out["seconds"] = double(duration.count()) / 1000.0;
    return out;
}

std::string recordHeaderLine() {
    return UnitRecord::csvHeader() + '\n';
}

std::string recordLine(const UnitRecord& record) {
    return record.csvLine() + '\n';
}

void ProductionSummary::add(const UnitRecord& record) {
    ++units;
    (record.passed ? passed : failed) += 1;
    unitTime += record.duration;
}

double ProductionSummary::secondsPerUnit() const {
    // Zero units give 0.0 instead of a division by zero; 28000 ms over 20 units is 1.4 s.
    return units ? double(unitTime.count()) / 1000.0 / units : 0.0;
}

std::string ProductionSummary::text() const {
    std::string out = units == 1 ? "1 unit" : std::to_string(units) + " units";
    out += ", " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (units)
        out += ", " + servoprog::text::fixed(secondsPerUnit(), 1) + " s per unit";
    // Reaching or passing the count reads "(all 20 asked for)", stopping short reads "(12 of 20
    // asked for)".
    if (count > 0)
        out += units >= count
                   ? " (all " + std::to_string(count) + " asked for)"
                   : " (" + std::to_string(units) + " of " + std::to_string(count) + " asked for)";
    return out;
}

nlohmann::json ProductionSummary::json() const {
    nlohmann::json out = nlohmann::json::object();
    out["units"] = units;
    out["passed"] = passed;
    out["failed"] = failed;
    // seconds is the whole run with the operator's waits, while secondsPerUnit is built from
    // unitTime alone.
    out["seconds"] = double(elapsed.count()) / 1000.0;
    out["secondsPerUnit"] = secondsPerUnit();
    if (count > 0)
        out["count"] = count;
    return out;
}

} // namespace servoprog
