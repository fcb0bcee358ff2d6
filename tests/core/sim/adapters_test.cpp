// Several simulated adapters from one file: each entry a whole scenario with its own device
// path and serial number.
#include "scenario.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

// "bench.json" starts every error message, and "/bench" is the folder that relative paths are
// resolved against, so flash_out "a.bin" becomes "/bench/a.bin".
std::optional<std::vector<Scenario>> parseAll(const std::string& json, std::string* error) {
    return Scenario::parseAll(json, "bench.json", "/bench", error);
}

// Three entries: one with a latency, two servos and a relative flash_out; one with its own serial
// and kind; and one whose adapter is absent.
const std::string ThreeAdapters = R"({"adapters": [
    {"latency_ms": 2, "servos": [{"name": "A1"}, {"name": "A2"}], "flash_out": "a.bin"},
    {"adapter": {"serial": "BENCH-B", "marker": 0}, "servo": {"kind": 4}},
    {"adapter": {"present": false}}]})";

// Device paths and default serials are numbered from 1 by position, and a serial given in the file
// replaces the default.
TEST(SimAdapters, EachEntryIsAWholeScenarioWithItsOwnPathAndSerial) {
    std::string error;
    const auto all = parseAll(ThreeAdapters, &error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 3u);
    const std::vector<Scenario>& s = *all;
    EXPECT_EQ(s[0].devicePath, std::string("simulator:1"));
    EXPECT_EQ(s[1].devicePath, std::string("simulator:2"));
    EXPECT_EQ(s[2].devicePath, std::string("simulator:3"));
    EXPECT_EQ(s[0].serial, std::string("SIM1"));
    EXPECT_EQ(s[1].serial, std::string("BENCH-B"));
    EXPECT_EQ(s[2].serial, std::string("SIM3")) << "the default follows the position";

    EXPECT_EQ(s[0].latencyMs, 2);
    ASSERT_TRUE(s[0].servos);
    EXPECT_EQ(s[0].servos->size(), 2u);
    EXPECT_EQ(s[0].flashOut, std::string("/bench/a.bin"));
    EXPECT_EQ(s[1].latencyMs, 0) << "nothing leaks from one entry into the next";
    EXPECT_FALSE(s[1].servos);
    EXPECT_EQ(s[1].kind, 4);
    EXPECT_EQ(s[1].marker, 0);
    EXPECT_FALSE(s[2].adapterPresent);
    EXPECT_TRUE(s[2].flashOut.empty());
}

// A file with no adapters list gives a single scenario at the plain path "simulator", but still
// takes the first numbered serial.
TEST(SimAdapters, APlainFileIsOneAdapterAtTheUsualPath) {
    std::string error;
    const auto all = parseAll(R"({"latency_ms": 3})", &error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().devicePath, std::string("simulator"));
    EXPECT_EQ(all->front().serial, std::string("SIM1"));
    EXPECT_EQ(all->front().latencyMs, 3);
}

TEST(SimAdapters, TheOneAdapterReaderTakesAListOfOneAndRefusesMore) {
    std::string error;
    // A list holding one adapter is accepted by the single reader, but its device path is numbered
    // as in a list.
    const auto one =
        Scenario::parse(R"({"adapters": [{"adapter": {"serial": "X"}}]})", "one.json", "/", &error);
    ASSERT_TRUE(one) << error;
    EXPECT_EQ(one->serial, std::string("X"));
    EXPECT_EQ(one->devicePath, std::string("simulator:1"));

    EXPECT_FALSE(Scenario::parse(ThreeAdapters, "bench.json", "/", &error));
    // More than one entry is refused, and the count is named in the error.
    EXPECT_EQ(error, "bench.json: lists 3 adapters, where one simulated adapter can be used");
}

// name titles the generated test; field is the path the error must name after "bench.json: "; what
// is a fragment the error must contain.
struct BadAdapters {
    const char* name;
    std::string json;
    const char* field;
    const char* what;
};

// Lets the test output show the case by its name.
void PrintTo(const BadAdapters& c, std::ostream* os) {
    *os << c.name;
}

// Builds an adapters list of count empty objects; adapters(33) is one over the 32 allowed.
std::string adapters(int count) {
    std::string json = R"({"adapters": [{})";
    for (int i = 1; i < count; ++i)
        json += ", {}";
    return json + "]}";
}

class BadAdaptersFile : public ::testing::TestWithParam<BadAdapters> {};

TEST_P(BadAdaptersFile, NamesTheEntryTheFieldAndTheProblem) {
    const BadAdapters& c = GetParam();
    std::string error;
    EXPECT_FALSE(parseAll(c.json, &error));
    const std::string prefix = std::string("bench.json: ") + c.field + ": ";
    // rfind at position 0 is a starts-with check: the error must begin with the file name and the
    // field path.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
}

// Entries are indexed from 0 in field paths. In the last case an explicit "SIM2" at adapters[0]
// clashes with the default serial of the second entry, and the clash is reported at adapters[1].
// The lambda names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadAdaptersFile,
    ::testing::Values(
        BadAdapters{"notAList", R"({"adapters": {}})", "adapters", "must be a list"},
        BadAdapters{"empty", R"({"adapters": []})", "adapters", "at least one adapter"},
        BadAdapters{"tooMany", adapters(33), "adapters", "at most 32 adapters, not 33"},
        BadAdapters{"besideOtherFields", R"({"adapters": [{}], "latency_ms": 2})", "latency_ms",
                    "can't be given beside adapters"},
        BadAdapters{"entryNotObject", R"({"adapters": [{}, []]})", "adapters[1]",
                    "must be an object"},
        BadAdapters{"fieldOfAnEntry", R"({"adapters": [{}, {"latency_ms": 2000}]})",
                    "adapters[1].latency_ms", "from 0 to 1000, not 2000"},
        BadAdapters{"nestedList", R"({"adapters": [{"adapters": []}]})", "adapters[0].adapters",
                    "unknown field"},
        BadAdapters{"queueOfAnEntry", R"({"adapters": [{"servos": [{"stores": 1}]}]})",
                    "adapters[0].servos[0].stores", "must be true or false"},
        BadAdapters{"sameSerial",
                    R"({"adapters": [{"adapter": {"serial": "X"}}, {"adapter": {"serial": "X"}}]})",
                    "adapters[1].adapter.serial",
                    "\"X\" is already the serial number of adapters[0]"},
        // A serial given to one entry may be the one another gets by default.
        BadAdapters{"serialOfAnother", R"({"adapters": [{"adapter": {"serial": "SIM2"}}, {}]})",
                    "adapters[1].adapter.serial", "\"SIM2\" is already the serial number"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
