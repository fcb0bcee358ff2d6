// Scenario files: what a good file sets, and the one message a malformed file gives.
#include "commands.h"
#include "coretest.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace servoprog;
using servoprog::coretest::testDataPath;

namespace {

// Scenario files live under the sim folder of the tests' data.
std::string dataPath(const std::string& name) {
    return testDataPath("sim/" + name);
}

// Gives raw block bytes as a string, so an ASCII field can be compared as text.
std::string text(const std::uint8_t* bytes, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// Byte i is i * 7 + 1 cut to 8 bits, so the pattern wraps: byte 37 is 260 − 256 = 4.
// GoodFileSetsEveryField and NameBesideABlock compare against it.
Scenario::Block goodBlock() {
    Scenario::Block b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// good.json gives every field a non-default value, so a field the loader drops shows up as a
// default here.
TEST(SimScenario, GoodFileSetsEveryField) {
    std::string error;
    const auto s = Scenario::load(dataPath("good.json"), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->adapterPresent);
    EXPECT_EQ(s->product, "Servo Programmer 1.2");
    EXPECT_EQ(s->marker, 0);
    EXPECT_FALSE(s->servoPresent);
    EXPECT_EQ(s->kind, 4);
    EXPECT_EQ(s->version, (std::array<std::uint8_t, 3>{2, 15, 9}));
    EXPECT_EQ(s->block, goodBlock());
    Scenario::Block factory{};
    factory.fill(0xAB);
    // good.json's factory block is a separate field, every byte 0xAB, so it doesn't follow the
    // block.
    EXPECT_EQ(s->factory, factory);
    EXPECT_FALSE(s->restores);
    EXPECT_FALSE(s->stores);
    EXPECT_EQ(s->bootVersion, "V1.2");
    EXPECT_EQ(s->bootTarget, (std::array<std::uint8_t, 2>{7, 8}));
    EXPECT_EQ(s->bootEraseMs, 2500);
    EXPECT_EQ(s->latencyMs, 5);
    EXPECT_EQ(s->latencyJitterMs, 7);

    ASSERT_EQ(s->faults.size(), 2u);
    EXPECT_EQ(s->faults[0].command, CmdReadBlock);
    EXPECT_EQ(s->faults[0].nth, 2);
    EXPECT_EQ(s->faults[0].effect, FaultEffect::NoReply);
    EXPECT_EQ(s->faults[1].command, CmdBootData);
    EXPECT_EQ(s->faults[1].nth, 1) << "nth defaults to the first";
    EXPECT_EQ(s->faults[1].effect, FaultEffect::BadAck);

    ASSERT_EQ(s->events.size(), 2u);
    EXPECT_EQ(s->events[0].afterMs, 2000);
    // An event has one trigger; the other stays unset.
    EXPECT_FALSE(s->events[0].afterReports);
    EXPECT_EQ(s->events[0].action, SimAction::RemoveServo);
    EXPECT_EQ(s->events[1].afterReports, 40);
    EXPECT_FALSE(s->events[1].afterMs);
    EXPECT_EQ(s->events[1].action, SimAction::RemoveAdapter);

    EXPECT_EQ(s->flashOut, dataPath("out/flash.bin"))
        << "a relative flash_out lies beside the scenario file";
}

// An empty object gives the default Scenario: a ready adapter with a kind-3 servo in it.
TEST(SimScenario, EmptyObjectIsTheReadyKind3Servo) {
    std::string error;
    const auto s = Scenario::load(dataPath("empty.json"), &error);
    ASSERT_TRUE(s) << error;
    const Scenario d;
    EXPECT_TRUE(s->adapterPresent);
    EXPECT_EQ(s->product, "Servo Programmer");
    EXPECT_EQ(s->marker, MarkerReady);
    EXPECT_TRUE(s->servoPresent);
    EXPECT_EQ(s->kind, 3);
    EXPECT_EQ(s->version, (std::array<std::uint8_t, 3>{1, 15, 3}));
    EXPECT_EQ(s->block, d.block);
    // With no factory given, the factory copy equals the block.
    EXPECT_EQ(s->factory, d.block);
    EXPECT_TRUE(s->restores);
    EXPECT_TRUE(s->stores);
    EXPECT_EQ(s->bootVersion, "V1.3");
    EXPECT_EQ(s->bootTarget, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(s->latencyMs, 0);
    EXPECT_TRUE(s->faults.empty());
    EXPECT_TRUE(s->events.empty());
    // An empty flashOut means no flash image file is set.
    EXPECT_TRUE(s->flashOut.empty());
}

// The default block holds the name in bytes 64 to 71 and the date in bytes 48 to 50.
TEST(SimScenario, DefaultBlockCarriesNameAndDateWhereTheServoKeepsThem) {
    const Scenario::Block b = Scenario().block;
    EXPECT_EQ(text(b.data() + 64, 8), "SERVO***");
    EXPECT_EQ(b[50], 21);
    EXPECT_EQ(b[49], 5);
    EXPECT_EQ(b[48], 3);
}

// The name is four characters, so asterisks fill the other four of its eight bytes.
TEST(SimScenario, ShortNameIsPaddedWithAsterisks) {
    std::string error;
    const auto s = Scenario::load(dataPath("identity.json"), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(text(s->block.data() + 64, 8), "AB C****");
    EXPECT_EQ(s->block[50], 20);
    EXPECT_EQ(s->block[49], 4);
    EXPECT_EQ(s->block[48], 30);
    EXPECT_EQ(s->factory, s->block) << "factory follows the initial block";
}

// The name from the file replaces bytes 64 to 71 of the given block; every other byte stays as
// goodBlock has it.
TEST(SimScenario, NameBesideABlockOverwritesOnlyTheName) {
    std::string error;
    const auto s = Scenario::load(dataPath("identity-on-block.json"), &error);
    ASSERT_TRUE(s) << error;
    Scenario::Block expected = goodBlock();
    const std::string name = "NEWNAME*";
    std::copy(name.begin(), name.end(), expected.begin() + 64);
    EXPECT_EQ(s->block, expected);
}

TEST(SimScenario, MissingFileSaysItCantBeRead) {
    std::string error;
    const std::string path = dataPath("no-such-file.json");
    EXPECT_FALSE(Scenario::load(path, &error));
    // The message is the path, then "can't be read", then the system's reason for the failure.
    EXPECT_EQ(error, path + ": can't be read: No such file or directory");
}

// One malformed file in bad/: file is its name without ".json", and what is a piece expected
// anywhere in the message.
struct BadCase {
    const char* file;
    const char* field; // empty: the message concerns the whole file
    const char* what;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.file;
}

class BadFile : public ::testing::TestWithParam<BadCase> {};

// Each message must start with the full path and, when a field is named, the field, and must stay
// on one line.
TEST_P(BadFile, NamesFileFieldAndProblem) {
    const BadCase& c = GetParam();
    const std::string path = dataPath(std::string("bad/") + c.file + ".json");
    std::string error;
    EXPECT_FALSE(Scenario::load(path, &error));
    const std::string field = c.field;
    // A message about the whole file has no field part, only the path and ": ".
    const std::string prefix = field.empty() ? path + ": " : path + ": " + field + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// Each case names a file and the field path and problem its message must give.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadFile,
    ::testing::Values(
        BadCase{"syntax", "", "not valid JSON at line 1"},
        BadCase{"top-array", "", "must hold one JSON object"},
        BadCase{"unknown-key", "latencyms", "unknown field"},
        BadCase{"adapter-type", "adapter", "must be an object"},
        BadCase{"adapter-present", "adapter.present", "must be true or false"},
        BadCase{"product-type", "adapter.product", "must be a string"},
        BadCase{"marker-range", "adapter.marker", "from 0 to 255, not 256"},
        BadCase{"kind-range", "servo.kind", "from 0 to 255, not 300"},
        BadCase{"kind-fraction", "servo.kind", "must be an integer"},
        BadCase{"version-length", "servo.version", "list of 3 integers"},
        BadCase{"version-byte", "servo.version[1]", "from 0 to 255, not -1"},
        BadCase{"block-length", "servo.block", "190 hex digits (95 bytes), not 188"},
        BadCase{"block-digits", "servo.block", "hex digits only"},
        BadCase{"factory-length", "servo.factory", "190 hex digits"},
        BadCase{"name-long", "servo.name", "at most 8 characters, not 9"},
        BadCase{"name-ascii", "servo.name", "printable ASCII"},
        BadCase{"made-date", "servo.made", "2021-2-30 is not a date"},
        BadCase{"made-year", "servo.made[0]", "from 2000 to 2255"},
        BadCase{"restores-type", "servo.restores", "must be true or false"},
        BadCase{"stores-type", "servo.stores", "must be true or false"},
        BadCase{"boot-version", "boot.version", "exactly 4 characters, not 2"},
        BadCase{"boot-target", "boot.target", "list of 2 integers"},
        BadCase{"latency-negative", "latency_ms", "from 0 to 1000"},
        BadCase{"jitter-range", "latency_jitter_ms", "from 0 to 1000, not 1001"},
        BadCase{"erase-range", "boot.erase_ms", "from 0 to 600000, not 600001"},
        BadCase{"faults-type", "faults", "must be a list"},
        BadCase{"fault-command", "faults[0].command", "7 is not a command of the adapter"},
        BadCase{"fault-command-missing", "faults[0].command", "is missing"},
        BadCase{"fault-nth", "faults[0].nth", "from 1 to"},
        BadCase{"fault-effect", "faults[0].effect", "\"explode\" is not an effect"},
        BadCase{"fault-bad-ack", "faults[0].effect", "(command 130) only"},
        BadCase{"fault-duplicate", "faults[1]", "same command and nth"},
        BadCase{"event-name", "events[0].do", "\"unplug\" is not an event"},
        BadCase{"event-both", "events[0]", "exactly one of after_ms and after_reports"},
        BadCase{"event-neither", "events[0]", "exactly one of after_ms and after_reports"},
        BadCase{"event-negative", "events[0].after_reports", "from 0 to"},
        BadCase{"flash-out-empty", "flash_out", "must not be empty"}),
    [](const auto& info) {
        std::string name = info.param.file;
        // gtest test names allow only letters, digits and underscores, so the file name's hyphens
        // become underscores.
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
