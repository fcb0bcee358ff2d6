// Several simulated adapters from one file: each entry a whole scenario with its own device
// path and serial number, each played by its own controller without touching the others.
#include "devicesetup.h"
#include "simrig.h"

#include <QSignalSpy>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

std::optional<std::vector<Scenario>> parseAll(const QByteArray& json, QString* error) {
    return Scenario::parseAll(json, QStringLiteral("bench.json"), QStringLiteral("/bench"), error);
}

const QByteArray ThreeAdapters = R"({"adapters": [
    {"latency_ms": 2, "servos": [{"name": "A1"}, {"name": "A2"}], "flash_out": "a.bin"},
    {"adapter": {"serial": "BENCH-B", "marker": 0}, "servo": {"kind": 4}},
    {"adapter": {"present": false}}]})";

TEST(SimAdapters, EachEntryIsAWholeScenarioWithItsOwnPathAndSerial) {
    QString error;
    const auto all = parseAll(ThreeAdapters, &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 3u);
    const std::vector<Scenario>& s = *all;
    EXPECT_EQ(s[0].devicePath, QStringLiteral("simulator:1"));
    EXPECT_EQ(s[1].devicePath, QStringLiteral("simulator:2"));
    EXPECT_EQ(s[2].devicePath, QStringLiteral("simulator:3"));
    EXPECT_EQ(s[0].serial, QStringLiteral("SIM1"));
    EXPECT_EQ(s[1].serial, QStringLiteral("BENCH-B"));
    EXPECT_EQ(s[2].serial, QStringLiteral("SIM3")) << "the default follows the position";

    EXPECT_EQ(s[0].latencyMs, 2);
    ASSERT_TRUE(s[0].servos);
    EXPECT_EQ(s[0].servos->size(), 2u);
    EXPECT_EQ(s[0].flashOut, QStringLiteral("/bench/a.bin"));
    EXPECT_EQ(s[1].latencyMs, 0) << "nothing leaks from one entry into the next";
    EXPECT_FALSE(s[1].servos);
    EXPECT_EQ(s[1].kind, 4);
    EXPECT_EQ(s[1].marker, 0);
    EXPECT_FALSE(s[2].adapterPresent);
    EXPECT_TRUE(s[2].flashOut.isEmpty());
}

TEST(SimAdapters, APlainFileIsOneAdapterAtTheUsualPath) {
    QString error;
    const auto all = parseAll(R"({"latency_ms": 3})", &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().devicePath, QStringLiteral("simulator"));
    EXPECT_EQ(all->front().serial, QStringLiteral("SIM1"));
    EXPECT_EQ(all->front().latencyMs, 3);
}

TEST(SimAdapters, TheOneAdapterReaderTakesAListOfOneAndRefusesMore) {
    QString error;
    const auto one = Scenario::parse(R"({"adapters": [{"adapter": {"serial": "X"}}]})",
                                     QStringLiteral("one.json"), QStringLiteral("/"), &error);
    ASSERT_TRUE(one) << error.toStdString();
    EXPECT_EQ(one->serial, QStringLiteral("X"));
    EXPECT_EQ(one->devicePath, QStringLiteral("simulator:1"));

    EXPECT_FALSE(
        Scenario::parse(ThreeAdapters, QStringLiteral("bench.json"), QStringLiteral("/"), &error));
    EXPECT_EQ(error, QStringLiteral("bench.json: lists 3 adapters, where one simulated adapter "
                                    "can be used"));
}

struct BadAdapters {
    const char* name;
    QByteArray json;
    const char* field;
    const char* what;
};

void PrintTo(const BadAdapters& c, std::ostream* os) {
    *os << c.name;
}

QByteArray adapters(int count) {
    QByteArray json = R"({"adapters": [{})";
    for (int i = 1; i < count; ++i)
        json += ", {}";
    return json + "]}";
}

class BadAdaptersFile : public ::testing::TestWithParam<BadAdapters> {};

TEST_P(BadAdaptersFile, NamesTheEntryTheFieldAndTheProblem) {
    const BadAdapters& c = GetParam();
    QString error;
    EXPECT_FALSE(parseAll(c.json, &error));
    const QString prefix = QStringLiteral("bench.json: %1: ").arg(QLatin1String(c.field));
    EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.what))) << error.toStdString();
}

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

TEST(SimAdapters, EachControllerPlaysOnlyItsOwnAdapter) {
    ensureApp();
    QString error;
    const auto all = parseAll(R"({"adapters": [{}, {"servo": {"kind": 4}}]})", &error);
    ASSERT_TRUE(all) << error.toStdString();
    SimController first((*all)[0]);
    SimController second((*all)[1]);
    QSignalSpy firstArrivals(&first, &HidController::arrival);
    QSignalSpy secondArrivals(&second, &HidController::arrival);
    first.start();
    second.start();
    QCoreApplication::processEvents();
    ASSERT_EQ(firstArrivals.count(), 1);
    ASSERT_EQ(secondArrivals.count(), 1);

    HidDevice* a = nullptr;
    HidDevice* b = nullptr;
    a = first.checkOutById(AdapterVendorId, AdapterProductId);
    ASSERT_NE(a, nullptr);
    b = second.checkOutById(AdapterVendorId, AdapterProductId);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->path(), "simulator:1");
    EXPECT_EQ(b->path(), "simulator:2");
    EXPECT_EQ(a->serialNumber(), "SIM1");
    EXPECT_EQ(b->serialNumber(), "SIM2");

    Report write = report({4, CmdWriteBlock, 0, 0, 4, 9, 9, 9, 9});
    int n = 0;
    ASSERT_TRUE(a->writeReport(write.data(), HidDevice::ReportSize, n));
    Report reply{};
    ASSERT_TRUE(a->readReport(reply.data(), HidDevice::ReportSize, n));
    EXPECT_EQ(first.adapter().servoMemory()[0], 9);
    EXPECT_EQ(second.adapter().servoMemory(), Scenario().block) << "the other servo untouched";
    EXPECT_EQ(second.adapter().requestCount(), 0);
    EXPECT_EQ(second.wireLog().size(), 0u) << "no cross-talk on the wire";

    const Report poll = report({4, CmdPollPresence, 0, 0, 4});
    ASSERT_TRUE(b->writeReport(poll.data(), HidDevice::ReportSize, n));
    ASSERT_TRUE(b->readReport(reply.data(), HidDevice::ReportSize, n));
    EXPECT_EQ(reply[ReplyData], 4);
    first.release(a);
    second.release(b);
}

TEST(SimAdapters, DeviceSetupPlaysAScenarioAlreadyLoaded) {
    ensureApp();
    QString error;
    const auto all = parseAll(ThreeAdapters, &error);
    ASSERT_TRUE(all) << error.toStdString();
    DeviceOptions options;
    options.scenario = (*all)[1];
    options.scenarioPath = QStringLiteral("/no/such/scenario.json"); // not read
    options.settingsPath = QStringLiteral("/no/such/settings.ini");
    const std::unique_ptr<DeviceSetup> setup = DeviceSetup::create(options, &error);
    ASSERT_TRUE(setup) << error.toStdString();
    auto* sim = qobject_cast<SimController*>(setup->controller());
    ASSERT_NE(sim, nullptr) << "a scenario means the simulator";
    EXPECT_EQ(sim->serialNumber(), "BENCH-B");
    EXPECT_EQ(sim->devicePath(), QStringLiteral("simulator:2"));
    EXPECT_EQ(sim->adapter().kind(), 4);
}

} // namespace
