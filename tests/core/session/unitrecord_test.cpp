// What a production run leaves behind: the record's lines and fields, its JSON, the summary, the
// units a run may start, and the job a run is given.
#include "aescipher.h"
#include "coretest.h"
#include "firmwaremaker.h"
#include "jsontext.h"
#include "paramcodec.h"
#include "productionjob.h"
#include "productionlane.h"
#include "scenario.h"
#include "servoparams.h"
#include "unitrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

// Milliseconds may be negative, so at(0, -1) lies one millisecond before the epoch.
std::chrono::system_clock::time_point at(std::int64_t secondsSinceEpoch,
                                         std::int64_t milliseconds = 0) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(secondsSinceEpoch) +
                                                 std::chrono::milliseconds(milliseconds));
}

// Used to count commas, to compare a record's field boundaries with the header's.
std::size_t count(const std::string& text, char c) {
    return std::size_t(std::count(text.begin(), text.end(), c));
}

// ------------------------------------------------------------------------------ records

TEST(ProductionRecord, CsvFieldsAreQuotedAndNeverFormulas) {
    // The name has a leading '=' and trailing blanks: the blanks come off and an apostrophe goes
    // in front. The reason holds a comma and quotes, so it is wrapped in quotes with each inner
    // quote doubled, and passed false is written as "fail".
    UnitRecord r;
    r.time = at(1797156000); // 2026-12-13 10:00:00 UTC
    r.adapter = "/dev/hidraw3";
    r.servoName = "=CMD()  ";
    r.made = "2021/5/3";
    r.firmwareBefore = "V010F03";
    r.firmwareAfter = "V010F04";
    r.kind = 3;
    r.passed = false;
    r.reason = "Verify failed: 2 of 95 bytes differ, \"first\" at 4";
    EXPECT_EQ(r.csvLine(), "2026-12-13T10:00:00Z,/dev/hidraw3,'=CMD(),2021/5/3,V010F03,V010F04,"
                           "3,fail,\"Verify failed: 2 of 95 bytes differ, \"\"first\"\" at "
                           "4\"");
    // The commas outside quotes: one per field boundary, as many as the header has.
    const std::regex outside(",(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)");
    // The regex matches only a comma followed by an even number of quotes up to the end, that is,
    // one outside any quoted field. The expected line has nine fields and eight such commas, so
    // the header must have eight commas too.
    const std::string line = r.csvLine();
    EXPECT_EQ(count(UnitRecord::csvHeader(), ','),
              std::size_t(std::distance(std::sregex_iterator(line.begin(), line.end(), outside),
                                        std::sregex_iterator())));
}

// what labels the case; text is the raw input and field is what csvField must return for it.
struct FieldCase {
    const char* what;
    std::string text;
    std::string field;
};

class RecordField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordField, IsOneLineOfPlainText) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(csvField(c.text), c.field) << c.what;
}

// Controls become backslash escapes, so a field never breaks the line, and a literal backslash is
// doubled so it can't be read as one of them. Each byte that isn't valid UTF-8 becomes the same
// three-byte replacement: the cut-short case loses two bytes and gets two replacements. Quoting
// comes after escaping, so "\n," becomes a quoted "\\n,".
INSTANTIATE_TEST_SUITE_P(
    Table, RecordField,
    ::testing::Values(
        FieldCase{"plain", "SERVO", "SERVO"}, FieldCase{"newline", "AB\nCD", "AB\\nCD"},
        FieldCase{"carriage return and tab", "A\rB\tC", "A\\rB\\tC"},
        FieldCase{"escape sequence", "\x1b[2J", "\\x1b[2J"},
        FieldCase{"NUL-free C0 and DEL", "\x01\x7f", "\\x01\\x7f"},
        FieldCase{"C1 control", "A\xc2\x85\xc2\x9b", "A\\x85\\x9b"},
        FieldCase{"line separator", "\xe2\x80\xa8", "\\u2028"},
        // A backslash followed by n is not a newline in the record.
        FieldCase{"backslash", "A\\nB", "A\\\\nB"},
        FieldCase{"printable Latin-1 stays", "S\xc3\xa9\xc3\xbf", "S\xc3\xa9\xc3\xbf"},
        FieldCase{"comma", "A,B", "\"A,B\""}, FieldCase{"quote", "A\"B", "\"A\"\"B\""},
        FieldCase{"formula", "=1+2", "'=1+2"}, FieldCase{"control and comma", "\n,", "\"\\n,\""},
        // Beyond the first plane stays as it is; a byte that is no UTF-8 is no control either.
        FieldCase{"outside the first plane", "\xf0\x9f\x94\xa7", "\xf0\x9f\x94\xa7"},
        FieldCase{"not UTF-8", "A\xff\x0a", "A\xef\xbf\xbd\\n"},
        FieldCase{"cut short", "A\xe2\x80", "A\xef\xbf\xbd\xef\xbf\xbd"}));

