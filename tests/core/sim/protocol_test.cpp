// The adapter's answers byte for byte, request report in, reply report out.
#include "simrig.h"

#include <algorithm>
#include <vector>

using namespace servoprog;
using namespace servoprog::coresim;

namespace {

// Byte i holds 0xA0 XOR i: b[0] is 0xA0, b[1] is 0xA1 and b[0x10] is 0xB0, so data read from the
// wrong offset shows up.
Scenario::Block countingBlock() {
    Scenario::Block b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    return b;
}

// The version bytes and marker are nonzero and differ from the servo kind 3, so the replies for
// presence and marker can be told apart.
Scenario baseScenario() {
    Scenario s;
    s.block = countingBlock();
    s.version = {0x01, 0x0F, 0x07};
    s.marker = 15;
    return s;
}

struct RequestCase {
    const char* name;
    bool servoPresent;
    Report request;
    int status;
    std::vector<int> data; // expected reply bytes from byte 5 on; status-0 cases leave it empty
};

// blockBytes(59, 36) is bytes 59 to 94 of countingBlock; with blockBytes(94, 1) as the last byte,
// the tests treat the block as 95 bytes.
std::vector<int> blockBytes(int from, int count) {
    const Scenario::Block b = countingBlock();
    return std::vector<int>(b.begin() + from, b.begin() + from + count);
}

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

// Every reply starts with ReportNumber and has error byte 0; only the status and the data vary
// from case to case.
TEST_P(RequestTable, AnswersAsTheAdapterDoes) {
    const RequestCase& c = GetParam();
    Scenario s = baseScenario();
    s.servoPresent = c.servoPresent;
    SimRig rig(s);
    ASSERT_NE(rig.link, nullptr);

    const Report reply = rig.exchange(c.request);
    EXPECT_EQ(reply[0], ReportNumber);
    EXPECT_EQ(reply[ReplyStatus], c.status);
    EXPECT_EQ(reply[ReplyError], 0);
    // Only the first c.data.size() bytes are compared; what lies past them is covered by
    // BytesPastTheDataKeepWhatThePreviousReplyLeft.
    for (std::size_t i = 0; i < c.data.size(); ++i)
        EXPECT_EQ(reply[ReplyData + i], c.data[i]) << "reply data byte " << i;
}

// Presence data is the kind 3 followed by the three version bytes, so offset 2 with length 2 gives
// 0x0F, 0x07 and offset 1 with length 4 runs past the end. A block chunk carries 1 to 59 bytes,
// and its offset plus length must stay within 95: 59+36 fits, 59+37 does not. A marker read takes
// up to 32 bytes and works without a servo.
INSTANTIATE_TEST_SUITE_P(
    Sim, RequestTable,
    ::testing::Values(
        RequestCase{"presence", true, report({4, 138, 0, 0, 4}), 1, {3, 0x01, 0x0F, 0x07}},
        RequestCase{"presenceTail", true, report({4, 138, 0, 2, 2}), 1, {0x0F, 0x07}},
        RequestCase{"presenceNoServo", false, report({4, 138, 0, 0, 4}), 1, {0, 0, 0, 0}},
        RequestCase{"presencePastEnd", true, report({4, 138, 0, 1, 4}), 0, {}},
        RequestCase{"blockFirstChunk", true, report({4, 205, 0, 0, 59}), 1, blockBytes(0, 59)},
        RequestCase{"blockSecondChunk", true, report({4, 205, 0, 59, 36}), 1, blockBytes(59, 36)},
        RequestCase{"blockLastByte", true, report({4, 205, 0, 94, 1}), 1, blockBytes(94, 1)},
        RequestCase{"blockPastEnd", true, report({4, 205, 0, 59, 37}), 0, {}},
        RequestCase{"blockFarAddress", true, report({4, 205, 0x0F, 0, 1}), 0, {}},
        RequestCase{"blockLengthZero", true, report({4, 205, 0, 0, 0}), 0, {}},
        RequestCase{"blockLength60", true, report({4, 205, 0, 0, 60}), 0, {}},
        RequestCase{"blockNoServo", false, report({4, 205, 0, 0, 59}), 0, {}},
        RequestCase{"writeNoServo", false, report({4, 203, 0, 0, 1, 9}), 0, {}},
        RequestCase{"writePastEnd", true, report({4, 203, 0, 90, 6}), 0, {}},
        RequestCase{"markerRead", true, report({4, 145, 0, 0, 32}), 1, {15, 0, 0, 0}},
        RequestCase{"markerReadNoServo", false, report({4, 145, 0, 0, 32}), 1, {15}},
        RequestCase{"markerPastEnd", true, report({4, 145, 0, 0, 33}), 0, {}},
        RequestCase{"defaultsNoServo", false, report({4, 90, 0, 0, 1}), 0, {}},
        RequestCase{"wrongReportNumber", true, report({3, 138, 0, 0, 4}), 0, {}},
        RequestCase{"unknownCommand", true, report({4, 7, 0, 0, 4}), 0, {}},
        RequestCase{"bootWithoutBootLoader", true, report({4, 130, 22}), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A write of length 3 at offset 60 changes only bytes 60 to 62; the extra fourth data byte is
// ignored, and the rest equals countingBlock.
TEST(SimProtocol, BlockWriteChangesServoMemoryOnlyWhereAddressed) {
    SimRig rig(baseScenario());
    const Report reply = rig.exchange(report({4, 203, 0, 60, 3, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(reply[ReplyStatus], 1);

    Scenario::Block expected = countingBlock();
    expected[60] = 0x11;
    expected[61] = 0x22;
    expected[62] = 0x33; // 0x44 lies past the chunk length and is not written
    EXPECT_EQ(rig.engine->adapter().servoMemory(), expected);
}

// A status of 1 does not prove the bytes were stored: this servo acknowledges the write and keeps
// its old block.
TEST(SimProtocol, AServoThatDoesNotStoreAcknowledgesAndKeepsItsBlock) {
    Scenario s = baseScenario();
    s.stores = false;
    SimRig rig(s);
    const Report reply = rig.exchange(report({4, 203, 0, 60, 3, 0x11, 0x22, 0x33}));
    EXPECT_EQ(reply[ReplyStatus], 1);
    EXPECT_EQ(rig.engine->adapter().servoMemory(), countingBlock());
}

// Command 144 sets the marker from byte 2 alone; bytes 3 and 4 are ignored, so a request whose
// later bytes look like a chunk (0, 59, 36) still sets the marker to 0.
TEST(SimProtocol, MarkerWriteTakesTheMarkerFromByteTwoWhateverFollows) {
    Scenario s = baseScenario();
    s.marker = 0;
    SimRig rig(s);
    EXPECT_EQ(rig.exchange(report({4, 145, 0, 0, 32}))[ReplyData], 0);

    // The firmware update's bare form: bytes 3 and 4 hold a previous request's leftovers.
    EXPECT_EQ(rig.exchange(report({4, 144, 15, 0xC3, 0xFF}))[ReplyStatus], 1);
    EXPECT_EQ(rig.exchange(report({4, 145, 0, 0, 32}))[ReplyData], 15);

    EXPECT_EQ(rig.exchange(report({4, 144, 0, 59, 36}))[ReplyStatus], 1);
    EXPECT_EQ(rig.engine->adapter().marker(), 0);
}

// Command 90 on a servo that restores answers with DefaultsRestored and copies the factory block,
// here all 0x5C, into servo memory.
TEST(SimProtocol, DefaultsRestoreTheFactoryBlock) {
    Scenario s = baseScenario();
    Scenario::Block factory{};
    factory.fill(0x5C);
    s.factory = factory;
    SimRig rig(s);

    const Report reply = rig.exchange(report({4, 90, 0, 0, 1}));
    EXPECT_EQ(reply[ReplyStatus], 1);
    EXPECT_EQ(reply[ReplyData], DefaultsRestored);
    EXPECT_EQ(rig.engine->adapter().servoMemory(), factory);
}

// A servo that does not restore still gives status 1, but its data byte is 0 and its memory stays
// countingBlock.
TEST(SimProtocol, DefaultsRefusedByAServoThatDoesNotRestore) {
    Scenario s = baseScenario();
    s.factory.fill(0x5C);
    s.restores = false;
    SimRig rig(s);

    const Report reply = rig.exchange(report({4, 90, 0, 0, 1}));
    EXPECT_EQ(reply[ReplyStatus], 1);
    EXPECT_EQ(reply[ReplyData], 0x00);
    EXPECT_EQ(rig.engine->adapter().servoMemory(), countingBlock());
}

// The presence reply writes only four data bytes; from ReplyData+4 on it keeps the block read's
// bytes, e.g. countingBlock()[4], which is 0xA4.
TEST(SimProtocol, BytesPastTheDataKeepWhatThePreviousReplyLeft) {
    SimRig rig(baseScenario());
    const Report block = rig.exchange(report({4, 205, 0, 0, 59}));
    const Report presence = rig.exchange(report({4, 138, 0, 0, 4}));
    EXPECT_EQ(presence[ReplyData], 3);
    // A reader that copies more than the chunk gets stale block bytes, not zeros.
    EXPECT_TRUE(std::equal(presence.begin() + ReplyData + 4, presence.end(),
                           block.begin() + ReplyData + 4));
    EXPECT_EQ(presence[ReplyData + 4], countingBlock()[4]);
}

// With no request under way, the read fails at once with the timeout message.
TEST(SimProtocol, ReadWithoutARequestTimesOutAtOnce) {
    SimRig rig;
    Report reply{};
    EXPECT_FALSE(rig.read(reply));
    EXPECT_EQ(rig.lastError, "no input report within the timeout");
}

// At 5 ms of latency both replies are still pending when they are read, and they come back in
// request order: marker 15, then kind 3.
TEST(SimProtocol, RepliesQueueInRequestOrder) {
    // Both replies still under way when the second request goes: one already waiting then
    // would be a late answer, which the tool drops before it writes.
    Scenario scenario = baseScenario();
    scenario.latencyMs = 5;
    SimRig rig(scenario);
    ASSERT_TRUE(rig.write(report({4, 145, 0, 0, 1})));
    ASSERT_TRUE(rig.write(report({4, 138, 0, 0, 1})));
    Report first{};
    Report second{};
    ASSERT_TRUE(rig.read(first));
    ASSERT_TRUE(rig.read(second));
    EXPECT_EQ(first[ReplyData], 15) << "marker first";
    EXPECT_EQ(second[ReplyData], 3) << "then the kind";
}

// Each exchange logs two entries, the request marked toAdapter first and then the reply, each
// holding the full report.
TEST(SimProtocol, WireLogHoldsRequestsAndRepliesInOrder) {
    SimRig rig(baseScenario());
    const Report request = report({4, 138, 0, 0, 4});
    const Report reply = rig.exchange(request);
    const auto& log = rig.engine->wireLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].toAdapter);
    EXPECT_EQ(log[0].report, request);
    EXPECT_FALSE(log[1].toAdapter);
    EXPECT_EQ(log[1].report, reply);
}

} // namespace
