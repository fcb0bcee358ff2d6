// Text from outside made safe for one status-log line, and nothing more.
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

using namespace servoprog;

namespace {

// Each case gives an input and the exact text printableText must return. All cases run in this one
// test, so the name streamed after the check says which case failed. Across the cases, an invalid
// or cut-short UTF-8 sequence costs one '?' per byte. For example, "\xf4\x90\x80\x80" gives four,
// while a whole two-byte C1 control such as "\xc2\x85" gives a single '?'.
TEST(PrintableText, ControlCharactersBecomeQuestionMarksAndNothingElseChanges) {
    using namespace std::string_literals;
    // The fields are std::string rather than const char* so that "AB\0CD"s keeps all five bytes
    // past its NUL. Literals are split right after a hex escape ("a\x7f" "b") because a hex escape
    // swallows every hex digit that follows: "\x7fb" would be one out-of-range character, not two.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "Servo Programmer V1.2", "Servo Programmer V1.2"},
        {"empty", "", ""},
        {"a line break can't start a forged line", "name\nError:forged", "name?Error:forged"},
        {"carriage return, tab, escape", "a\rb\tc\x1b[31m", "a?b?c?[31m"},
        {"NUL inside the text", "AB\0CD"s, "AB?CD"},
        {"DEL",
         "a\x7f"
         "b",
         "a?b"},
        {"C1 controls (NEL, CSI) in UTF-8",
         "A\xc2\x85"
         "B\xc2\x9b"
         "C",
         "A?B?C"},
        {"Latin-1 letters stay", "S\xc3\xa9\xc3\xbf", "S\xc3\xa9\xc3\xbf"},
        {"no-break space stays",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"three-byte characters stay", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"four-byte characters stay whole", "ok \xf0\x9f\x98\x80", "ok \xf0\x9f\x98\x80"},
        {"a stray byte is no character",
         "A\xff"
         "B",
         "A?B"},
        {"a lone continuation byte",
         "A\x80"
         "B",
         "A?B"},
        {"a character cut short at the end", "A\xe2\x82", "A??"},
        {"a character cut short by an ASCII byte",
         "\xe2\x82"
         "A",
         "??A"},
        {"an overlong form of '\\n' hides no line break",
         "A\xc0\x8a"
         "B",
         "A??B"},
        {"a surrogate half is no character", "\xed\xa0\x80", "???"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
    };
    // Only the comparison with the expected string is checked. Nothing here depends on the order
    // of the cases.
    for (const auto& c : cases)
        EXPECT_EQ(printableText(c.in), c.out) << c.name;
}

} // namespace
