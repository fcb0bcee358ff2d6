// What the user hears when the trace can't be written and when an adapter can't be opened.
#include "hidapicontroller.h"
#include "reporttrace.h"

#include <gtest/gtest.h>

#include <cerrno>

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
