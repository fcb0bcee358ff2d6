// Lines, header, classification, conversion and validation of a firmware text.
#include "firmwarefile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

using Lines = std::vector<std::string>;

// Turns each byte into two upper-case hex digits, so {0x0A, 0xFF} gives "0AFF". It builds failure
// messages and also the expected form of converted record bytes.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) {
        char pair[3];
        // The buffer holds three chars: two digits and the NUL that snprintf writes. "%02X" pads
        // 0x0A to "0A".
        std::snprintf(pair, sizeof pair, "%02X", b);
        s += pair;
    }
    return s;
}

/// Bytes as hex, for a failure message.
std::string hexOf(const std::string& text) {
    // Each char converts to uint8_t modulo 256, so '\xC9' shows as "C9". NUL, CR and high bytes
    // become readable in a failure message.
    return hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

// Strings with an explicit length keep their embedded NUL, which a plain literal would cut off.
// Each expected result is built from the same rules. CR LF, LF and a lone CR each end a line. A
// final break adds no empty line. "\n" alone still gives one empty line. A NUL ends the whole text
// even mid-line, so "a\nb\0c\nd" gives only "a" and "b".
TEST(FirmwareLines, SplitsAtEveryLineEndStyleAndStopsAtNul) {
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"@0102AB\r\n$0A0B\r\n:00000001FF\r\n", {"@0102AB", "$0A0B", ":00000001FF"}},
        {"@0102AB\n$0A0B\n:00000001FF\n", {"@0102AB", "$0A0B", ":00000001FF"}},
        {"@0102AB\r$0A0B\r:00000001FF\r", {"@0102AB", "$0A0B", ":00000001FF"}},
        {"@0102AB\r\n$0A0B\r\n:00000001FF", {"@0102AB", "$0A0B", ":00000001FF"}},
        {std::string("a\r\nb\r\n\0", 7), {"a", "b"}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {std::string("\0a\n", 3), {}},
        {"", {}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}}, // CR, then CR LF
        {"a\n\rb", {"a", "", "b"}},   // LF CR is two breaks
        {"a\r\n\r\n", {"a", ""}},
    };
    // The message uses hexOf because the text may hold CR, LF or NUL bytes that would print
    // unreadably.
    for (const auto& c : cases)
        EXPECT_EQ(splitFirmwareText(c.text), c.lines) << hexOf(c.text);
}

// "@0102\xC9VEL\n" is 10 bytes. The split line keeps 9 bytes, with 0xC9 unchanged at index 5.
// Splitting does no UTF-8 decoding, so columns count bytes.
TEST(FirmwareLines, EveryByteIsOneColumn) {
    const Lines lines = splitFirmwareText(std::string("@0102\xC9VEL\n", 10));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 9u);
    EXPECT_EQ(lines[0][5], '\xC9');
}

// Counting columns from 1 as the error tests do: targetA is columns 2-3 and targetB is columns
// 4-5, read as hex in either case. The model is columns 6-13 with spaces removed. "@1A2BSV 1270
// trailing" gives "SV1270", and "x0102MODEL123@" gives "MODEL123". An '@' anywhere sets hasMarker,
// but it joins the model only inside those eight columns, as in "MOD@". Each byte is read as the
// code point of its value, so 0xC9 becomes U+00C9, stored as C3 89.
TEST(FirmwareHeaderParse, FieldsAtFixedColumns) {
    const struct {
        std::string line;
        int a, b;
        std::string model;
        bool marker;
    } cases[] = {
        {"@1A2BSV 1270 trailing", 0x1A, 0x2B, "SV1270", true},
        {"@1a2b  AB  CD", 0x1A, 0x2B, "ABCD", true},
        {"@FF00SV1270  ", 0xFF, 0x00, "SV1270", true},
        {"@0102", 0x01, 0x02, "", true},
        {"@0102        ", 0x01, 0x02, "", true},
        {"#0102MODEL", 0x01, 0x02, "MODEL", false},
        {"x0102MOD@", 0x01, 0x02, "MOD@", true}, // the marker may stand anywhere
        {"x0102MODEL123@", 0x01, 0x02, "MODEL123", true},
        // A byte of the file is one character: the model reads as UTF-8.
        {"@0102\xC9VEL", 0x01, 0x02, "\xC3\x89VEL", true},
    };
    for (const auto& c : cases) {
        const std::optional<FirmwareHeader> h = parseFirmwareHeader(c.line);
        ASSERT_TRUE(h) << c.line;
        EXPECT_EQ(h->targetA, c.a) << c.line;
        EXPECT_EQ(h->targetB, c.b) << c.line;
        EXPECT_EQ(h->firmwareModel, c.model) << c.line;
        EXPECT_EQ(h->hasMarker, c.marker) << c.line;
    }
}