// Per the comment below, the expected field is the name with its outer blanks removed and the
// remaining bytes escaped, including the line break that stays at its end.
TEST(RecordLine, AServoNameWithControlBytesStaysOneLineAndKeepsItsBytes) {
    UnitRecord r;
    r.adapter = "simulator";
    r.made = "2022/1/1";
    r.passed = true;
    // The servo's padding comes off; a trailing line break is part of the name and stays.
    r.servoName = " A\x1b\n\\ \n  ";
    const std::string line = r.csvLine();
    // Cuts out the third field: from just after the second comma up to ",2022", where the made
    // field begins.
    EXPECT_EQ(line.substr(line.find(',', line.find(',') + 1) + 1,
                          line.find(",2022") - line.find(',', line.find(',') + 1) - 1),
              "A\\x1b\\n\\\\ \\n");
    // No byte below 0x20 may remain, so no escape or line-break byte reaches the file unescaped.
    for (const char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    // The name holds no comma or quote, so it isn't quoted, and its escaped bytes add no field
    // boundary.
    EXPECT_EQ(count(line, ','), count(UnitRecord::csvHeader(), ','));
    // recordLine and recordHeaderLine only add a newline to the CSV text.
    EXPECT_EQ(recordLine(r), line + "\n");
    EXPECT_EQ(recordHeaderLine(), UnitRecord::csvHeader() + "\n");
}

// The record's time is the second the unit ended in, UTC, whatever the milliseconds.
TEST(RecordTime, IsTheSecondInUtc) {
    // Cases: the 999 milliseconds are dropped, not rounded up, and one millisecond before the
    // epoch falls into the previous second rather than being truncated towards zero.
    const struct {
        std::chrono::system_clock::time_point time;
        const char* text;
    } cases[] = {
        {at(0), "1970-01-01T00:00:00Z"},
        {at(1709251199, 999), "2024-02-29T23:59:59Z"},
        {at(1709251200), "2024-03-01T00:00:00Z"},
        {at(0, -1), "1969-12-31T23:59:59Z"},
        // 2100 has no 29 February.
        {at(4107542400), "2100-03-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordTime(c.time), c.text);
}

// Ordinary whitespace and multibyte blanks come off either end, a blank inside the text stays,
// text that is all blanks trims to empty, and a non-blank multibyte letter at the end is kept.
TEST(TrimmedText, TakesOffTheBlanksPeopleSeeAtEitherEnd) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  SERVO\t\r\n", "SERVO"},
        {"\xc2\xa0SER VO\xc2\x85", "SER VO"},
        {"\xe3\x80\x80"
         "A"
         "\xe2\x80\xa8",
         "A"},
        {" \n ", ""},
        {"", ""},
        {"A\xc3\xa9", "A\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmedText(c.text), c.trimmed) << c.text;
}

// The JSON servoctl writes per unit and for the run: keys in code-point order, whole seconds
// without a decimal point, the name without its padding.
TEST(RecordJson, IsWrittenAsTheProgramWritesJson) {
    UnitRecord r;
    r.time = at(1709280000);
    r.adapter = "simulator:2";
    r.servoName = "GOLD    ";
    r.made = "2021/6/1";
    r.firmwareBefore = "V010F03";
    r.firmwareAfter = "V010F04";
    r.kind = 3;
    r.passed = false;
    r.reason = "Verify failed: \"x\"\n";
    r.duration = std::chrono::milliseconds(1250);
    // Traced: 1250 ms becomes "seconds":1.25, "GOLD    " becomes "GOLD", made appears under the
    // key "manufactured", passed false becomes "result":"fail", and the reason's quote and newline
    // are escaped.
    EXPECT_EQ(jsonText(r.json(), JsonStyle::Compact),
              R"({"adapter":"simulator:2","firmwareAfter":"V010F04","firmwareBefore":"V010F03",)"
              R"("kind":3,"manufactured":"2021/6/1","reason":"Verify failed: \"x\"\n",)"
              R"("result":"fail","seconds":1.25,"servo":"GOLD","time":"2024-03-01T08:00:00Z"})");

    // The same record is added twice, first failed at 1250 ms and then passed at 750 ms, giving
    // one passed and one failed unit.
    ProductionSummary summary;
    summary.add(r);
    r.passed = true;
    r.duration = std::chrono::milliseconds(750);
    summary.add(r);
    summary.elapsed = std::chrono::milliseconds(4000);
    // secondsPerUnit comes from the unit durations, (1250 + 750) / 2 = 1000 ms, and whole seconds,
    // as for the 4000 ms elapsed, are written with no decimal point.
    EXPECT_EQ(jsonText(summary.json(), JsonStyle::Compact),
              R"({"failed":1,"passed":1,"seconds":4,"secondsPerUnit":1,"units":2})");
    // The count key appears only once count is set.
    summary.count = 5;
    EXPECT_EQ(jsonText(summary.json(), JsonStyle::Compact),
              R"({"count":5,"failed":1,"passed":1,"seconds":4,"secondsPerUnit":1,"units":2})");
}

TEST(ProductionSummary, SaysHowManyOfTheUnitsAskedForWereDone) {
    ProductionSummary summary;
    // With no units there is no per-unit time and no "asked for" part.
    EXPECT_EQ(summary.text(), "0 units, 0 passed, 0 failed");
    summary.count = 3;
    UnitRecord pass;
    pass.passed = true;
    pass.duration = std::chrono::milliseconds(1500);
    summary.add(pass);
    EXPECT_EQ(summary.text(), "1 unit, 1 passed, 0 failed, 1.5 s per unit (1 of 3 asked for)");
    summary.add(pass);
    // A default UnitRecord counts as a failure and adds no time, so the average is (1500 + 1500 +
    // 0) / 3 ms, shown as "1.0 s". When all three units asked for are done, the text says "all".
    summary.add(UnitRecord());
    EXPECT_EQ(summary.text(), "3 units, 2 passed, 1 failed, 1.0 s per unit (all 3 asked for)");
}

TEST(UnitAllowance, HandsOutExactlyItsUnitsAcrossThreads) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    GTEST_SKIP() << "one thread only under node";
#endif
    // Four threads each try 100 takes. A total of 0 means no limit, so all 400 takes succeed;
    // otherwise exactly the total is granted, however the threads interleave.
    for (const int total : {0, 1, 7}) {
        UnitAllowance allowance(total);
        // Atomic because all four threads increment it concurrently.
        std::atomic<int> granted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i)
                    if (allowance.take())
                        ++granted;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(granted.load(), total ? total : 400) << total;
    }
}

