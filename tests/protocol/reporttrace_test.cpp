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
