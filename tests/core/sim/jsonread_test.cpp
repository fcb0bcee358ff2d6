// What a scenario file's text goes through before its fields are looked at: the JSON reader's
// verdicts and where they point, the limits it keeps, and the text and path rules of the fields.
#include "boundedread.h"
#include "coretest.h"
#include "filepath.h"
#include "jsonread.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>

using namespace servoprog;

namespace {

/// The one line a text gives, or "" when it is a good scenario.
std::string verdict(const std::string& json) {
    // The base folder matters only for resolving flash_out; error is returned only when parsing
    // fails, so a good text yields "".
    std::string error;
    return Scenario::parseAll(json, "f.json", "/tmp/base", &error) ? std::string() : error;
}

struct TextCase {
    const char* name;
    std::string json;
    const char* message; // after "f.json: "
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonVerdict : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonVerdict, NamesWhatIsWrongAndWhere) {
    const TextCase& c = GetParam();
    // Every message starts with the file name exactly as given, followed by ": ".
    EXPECT_EQ(verdict(c.json), std::string("f.json: ") + c.message);
}

// Builds one object plus depth-1 nested brackets: nested(3) is {"faults":[[]]}, three levels deep.
std::string nested(int depth) {
    return "{\"faults\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Columns count bytes from 1: in badByte the \xff is the 24th byte. nested(1025) has 10 bytes of
// {"faults": and then 1024 brackets ending at column 1034, so the depth error lands on column
// 1035. Numbers that parse but fall out of range are echoed with enough digits to tell the double
// apart, so 0.1 prints as 0.10000000000000001; a value that is not a number gets no "not ..."
// tail.
INSTANTIATE_TEST_SUITE_P(
    Sim, JsonVerdict,
    ::testing::Values(
        TextCase{"empty", "", "not valid JSON at line 1, column 1: illegal value"},
        TextCase{"unterminatedObject", "{",
                 "not valid JSON at line 1, column 2: unterminated object"},
        TextCase{"missingColon", R"({"a" 1})",
                 "not valid JSON at line 1, column 7: missing name separator"},
        TextCase{"missingCommaInObject", R"({"latency_ms":1 "latency_jitter_ms":2})",
                 "not valid JSON at line 1, column 18: unterminated object"},
        TextCase{"missingCommaInList", R"({"faults":[{} {}]})",
                 "not valid JSON at line 1, column 16: missing value separator"},
        TextCase{"trailingComma", R"({"latency_ms":1,})",
                 "not valid JSON at line 1, column 18: object is missing after a comma"},
        TextCase{"secondLine", "{\n  \"latency_ms\": 1,\n  \"x\" 2\n}",
                 "not valid JSON at line 3, column 8: missing name separator"},
        TextCase{"garbageAfter", "{} x",
                 "not valid JSON at line 1, column 4: garbage at the end of the document"},
        TextCase{"secondDocument", "{}{}",
                 "not valid JSON at line 1, column 3: garbage at the end of the document"},
        // The parser underneath stops at a NUL byte as at the end of the text.
        TextCase{"nulAfter", std::string("{}\0{", 4),
                 "not valid JSON at line 1, column 3: garbage at the end of the document"},
        TextCase{"misspeltLiteral", R"({"adapter":{"present":tru}})",
                 "not valid JSON at line 1, column 27: illegal value"},
        TextCase{"notANumber", R"({"latency_ms": NaN})",
                 "not valid JSON at line 1, column 16: illegal number"},
        TextCase{"badByte", "{\"adapter\":{\"product\":\"\xff\"}}",
                 "not valid JSON at line 1, column 24: invalid UTF8 string"},
        // Pointed at the first byte of the broken sequence, not where the parser noticed.
        TextCase{"encodedSurrogate", "{\"adapter\":{\"product\":\"\xed\xa0\x80\"}}",
                 "not valid JSON at line 1, column 24: invalid UTF8 string"},
        TextCase{"cutShort", "{\"adapter\":{\"product\":\"\xe2\x82\"}}",
                 "not valid JSON at line 1, column 24: invalid UTF8 string"},
        TextCase{"tooBig", R"({"latency_ms": 1e400})",
                 "not valid JSON at line 1, column 21: illegal number"},
        // strtod would read it as 0, which it isn't.
        TextCase{"tooSmall", R"({"latency_ms": 1e-400})",
                 "not valid JSON at line 1, column 22: illegal number"},
        TextCase{"deepestAllowed", nested(1024), "faults[0]: must be an object"},
        TextCase{"tooDeep", nested(1025),
                 "not valid JSON at line 1, column 1035: too deeply nested document"},
        // A syntax error before the depth is reached is the one told.
        TextCase{"errorBeforeDepth", "{\"x\" 1, \"faults\":" + std::string(2000, '[') + "}",
                 "not valid JSON at line 1, column 7: missing name separator"},
        TextCase{"topLevelString", R"("text")", "must hold one JSON object"},
        TextCase{"hugeInteger", R"({"latency_ms": 123456789012345678901234567890})",
                 "latency_ms: must be an integer from 0 to 1000, not 1.2345678901234568e+29"},
        TextCase{"fraction", R"({"latency_ms": 0.1})",
                 "latency_ms: must be an integer from 0 to 1000, not 0.10000000000000001"},
        TextCase{"lastOfTwoKeysCounts", R"({"latency_ms": 7, "latency_ms": "x"})",
                 "latency_ms: must be an integer from 0 to 1000"},
        // Keys are looked at in byte order, whatever order the file gives them in.
        TextCase{"firstUnknownKeyInByteOrder", R"({"zz": 1, "Zz": 2, "aa": 3})",
                 "Zz: unknown field (expected one of: adapter, servo, servos, boot, latency_ms, "
                 "latency_jitter_ms, faults, events, flash_out)"},
        // A USB string counts UTF-16 units: an emoji takes two.
        TextCase{"productOfEmoji",
                 [] {
                     // Each four-byte emoji is one code point but two UTF-16 units, so 64 of them
                     // are 256 bytes and 128 units, two over the 126 limit.
                     std::string many;
                     for (int i = 0; i < 64; ++i)
                         many += "\xf0\x9f\x98\x80";
                     // Wraps the emoji run as adapter.product, the field whose limit is checked.
                     return R"({"adapter":{"product":")" + many + "\"}}";
                 }(),
                 "adapter.product: must have at most 126 characters, not 128"},
        TextCase{"serialOfSpaces", "{\"adapter\":{\"serial\":\" \xc2\xa0\xe3\x80\x80\\u000b\"}}",
                 "adapter.serial: must not be empty"},
        TextCase{"flashOutOfSpaces", "{\"flash_out\":\"\xe2\x80\x83 \"}",
                 "flash_out: must not be empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mirror of lastOfTwoKeysCounts: when the last value is valid, an earlier invalid one for the
// same key is never checked.
TEST(SimJson, AKeyGivenTwiceKeepsItsLastValue) {
    std::string error;
    const auto s =
        Scenario::parse(R"({"latency_ms": "x", "latency_ms": 7})", "f.json", "/", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->latencyMs, 7);
}

TEST(SimJson, TextsKeepEveryCharacter) {
    std::string error;
    const auto s = Scenario::parse(
        R"({"adapter":{"product":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "serial":"\u200b"}})",
        "f.json", "/", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->product, "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(s->serial, "\xe2\x80\x8b") << "a zero-width space is not white space";
}

// Counts UTF-16 units rather than bytes: a two-byte and a three-byte character give 2, and a
// four-byte one plus "x" gives 3.
TEST(SimJson, Utf16LengthAndBlankness) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xc3\xa9\xe2\x82\xac"), 2u);
    EXPECT_EQ(utf16Length("\xf0\x9f\x98\x80x"), 3u);
    // Multi-byte UTF-8 white space counts as blank as well as ASCII white space, and so does the
    // empty string.
    for (const char* blank : {"", " \t\r\n\v\f", "\xc2\xa0", "\xc2\x85", "\xe3\x80\x80",
                              "\xe2\x80\xa8\xe2\x80\xa9", "\xe1\x9a\x80"})
        EXPECT_TRUE(isBlank(blank)) << blank;
    // Text with any non-blank character is not blank; this includes the zero-width space and the
    // control byte 0x1c.
    for (const char* text : {"x", " x ", "\xe2\x80\x8b", "\x1c"})
        EXPECT_FALSE(isBlank(text)) << text;
}

// The flash_out text, and the path expected once it is resolved against /tmp/base and cleaned.
struct PathCase {
    const char* flashOut;
    const char* path;
};

class FlashOutPath : public ::testing::TestWithParam<PathCase> {};

// A relative flash_out is joined to the scenario's folder and an absolute one is kept; then "."
// parts, ".." parts, repeated slashes and a trailing slash are removed.
TEST_P(FlashOutPath, IsTakenFromTheScenariosFolderAndCleaned) {
    std::string error;
    const auto s = Scenario::parse(std::string(R"({"flash_out":")") + GetParam().flashOut + "\"}",
                                   "f.json", "/tmp/base", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->flashOut, GetParam().path);
}

// Traces: /tmp/base/../x/./y//z/ cleans to /tmp/x/y/z; from /tmp/base, ../../../a goes up to /tmp,
// then to /, and keeps the third ".." as /../a. "~" is not expanded, and "..." is an ordinary
// name.
INSTANTIATE_TEST_SUITE_P(
    Sim, FlashOutPath,
    ::testing::Values(PathCase{"flash.bin", "/tmp/base/flash.bin"},
                      PathCase{"../x/./y//z/", "/tmp/x/y/z"}, PathCase{"/abs/../x/.", "/x"},
                      PathCase{"~", "/tmp/base/~"}, PathCase{"...", "/tmp/base/..."},
                      // Above the root stays above it, as written.
                      PathCase{"/../..", "/../.."}, PathCase{"../../../a", "/../a"}));

// A directory is refused when it is read, and the message follows the path.
TEST(SimFiles, AFolderIsNotAScenario) {
    coretest::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string error;
    EXPECT_FALSE(Scenario::load(dir.path(), &error));
    EXPECT_EQ(error, dir.path() + ": can't be read: file to open is a directory");
}

// The limit is 1 MiB, 1048576 bytes: "{}" plus 1048574 spaces is exactly that size and loads,
// while one more space fails.
TEST(SimFiles, OneMebibyteIsTheLimit) {
    coretest::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("big.json");
    // Padding after the object: white space is allowed there.
    std::string text = "{}" + std::string((1 << 20) - 2, ' ');
    ASSERT_TRUE(coretest::writeText(path, text));
    std::string error;
    EXPECT_TRUE(Scenario::load(path, &error)) << error;

    ASSERT_TRUE(coretest::writeText(path, text + " "));
    EXPECT_FALSE(Scenario::load(path, &error));
    EXPECT_EQ(error, path + ": is too large for a scenario file (over 1 MiB)");
}

// With a limit of 16, at most 17 bytes are read, so an endless device still ends as TooLarge; a
// missing file is Unreadable, with the system's error text in reason.
TEST(SimFiles, BoundedReadStopsAtTheLimitPlusOne) {
    std::string data;
    std::string reason;
    // A device that never ends: only limit + 1 bytes are read from it.
    EXPECT_EQ(readBoundedBytes("/dev/zero", 16, &data, &reason), BoundedRead::TooLarge);
    EXPECT_EQ(readBoundedBytes("/no/such/file", 16, &data, &reason), BoundedRead::Unreadable);
    EXPECT_EQ(reason, "No such file or directory");
}

// Two empty arguments give the current working directory; folderOf resolves a relative name
// against it and cleans the result, and a file at the root has "/" as its folder.
TEST(SimFiles, TheFolderOfARelativePathIsTheCurrentOne) {
    const std::string here = absoluteFilePath(std::string(), std::string());
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front(), '/');
    EXPECT_EQ(folderOf("a.json"), here);
    EXPECT_EQ(folderOf("sub/a.json"), cleanPath(here + "/sub"));
    EXPECT_EQ(folderOf("/etc/a.json"), "/etc");
    EXPECT_EQ(folderOf("/a.json"), "/");
}

} // namespace
