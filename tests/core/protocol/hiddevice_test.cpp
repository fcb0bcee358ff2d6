// The HID transport contract: whole reports only, and late answers kept out of the exchange.
#include "commands.h"
#include "hiddevice.h"
#include "reporttrace.h"
#include "scripteddevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// An adapter whose answer to a timed-out request arrives late, just before the next request.
class LateAnswerDevice : public HidDevice {
public:
    LateAnswerDevice() : HidDevice(AdapterVendorId, AdapterProductId) {}
    std::string productName() const override { return "late"; }
    std::deque<Report> waiting;   // already in the driver's queue
    std::deque<Report> answers;   // what the next requests are answered with
    std::deque<Report> delivered; // answers of requests sent

protected:
    bool doWrite(const std::uint8_t*) override {
        if (!answers.empty()) {
            delivered.push_back(answers.front());
            answers.pop_front();
        }
        return true;
    }
    bool doRead(std::uint8_t* report, std::chrono::milliseconds) override {
        std::deque<Report>& queue = waiting.empty() ? delivered : waiting;
        if (queue.empty())
            return false;
        std::memcpy(report, queue.front().data(), 64);
        queue.pop_front();
        return true;
    }
    bool doReadWaiting(std::uint8_t* report) override {
        if (waiting.empty())
            return false;
        std::memcpy(report, waiting.front().data(), 64);
        waiting.pop_front();
        return true;
    }
};

TEST(LateAnswers, AreDroppedBeforeTheNextRequestAndKeptInTheTrace) {
    ReportTrace trace;
    std::vector<std::string> lines;
    trace.setEcho([&lines](const std::string& line) { lines.push_back(line); });
    LateAnswerDevice device;
    device.setTrace(&trace);
    // The 145 of a memory check timed out; its answer turns up while the poll asks.
    const Report late = report({4, 1, 0, 0, 0, 15});
    const Report presence = report({4, 1, 0, 0, 0, 3, 1, 15, 3});
    device.waiting.push_back(late);
    device.answers.push_back(presence);

    const Report poll = report({4, 138, 0, 0, 4});
    Report in{};
    int n = 0;
    ASSERT_TRUE(device.writeReport(poll.data(), 64, n));
    ASSERT_TRUE(device.readReport(in.data(), 64, n));
    EXPECT_EQ(hex(in), hex(presence)) << "the poll gets its own answer, not the late one";

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ReportTrace::line("IN", late.data()));
    EXPECT_EQ(lines[1], ReportTrace::line("OUT", poll.data()));
    EXPECT_EQ(lines[2], ReportTrace::line("IN", presence.data()));
}

TEST(HidDevice, ReportsOfTheWrongSizeAreRefused) {
    ScriptedDevice adapter;
    std::uint8_t buffer[65] = {};
    int n = -1;
    EXPECT_FALSE(adapter.writeReport(buffer, 63, n));
    EXPECT_EQ(adapter.lastError(), "report must be 64 bytes");
    EXPECT_FALSE(adapter.readReport(buffer, 65, n));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(adapter.written().empty());
    EXPECT_TRUE(adapter.readTimeouts().empty()) << "nothing was asked of the device";
}

} // namespace
