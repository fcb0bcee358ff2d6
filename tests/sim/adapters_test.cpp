// Several simulated adapters from one file, each played by its own controller without touching
// the others.
#include "devicesetup.h"
#include "simrig.h"

#include <QSignalSpy>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Wraps Scenario::parseAll to give a QString reason. It always writes *error, so callers must pass
// a valid pointer.
std::optional<std::vector<Scenario>> parseAll(const QByteArray& json, QString* error) {
    std::string why;
    auto all = Scenario::parseAll(json.toStdString(), "bench.json", "/bench", &why);
    *error = QString::fromStdString(why);
    return all;
}

// Three adapters in one file. The first has two named servos, a latency and a flash output file.
// The second fixes its serial, its marker and its servo kind. The third is absent.
const QByteArray ThreeAdapters = R"({"adapters": [
    {"latency_ms": 2, "servos": [{"name": "A1"}, {"name": "A2"}], "flash_out": "a.bin"},
    {"adapter": {"serial": "BENCH-B", "marker": 0}, "servo": {"kind": 4}},
    {"adapter": {"present": false}}]})";

TEST(SimAdapters, EachControllerPlaysOnlyItsOwnAdapter) {
    ensureApp();
    QString error;
    // A default adapter and one whose servo is of kind 4.
    const auto all = parseAll(R"({"adapters": [{}, {"servo": {"kind": 4}}]})", &error);
    ASSERT_TRUE(all) << error.toStdString();
    // Each controller gets its own scenario. The path and the default serial follow the adapter's
    // position in the file: simulator:1 and SIM1, then simulator:2 and SIM2.
    SimController first((*all)[0]);
    SimController second((*all)[1]);
    QSignalSpy firstArrivals(&first, &HidController::arrival);
    QSignalSpy secondArrivals(&second, &HidController::arrival);
    first.start();
    second.start();
    // Arrivals are announced through the event loop, so they are counted only after the loop has
    // run.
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

    // Address bytes 0 and 0, length 4, then four data bytes of 9.
    Report write = report({4, CmdWriteBlock, 0, 0, 4, 9, 9, 9, 9});
    int n = 0;
    ASSERT_TRUE(a->writeReport(write.data(), HidDevice::ReportSize, n));
    Report reply{};
    ASSERT_TRUE(a->readReport(reply.data(), HidDevice::ReportSize, n));
    EXPECT_EQ(first.adapter().servoMemory()[0], 9);
    // The second adapter's memory, request count and wire log all show that the write reached only
    // the first adapter.
    EXPECT_EQ(second.adapter().servoMemory(), Scenario().block) << "the other servo untouched";
    EXPECT_EQ(second.adapter().requestCount(), 0);
    EXPECT_EQ(second.wireLog().size(), 0u) << "no cross-talk on the wire";

    const Report poll = report({4, CmdPollPresence, 0, 0, 4});
    ASSERT_TRUE(b->writeReport(poll.data(), HidDevice::ReportSize, n));
    ASSERT_TRUE(b->readReport(reply.data(), HidDevice::ReportSize, n));
    // The second adapter's reply data is the kind from its own scenario, 4.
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
    // Picks the second entry: serial BENCH-B and servo kind 4.
    options.scenario = (*all)[1];
    // The path points at nothing, so the setup succeeds only if it plays the scenario already
    // given.
    options.scenarioPath = QStringLiteral("/no/such/scenario.json"); // not read
    options.settingsPath = QStringLiteral("/no/such/settings.ini");
    const std::unique_ptr<DeviceSetup> setup = DeviceSetup::create(options, &error);
    ASSERT_TRUE(setup) << error.toStdString();
    auto* sim = qobject_cast<SimController*>(setup->controller());
    ASSERT_NE(sim, nullptr) << "a scenario means the simulator";
    EXPECT_EQ(sim->serialNumber(), "BENCH-B");
    // The device path keeps the entry's position in the file, so it is simulator:2 even though
    // this adapter is the only one running.
    EXPECT_EQ(sim->devicePath(), QStringLiteral("simulator:2"));
    EXPECT_EQ(sim->adapter().kind(), 4);
}

TEST(SimAdapters, ProductStringComesFromTheScenario) {
    Scenario s;
    s.product = "Servo Programmer 1.2";
    SimRig rig(s);
    // The product name reported by the device is taken from the scenario rather than from a fixed
    // string.
    EXPECT_EQ(rig.device->productName(), "Servo Programmer 1.2");
}

} // namespace
