// What the user hears when the trace can't be written; how idle polls fold and where a trace
// stops growing.
#include "clock.h"
#include "commands.h"
#include "coretest.h"
#include "reporttrace.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;
using Lines = std::vector<std::string>;

namespace {

// Write errors used to be dropped: a full disk left a trace that simply ended.
TEST(ReportTrace, AFailedWriteIsToldOnceAndTheTraceStops) {
    ReportTrace trace;
    std::string error;
    ASSERT_TRUE(trace.open("/dev/full", &error)) << error;
    Lines told;
    trace.setFailureHandler([&told](const std::string& text) { told.push_back(text); });
    const std::uint8_t report[64] = {4, 145};
    trace.out(report);
    trace.in(nullptr);
    trace.out(report);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The trace file /dev/full can't be written any more (No space left on "
                       "device); the trace stops here.");
    EXPECT_TRUE(trace.failed());
    EXPECT_FALSE(trace.isOpen());
}

TEST(ReportTrace, AFileThatCantBeCreatedIsRefusedWithTheReason) {
    TempDir dir;
    ReportTrace trace;
    std::string error;
    EXPECT_FALSE(trace.open(dir.filePath("no-such-folder/wire.txt"), &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(trace.isOpen());
}

// Any sink, not only a file: what it refuses stops the trace the same way, told once, with the
// sink's reason and name.
TEST(ReportTrace, ASinkThatRefusesALineStopsTheTrace) {
    ReportTrace trace;
    Lines taken;
    trace.setSink("the page's capture", [&taken](const std::string& line, std::string* error) {
        if (taken.size() == 2) {
            *error = "quota exceeded";
            return false;
        }
        taken.push_back(line);
        return true;
    });
    Lines told;
    trace.setFailureHandler([&told](const std::string& text) { told.push_back(text); });
    const std::uint8_t read[64] = {4, CmdReadBlock};
    for (int i = 0; i < 4; ++i)
        trace.out(read);
    EXPECT_EQ(taken, Lines(2, ReportTrace::line("OUT", read) + "\n"));
    EXPECT_EQ(told, Lines{"The trace file the page's capture can't be written any more (quota "
                          "exceeded); the trace stops here."});
}

using Report = std::array<std::uint8_t, 64>;

Report report(std::initializer_list<int> head) {
    Report r{};
    std::size_t i = 0;
    for (int b : head)
        r[i++] = static_cast<std::uint8_t>(b);
    return r;
}

/// The reports of the fold cases by letter: upper case a request, lower case a reply.
const std::map<char, Report>& reports() {
    static const std::map<char, Report> all = {
        {'P', report({4, CmdPollPresence, 0, 0, 4})},
        {'a', report({4, 1, 0, 0, 0, 0, 0, 0, 0})},  // no servo
        {'b', report({4, 1, 0, 0, 0, 3, 1, 15, 3})}, // a kind-3 servo
        {'M', report({4, CmdReadMarker, 0, 0, 1})},
        {'m', report({4, 1, 0, 0, 0, 15})},
        {'R', report({4, CmdReadBlock, 0, 0, 59})},
        {'r', report({4, 1, 0, 0, 0, 'S', 'E', 'R', 'V', 'O'})},
    };
    return all;
}

/// Plays events on trace: a letter of reports() goes out (upper case) or comes in (lower
/// case), '-' is a read that gave nothing.
void play(ReportTrace& trace, const char* events) {
    for (const char* c = events; *c; ++c) {
        if (*c == ' ')
            continue;
        if (*c == '-')
            trace.in(nullptr);
        else if (std::isupper(static_cast<unsigned char>(*c)))
            trace.out(reports().at(*c).data());
        else
            trace.in(reports().at(*c).data());
    }
}

/// The lines expected: letters and '-' as play() sends them, a number the line that counts
/// that many repeats.
Lines expectedLines(const char* expected) {
    Lines lines;
    std::istringstream tokens(expected);
    std::string token;
    while (tokens >> token) {
        const char c = token[0];
        if (c == '-')
            lines.push_back("IN -");
        else if (std::isdigit(static_cast<unsigned char>(c)))
            lines.push_back(ReportTrace::repeatLine(std::stoll(token)));
        else
            lines.push_back(
                ReportTrace::line(std::isupper(static_cast<unsigned char>(c)) ? "OUT" : "IN",
                                  reports().at(c).data()));
    }
    return lines;
}

/// The file's lines; every line must end in '\n'.
Lines fileLines(const std::string& path) {
    if (!fileExists(path))
        return {"(unreadable)"};
    const Bytes bytes = readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    Lines lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from != text.size())
        lines.push_back("(unterminated) " + text.substr(from));
    return lines;
}

// An idle adapter is polled three times a second for a whole shift: each repeat of the last
// poll exchange is counted instead of written, and everything else is written whole, in order.
TEST(ReportTrace, IdlePollsFoldIntoACountAndEverythingElseIsWrittenInOrder) {
    const struct {
        const char* name;
        const char* events;
        const char* written;
    } cases[] = {
        {"idle polls, the count written at the end", "Pa Pa Pa Pa", "P a 3"},
        {"other exchanges end the count and are written whole", "Mm Pa Pa Pa Mm Rr Pa Pa",
         "M m P a 2 M m R r P a 1"},
        {"a servo put in and taken out: each new answer written", "Pa Pa Pb Pb Pb Pa",
         "P a 1 P b 2 P a"},
        {"unanswered polls fold too", "P- P- P- Pb", "P - 2 P b"},
        {"a poll whose write failed stays where it was", "Pa Pa P Pa Pa", "P a 1 P P a 1"},
        {"a late answer before a poll ends the count", "Pa Pa m Pa Pa", "P a 1 m P a 1"},
        {"only polls fold: repeated block reads are all there", "Rr Rr Rr", "R r R r R r"},
        {"a lone poll", "Pa", "P a"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.filePath("wire.txt");
        Lines echoed;
        {
            ReportTrace trace;
            std::string error;
            ASSERT_TRUE(trace.open(path, &error)) << error;
            trace.setEcho([&echoed](const std::string& line) { echoed.push_back(line); });
            play(trace, c.events);
            trace.finish();
        }
        const Lines expected = expectedLines(c.written);
        EXPECT_EQ(fileLines(path), expected) << c.name;
        EXPECT_EQ(echoed, expected) << c.name << ": servoctl -v shows what the file holds";
    }
}

// Killed while idle, a trace still says how long the polls went on, give or take a checkpoint.
TEST(ReportTrace, ALongRunOfRepeatsIsCountedInTheFileEveryCheckpoint) {
    TempDir dir;
    const std::string path = dir.filePath("wire.txt");
    ReportTrace trace;
    ASSERT_TRUE(trace.open(path, nullptr));
    ManualClock clock;
    trace.setClock(clock);
    const auto poll = [&] {
        clock.advance(std::chrono::seconds(10));
        play(trace, "Pa");
    };
    for (int i = 0; i < 8; ++i)
        poll();
    // The first repeat at 20 s, the seventh at 80 s: a checkpoint past, its count is on disk
    // while the trace is still open.
    EXPECT_EQ(fileLines(path), expectedLines("P a 7"));
    for (int i = 0; i < 3; ++i)
        poll();
    EXPECT_EQ(fileLines(path), expectedLines("P a 7"));
    trace.finish();
    EXPECT_EQ(fileLines(path), expectedLines("P a 7 3"));
}

// A trace of a shift at full speed filled the disk. Past its limit it says so once, in its
// last line and to the user, and stops; what it holds is the beginning, whole lines in order.
TEST(ReportTrace, ATraceAtItsLimitSaysSoOnceAndStops) {
    TempDir dir;
    const std::string path = dir.filePath("wire.txt");
    Lines told;
    Lines echoed;
    ReportTrace trace;
    ASSERT_TRUE(trace.open(path, nullptr));
    trace.setFailureHandler([&told](const std::string& text) { told.push_back(text); });
    trace.setEcho([&echoed](const std::string& line) { echoed.push_back(line); });
    constexpr std::int64_t Limit = 1000; // seven whole lines of 133 and 132 bytes, not eight
    trace.setLimit(Limit);
    Lines sent;
    for (int i = 0; i < 20; ++i) {
        // Each block read different, so nothing folds.
        const Report request = report({4, CmdReadBlock, 0, i, 59});
        const Report reply = report({4, 1, 0, i, 0, i});
        trace.out(request.data());
        trace.in(reply.data());
        sent.push_back(ReportTrace::line("OUT", request.data()));
        sent.push_back(ReportTrace::line("IN", reply.data()));
    }
    play(trace, "Pa Pa Pa");
    trace.finish();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The trace file " + path +
                           " reached its limit of 1000 bytes ([trace] maxMiB in the settings); "
                           "the trace stops here.");
    EXPECT_TRUE(trace.failed());

    const Lines lines = fileLines(path);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7), Lines(sent.begin(), sent.begin() + 7));
    EXPECT_EQ(lines[7], "... the trace stops here: it reached its limit of 1000 bytes ([trace] "
                        "maxMiB in the settings)");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    EXPECT_LE(size, Limit + static_cast<std::int64_t>(lines[7].size()) + 1);
    EXPECT_GT(size, Limit - 133) << "the limit is used, not given away";
    // The file's limit is the file's: -v on standard error goes on.
    ASSERT_EQ(echoed.size(), 43u);
    EXPECT_EQ(Lines(echoed.begin(), echoed.begin() + 40), sent);
    EXPECT_EQ(Lines(echoed.begin() + 40, echoed.end()), expectedLines("P a 2"));
}