// Only the first bad pair is reported: targetA is checked before targetB. "@01x2" points at
// columns 4-5. A short line reports what exists there: "@012" gives found "2", and "@01" and ""
// give an empty found. lastColumn is always firstColumn + 1.
TEST(FirmwareHeaderParse, TargetBytesThatAreNotHexSayWhere) {
    const struct {
        std::string line;
        int first;
        std::string found;
    } cases[] = {
        {"@G102SV1270", 2, "G1"}, {"@1 2BSV1270", 2, "1 "}, {"@01x2SV1270", 4, "x2"},
        {"@01", 4, ""},           {"@012", 4, "2"},         {"", 2, ""},
        {"@$102", 2, "$1"},
    };
    for (const auto& c : cases) {
        FirmwareFieldError error;
        EXPECT_FALSE(parseFirmwareHeader(c.line, &error)) << c.line;
        EXPECT_EQ(error.firstColumn, c.first) << c.line;
        EXPECT_EQ(error.lastColumn, c.first + 1);
        EXPECT_EQ(error.found, c.found) << c.line;
    }
}

// A '$' anywhere marks an erase line. A data record needs a ':' anywhere and the two characters at
// columns 8-9 (indexes 7 and 8) to equal "00" exactly. So ":020000001122CB$" is both an erase line
// and a record. "x100000:00" has ":0" there and is neither.
TEST(FirmwareLineKinds, Classification) {
    const struct {
        std::string line;
        bool erase, record;
    } cases[] = {
        {"$0A0B", true, false},
        {"@0102SV1270", false, false},
        {":100000001D66AFF8418AD31C64AFF64188D31A65E8", false, true},
        {":00000001FF", false, false},     // end of file
        {":020000021000EC", false, false}, // extended segment address
        {":020000040000FA", false, false}, // extended linear address
        {":0400000320000000D9", false, false},
        {":10000000", false, true},       // type 00, however short
        {"1000000000AABB", false, false}, // "00" in columns 8-9 without ":"
        {":100000000", false, true},      // ":" anywhere
        {"x100000:00", false, false},     // columns 8-9 are ":0"
        {"x1000000000:", false, true},    // ":" need not lead
        {":020000001122CB$", true, true}, // both: erase first, then record
        {":1000000a", false, false},      // plain comparison: "0a" is not "00"
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEraseLine(c.line), c.erase) << c.line;
        EXPECT_EQ(isDataRecord(c.line), c.record) << c.line;
    }
}

// The two bytes come from columns 2-3 and 4-5, in any case. Characters after column 5 are ignored.
TEST(FirmwareLineKinds, EraseLineBytes) {
    const std::optional<EraseBytes> e = convertEraseLine("$0a0BIGNORED");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->byte1, 0x0A);
    EXPECT_EQ(e->byte2, 0x0B);

    FirmwareFieldError error;
    // "$B" sits at columns 4-5, so the error points at the second byte.
    EXPECT_FALSE(convertEraseLine("$0A$B", &error));
    EXPECT_EQ(error.firstColumn, 4);
    EXPECT_EQ(error.found, "$B");
}

// Hex pairs are read from column 2 on, and an odd last character is dropped. A 43-character line
// has 42 digits after ':', which is 21 bytes. count() is the first byte (0x10 = 16). A complete
// record holds count + 5 bytes (16 + 5 = 21). The checksum is the byte after the data, here the
// last one.
TEST(FirmwareLineKinds, RecordConversion) {
    const struct {
        std::string line;
        int size;
        int count;
        int checksum;
        std::string bytes;
    } cases[] = {
        // 16 data bytes: 43 characters, 21 bytes.
        {":100000001D66AFF8418AD31C64AFF64188D31A65E8", 21, 16, 0xE8,
         "100000001D66AFF8418AD31C64AFF64188D31A65E8"},
        // Lower case converts alike; an odd last character is ignored.
        {":100000001d66aff8418ad31c64aff64188d31a65e8x", 21, 16, 0xE8,
         "100000001D66AFF8418AD31C64AFF64188D31A65E8"},
        // 17 data bytes: 45 characters, 22 bytes; still fits the payload.
        {":1101230000112233445566778899AABBCCDDEEFF10C3", 22, 17, 0xC3,
         "1101230000112233445566778899AABBCCDDEEFF10C3"},
        {":020000001122CB$", 7, 2, 0xCB, "020000001122CB"},
    };
    for (const auto& c : cases) {
        const std::optional<DataRecord> r = convertDataRecord(c.line);
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(int(r->bytes.size()), c.size);
        EXPECT_EQ(r->count(), c.count);
        EXPECT_TRUE(r->complete());
        EXPECT_EQ(r->checksum(), c.checksum);
        EXPECT_EQ(hex(r->bytes), c.bytes);
    }

    FirmwareFieldError error;
    // "ZZ" is at indexes 9-10, reported as columns 10-11.
    EXPECT_FALSE(convertDataRecord(":10000000ZZ", &error));
    EXPECT_EQ(error.firstColumn, 10);
    EXPECT_EQ(error.lastColumn, 11);
    EXPECT_EQ(error.found, "ZZ");
}