// ------------------------------------------------------------------------------ the job

std::string writeProfile(const TempDir& dir, const std::string& name, std::uint8_t angle) {
    // Writes a raw parameter block, the default block with the angle set at both of its offsets,
    // under the given name, to serve as a .svo profile.
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
    Bytes block(def.begin(), def.end());
    block[ParamOffset::Angle] = angle;
    block[ParamOffset::AngleCopy] = angle;
    const std::string path = dir.filePath(name);
    EXPECT_TRUE(writeBytes(path, block));
    return path;
}

TEST(ProductionJob, ReadsParameterFilesAndProfilesWithTheirKind) {
    TempDir dir;
    std::string error;
    // A .svo file is read as a raw block: it becomes a KindMain job with its bytes as the profile
    // and verify on.
    const auto svo = ProductionJob::fromProfile(writeProfile(dir, "a.svo", 77), &error);
    ASSERT_TRUE(svo) << error;
    EXPECT_EQ(svo->kind, KindMain);
    EXPECT_EQ(svo->profile[ParamOffset::Angle], 77);
    EXPECT_TRUE(svo->verify);

    // The name's last dot decides, in any case; a folder's dot does not.
    ASSERT_TRUE(
        writeText(dir.filePath("b.JSON"), R"({"kind": 4, "settings": {"pwmPercent": 50}})"));
    const auto second = ProductionJob::fromProfile(dir.filePath("b.JSON"), &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->kind, KindSecond);
    // The last dot here is in the folder part, so the data is taken as a block and measured: the
    // JSON text is 43 bytes against the 95 a parameter file needs.
    const auto asBlock = ProductionJob::fromProfileBytes(
        R"({"kind": 4, "settings": {"pwmPercent": 50}})", false, "x.json/profile", &error);
    EXPECT_FALSE(asBlock);
    EXPECT_EQ(error, "The profile \"x.json/profile\" is not a parameter file: 43 bytes, not 95");

    // A three-byte file is refused with its size named in the error.
    ASSERT_TRUE(writeText(dir.filePath("c.svo"), "abc"));
    EXPECT_FALSE(ProductionJob::fromProfile(dir.filePath("c.svo"), &error));
    EXPECT_NE(error.find("3 bytes"), std::string::npos) << error;
    EXPECT_FALSE(ProductionJob::fromProfile(dir.filePath("none.svo"), &error));
    // A missing file's error carries the system's error text.
    EXPECT_EQ(error, "Can't read the profile \"" + dir.filePath("none.svo") +
                         "\": No such file or directory");

    ASSERT_TRUE(writeText(dir.filePath("d.json"), R"({"kind": 3, "settings": {"nonsense": 1}})"));
    EXPECT_FALSE(ProductionJob::fromProfile(dir.filePath("d.json"), &error));
    // rfind at position 0 checks that the error starts with this prefix; what follows depends on
    // the settings reader.
    EXPECT_EQ(error.rfind("The profile \"" + dir.filePath("d.json") + "\" can't be used: ", 0), 0u)
        << error;

    // One byte over ProfileLimit is refused before its content is looked at, with the limit given
    // as 1 MiB.
    ASSERT_TRUE(writeBytes(dir.filePath("big.svo"), Bytes(ProductionJob::ProfileLimit + 1, 0)));
    EXPECT_FALSE(ProductionJob::fromProfile(dir.filePath("big.svo"), &error));
    EXPECT_EQ(error,
              "Can't read the profile \"" + dir.filePath("big.svo") + "\": larger than 1 MiB");
}