// A limit given in whole MiB is told in MiB, as the settings give it.
TEST(ReportTrace, ALimitOfWholeMiBIsToldInMiB) {
    ReportTrace trace;
    trace.setSink("wire.txt", [](const std::string&, std::string*) { return true; });
    trace.setLimit(std::int64_t{2} * 1024 * 1024);
    Lines told;
    trace.setFailureHandler([&told](const std::string& text) { told.push_back(text); });
    const std::uint8_t read[64] = {4, CmdReadBlock};
    // 2 MiB of 133-byte lines, and one more.
    for (int i = 0; i <= 2 * 1024 * 1024 / 133; ++i)
        trace.out(read);
    EXPECT_EQ(told, Lines{"The trace file wire.txt reached its limit of 2 MiB ([trace] maxMiB in "
                          "the settings); the trace stops here."});
}

// The boot loader's entry and exit codes are secrets of the settings; a trace ends up in bug
// reports. Only their bytes are masked; every other request shows whole.
TEST(ReportTrace, TheBootLoadersCodesNeverReachTheTrace) {
    ReportTrace trace;
    Lines lines;
    trace.setEcho([&lines](const std::string& text) { lines.push_back(text); });
    const std::uint8_t enter[64] = {4, 128, 4, 0xA5, 0x5A, 0xC3, 0x3C, 0x77};
    const std::uint8_t leave[64] = {4, 131, 3, 0x5A, 0xA5, 0xC3, 0x66};
    const std::uint8_t read[64] = {4, 205, 0, 0, 59};
    trace.out(enter);
    trace.out(leave);
    trace.out(read);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OUT 048004xxxxxxxx77" + std::string(2 * 56, '0'));
    EXPECT_EQ(lines[1], "OUT 048303xxxxxx66" + std::string(2 * 57, '0'));
    EXPECT_EQ(lines[1].find("5aa5c3"), std::string::npos);
    EXPECT_EQ(lines[2], ReportTrace::line("OUT", read));
}

// The line format the --trace file has always had: direction, a space, 128 lower-case hex
// digits.
TEST(ReportTrace, ALineIsTheDirectionAndTheWholeReportInLowerCaseHex) {
    std::uint8_t report[64] = {};
    for (int i = 0; i < 64; ++i)
        report[i] = static_cast<std::uint8_t>(i * 4 + 3);
    std::string hex;
    for (int i = 0; i < 64; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[report[i] >> 4];
        hex += digits[report[i] & 15];
    }
    EXPECT_EQ(ReportTrace::line("OUT", report), "OUT " + hex);
    EXPECT_EQ(ReportTrace::line("IN", report), "IN " + hex);
    EXPECT_EQ(hex.substr(0, 10), "03070b0f13");
    EXPECT_EQ(ReportTrace::line("IN", nullptr), "IN -");
    EXPECT_EQ(ReportTrace::repeatLine(12), "... the exchange above repeated 12 more times");
}

} // namespace