// Case folding follows the named locale. In tr_TR, "ı" pairs with "I" and "İ" pairs with "i". In
// az_AZ, "SIL" does not match "sil". Bytes that are not valid UTF-8 compare only as themselves, so
// a cut sequence "SV\xC3" does not equal the full "SV\xC3\x83".
TEST(FirmwareModelName, CaseInsensitiveAndLocaleAware) {
    const struct {
        const char* locale;
        std::string a, b;
        bool same;
    } cases[] = {
        {"C", "SV1270", "sv1270", true},
        {"en_US", "SV1270", "sv1270", true},
        {"C", "SV1270", "SV1271", false},
        {"en_US", "SV127", "SV1270", false},
        {"en_US", "", "", true},
        {"en_US", "", "SV1270", false},
        {"de_DE", "ÄRGER", "ärger", true},
        {"de_DE", "arger", "ärger", false},
        {"C", "ÉCLAIR", "éclair", true},
        // Dotless and dotted i pair up with upper-case I and İ in Turkish alone.
        {"tr_TR", "ı", "I", true},
        {"tr_TR", "ı", "i", false},
        {"en_US", "ı", "I", false},
        {"tr_TR", "İ", "i", true},
        {"en_US", "İ", "i", false},
        {"tr_TR.UTF-8", "SIL", "sıl", true},
        {"az_AZ", "SIL", "sil", false},
        {"C.UTF-8", "SIL", "sil", true},
        {"pl_PL", "ŁÓDŹ", "łódź", true},
        {"ru_RU", "СЕРВО", "серво", true},
        // Bytes that are no UTF-8 match only themselves.
        {"C", "SV\xFF", "sv\xFF", true},
        {"C", "SV\xFF", "SV\xFE", false},
        {"C", "SV\xC3", "SV\xC3\x83", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameModelName(c.a, c.b, c.locale), c.same)
            << c.locale << " " << c.a << " / " << c.b;
}

// Each check runs in order: a missing marker gives NoHeader, then targets that differ from the
// boot bytes give WrongTarget. After that the model is compared with the servo name, ignoring
// spaces and case. A servo name of fewer than two characters gives ModelUndetermined with kind 0,
// but WrongModel with kind 850. A header without a model is accepted. Length is counted in
// characters, so "\xC3\x89" is one character and "s\xC3\xA9" is two.
TEST(FirmwareHeaderValidation, Outcomes) {
    // Every line in the table has hex targets, so dereferencing the optional is fine. Lines
    // without '@' still parse, with hasMarker false.
    const auto header = [](const char* line) { return *parseFirmwareHeader(line); };
    const struct {
        const char* line;
        std::uint8_t bootA, bootB;
        std::string servoName;
        int servoKind;
        HeaderOutcome outcome;
    } cases[] = {
        {"#1A2BSV1270", 0x00, 0x00, "SV1270", 850, HeaderOutcome::NoHeader},
        {"@1A2BSV1270", 0x1B, 0x2B, "SV1270", 850, HeaderOutcome::WrongTarget},
        {"@1A2BSV1270", 0x1A, 0x2C, "SV1270", 850, HeaderOutcome::WrongTarget},
        {"@1A2BSV1270", 0x1A, 0x2B, "SV1270", 850, HeaderOutcome::Accepted},
        {"@1a2bsv 1270", 0x1A, 0x2B, "SV12 70  ", 855, HeaderOutcome::Accepted},
        {"@1A2BSV1270", 0x1A, 0x2B, "SV1271", 850, HeaderOutcome::WrongModel},
        {"@1A2BSV1270", 0x1A, 0x2B, "SV1270", 0, HeaderOutcome::Accepted},
        {"@1A2BSV1270", 0x1A, 0x2B, "S", 0, HeaderOutcome::ModelUndetermined},
        {"@1A2BSV1270", 0x1A, 0x2B, "  S  ", 0, HeaderOutcome::ModelUndetermined},
        {"@1A2BSV1270", 0x1A, 0x2B, "", 0, HeaderOutcome::ModelUndetermined},
        {"@1A2BSV1270", 0x1A, 0x2B, "S", 850, HeaderOutcome::WrongModel},
        {"@1A2BSV1270", 0x1A, 0x2B, "", 850, HeaderOutcome::WrongModel},
        {"@1A2B", 0x1A, 0x2B, "", 850, HeaderOutcome::Accepted},
        {"@1A2BSV", 0x1A, 0x2B, "sv", 0, HeaderOutcome::Accepted},
        {"@1A2BSX", 0x1A, 0x2B, "sv", 0, HeaderOutcome::WrongModel},
        // One letter is one character however many bytes it takes.
        {"@1A2BSV1270", 0x1A, 0x2B, "\xC3\x89", 0, HeaderOutcome::ModelUndetermined},
        {"@1A2BS\xC9", 0x1A, 0x2B, "s\xC3\xA9", 0, HeaderOutcome::Accepted},
        {"@1A2B\xC9VEL", 0x1A, 0x2B, "\xC3\xA9vel", 850, HeaderOutcome::Accepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            validateFirmwareHeader(header(c.line), c.bootA, c.bootB, c.servoName, c.servoKind),
            c.outcome)
            << c.line << " / " << c.servoName << " / " << c.servoKind;
}