// A firmware file every update would refuse is refused before the run, with the pre-flight's
// reason, and leaves the job as it was.
TEST(ProductionJob, TakesOnlyFirmwareThePreflightPasses) {
    TempDir dir;
    ProductionJob j;
    std::string error;
    const std::string bad = dir.filePath("bad.sfw");
    ASSERT_TRUE(writeText(bad, "not a firmware file"));
    // A file the pre-flight refuses sets an error and leaves firmwarePath empty; a missing file
    // does the same.
    EXPECT_FALSE(j.setFirmware(bad, CoreSettings(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(j.firmwarePath.empty());
    EXPECT_FALSE(j.setFirmware(dir.filePath("none.sfw"), CoreSettings(), &error));
    EXPECT_TRUE(j.firmwarePath.empty());

    // For servos of the model SERVO: one erase and one record of 16 bytes.
    std::string text = "@0102SERVO   \r\n$0000\r\n:10000000";
    // The record's checksum over count, address and data: 0x10 + (0x10 + ... + 0x1F) = 16 + 376 =
    // 392 = 0x188, whose low byte 0x88 gives 0x100 - 0x88 = 0x78.
    int sum = 0x10;
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // Each data byte is written as two upper-case hex digits, 0x10 to 0x1F.
        text += hex[(0x10 + i) >> 4];
        text += hex[(0x10 + i) & 0xF];
        sum += 0x10 + i;
    }
    // The outer mask turns a low byte of 0 into a checksum of 0 instead of 0x100.
    const int check = (0x100 - (sum & 0xFF)) & 0xFF;
    text += std::string{hex[check >> 4], hex[check & 0xF]} + "\r\n";
    AesCipher aes;
    std::vector<std::uint8_t> sfw;
    // Turns the firmware text into .sfw bytes with the cipher, so the pre-flight sees a file it
    // can accept.
    ASSERT_TRUE(makeFirmwareBytes(aes, text, CoreSettings(), &sfw));
    const std::string good = dir.filePath("fw.sfw");
    ASSERT_TRUE(writeBytes(good, sfw));
    EXPECT_TRUE(j.setFirmware(good, CoreSettings(), &error)) << error;
    // Only a file the pre-flight passes is recorded as the job's firmware.
    EXPECT_EQ(j.firmwarePath, good);
}

} // namespace
