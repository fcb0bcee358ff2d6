// What the user hears when the trace can't be written and when an adapter can't be opened;
// how idle polls fold and where a trace stops growing.
#include "commands.h"
#include "hidapicontroller.h"
#include "reporttrace.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <map>

using namespace servoprog;

namespace {

// Write errors used to be dropped: a full disk left a trace that simply ended.
TEST(ReportTrace, AFailedWriteIsToldOnceAndTheTraceStops) {
    ReportTrace trace;
    QString error;
    ASSERT_TRUE(trace.open(QStringLiteral("/dev/full"), &error)) << error.toStdString();
    QStringList told;
    trace.setFailureHandler([&told](const QString& text) { told << text; });
    const std::uint8_t report[64] = {4, 145};
    trace.out(report);
    trace.in(nullptr);
    trace.out(report);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("/dev/full"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("the trace stops here")));
    EXPECT_TRUE(trace.failed());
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
QStringList expectedLines(const char* expected) {
    QStringList lines;
    for (const QString& token :
         QString::fromLatin1(expected).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const char c = token[0].toLatin1();
        if (c == '-')
            lines << QStringLiteral("IN -");
        else if (std::isdigit(static_cast<unsigned char>(c)))
            lines << ReportTrace::repeatLine(token.toLongLong());
        else
            lines << ReportTrace::line(std::isupper(static_cast<unsigned char>(c)) ? "OUT" : "IN",
                                       reports().at(c).data());
    }
    return lines;
}

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(unreadable)")};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wire.txt"));
        QStringList echoed;
        {
            ReportTrace trace;
            QString error;
            ASSERT_TRUE(trace.open(path, &error)) << error.toStdString();
            trace.setEcho([&echoed](const QString& line) { echoed << line; });
            play(trace, c.events);
            trace.finish();
        }
        const QStringList expected = expectedLines(c.written);
        EXPECT_EQ(fileLines(path), expected) << c.name;
        EXPECT_EQ(echoed, expected) << c.name << ": servoctl -v shows what the file holds";
    }
}

// Killed while idle, a trace still says how long the polls went on, give or take a checkpoint.
TEST(ReportTrace, ALongRunOfRepeatsIsCountedInTheFileEveryCheckpoint) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wire.txt"));
    ReportTrace trace;
    ASSERT_TRUE(trace.open(path, nullptr));
    auto now = std::chrono::steady_clock::time_point{};
    trace.setClock([&now] { return now; });
    const auto poll = [&] {
        now += std::chrono::seconds(10);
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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wire.txt"));
    QStringList told;
    QStringList echoed;
    ReportTrace trace;
    ASSERT_TRUE(trace.open(path, nullptr));
    trace.setFailureHandler([&told](const QString& text) { told << text; });
    trace.setEcho([&echoed](const QString& line) { echoed << line; });
    constexpr qint64 Limit = 1000; // seven whole lines of 133 and 132 bytes, not eight
    trace.setLimit(Limit);
    QStringList sent;
    for (int i = 0; i < 20; ++i) {
        // Each block read different, so nothing folds.
        const Report request = report({4, CmdReadBlock, 0, i, 59});
        const Report reply = report({4, 1, 0, i, 0, i});
        trace.out(request.data());
        trace.in(reply.data());
        sent << ReportTrace::line("OUT", request.data()) << ReportTrace::line("IN", reply.data());
    }
    play(trace, "Pa Pa Pa");
    trace.finish();

    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(path)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("reached its limit of 1000 bytes")));
    EXPECT_TRUE(told[0].contains(QStringLiteral("[trace] maxMiB")));
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("the trace stops here.")));
    EXPECT_TRUE(trace.failed());

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(0, 7), sent.mid(0, 7));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("... the trace stops here: it reached its "
                                                   "limit of 1000 bytes")))
        << lines[7].toStdString();
    const qint64 size = QFileInfo(path).size();
    EXPECT_LE(size, Limit + lines[7].size() + 1);
    EXPECT_GT(size, Limit - 133) << "the limit is used, not given away";
    // The file's limit is the file's: -v on standard error goes on.
    EXPECT_EQ(echoed.mid(0, 40), sent);
    EXPECT_EQ(echoed.mid(40), expectedLines("P a 2"));
}

// The boot loader's entry and exit codes are secrets of the settings; a trace ends up in bug
// reports. Only their bytes are masked; every other request shows whole.
TEST(ReportTrace, TheBootLoadersCodesNeverReachTheTrace) {
    ReportTrace trace;
    QStringList lines;
    trace.setEcho([&lines](const QString& text) { lines << text; });
    const std::uint8_t enter[64] = {4, 128, 4, 0xA5, 0x5A, 0xC3, 0x3C, 0x77};
    const std::uint8_t leave[64] = {4, 131, 3, 0x5A, 0xA5, 0xC3, 0x66};
    const std::uint8_t read[64] = {4, 205, 0, 0, 59};
    trace.out(enter);
    trace.out(leave);
    trace.out(read);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OUT 048004xxxxxxxx77")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("OUT 048303xxxxxx66")))
        << lines[1].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("a55ac33c")));
    EXPECT_EQ(lines[2], ReportTrace::line("OUT", read));
}

// hid_error(nullptr) used to be given as the reason, which could read "Success".
TEST(HidapiController, AFailedOpenSaysWhyFromItsErrno) {
    const QString path = QStringLiteral("/dev/hidraw3");
    const struct {
        int errorNumber;
        const char* says;
    } cases[] = {
        {EACCES, "but it can't be opened: permission denied. "},
        {ENOENT, "it is gone"},
        {EBUSY, "another program is using it"},
        {EIO, "Input/output error"},
        {0, "the system gave no reason"},
    };
    for (const auto& c : cases) {
        const QString text = HidapiController::openFailureText(path, c.errorNumber);
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Adapter found at /dev/hidraw3 but it can't be opened: ")));
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Success")));
    }
}

} // namespace
