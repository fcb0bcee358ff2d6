// Injected faults through the report exchange, and plug events told through the event loop.
#include "reportexchange.h"
#include "simdevice.h"
#include "simrig.h"

#include <QSignalSpy>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Like the rig in the exchange tests, but it keeps the wire log from setup.
struct ExchangeRig : SimRig {
    explicit ExchangeRig(const Scenario& s) : SimRig(s) {
        exchange.activeAdapter = device;
        exchange.setSleeper([](std::chrono::milliseconds) {});
    }
    ReportExchange exchange;
};

TEST(SimFaults, ErrorByteFailsAReadButAWriteStillLands) {
    Scenario s;
    // The second number picks which request of that command is hit. Request 2 of a block write is
    // its second chunk, as the next test shows.
    s.faults.push_back({CmdReadBlock, 1, FaultEffect::ErrorByte});
    s.faults.push_back({CmdWriteBlock, 2, FaultEffect::ErrorByte});
    ExchangeRig rig(s);

    Scenario::Block block{};
    EXPECT_FALSE(rig.exchange.readServoMemory(CmdReadBlock, 0, block.data(), 95));

    block.fill(0x42);
    // An error byte on the second write chunk still returns success, and the whole block lands.
    EXPECT_TRUE(rig.exchange.writeServoMemory(CmdWriteBlock, 0, block.data(), 95));
    EXPECT_EQ(rig.controller->adapter().servoMemory(), block);
}

TEST(SimFaults, RefusedOrDroppedWriteChangesNothing) {
    // Each of these three effects must fail the write at its second chunk.
    for (FaultEffect effect :
         {FaultEffect::Status0, FaultEffect::NoReply, FaultEffect::WriteFails}) {
        Scenario s;
        s.faults.push_back({CmdWriteBlock, 2, effect});
        ExchangeRig rig(s);
        Scenario::Block block{};
        block.fill(0x42);
        EXPECT_FALSE(rig.exchange.writeServoMemory(CmdWriteBlock, 0, block.data(), 95));
        Scenario::Block expected = Scenario().block;
        // The default block, with only its first 59 bytes, the first chunk, overwritten.
        std::fill(expected.begin(), expected.begin() + 59, 0x42);
        EXPECT_EQ(rig.controller->adapter().servoMemory(), expected)
            << "the first chunk stays written, the second never lands";
    }
}

TEST(SimEvents, AdapterPulledMidSessionFailsAtOnceAndIsAnnouncedByTheLoop) {
    Scenario s;
    // No time and a count of 1: the removal happens at the first exchange.
    s.events.push_back({std::nullopt, 1, SimAction::RemoveAdapter});
    SimRig rig(s);
    QSignalSpy unplugs(rig.controller.get(), &HidController::deviceUnplug);

    EXPECT_EQ(rig.exchange(report({4, 138, 0, 0, 4}))[ReplyStatus], 1)
        << "the exchange that reaches the count completes";
    EXPECT_FALSE(rig.controller->adapterPlugged());
    // Once the adapter is gone, the next write fails at once.
    EXPECT_FALSE(rig.write(report({4, 138, 0, 0, 4})));
    // The unplug is queued and announced only when the event loop runs.
    EXPECT_EQ(unplugs.count(), 0) << "not announced from inside the device call";

    QCoreApplication::processEvents();
    ASSERT_EQ(unplugs.count(), 1);
    // The unplug names the same device the rig checked out, which the rig then releases.
    EXPECT_EQ(unplugs.at(0).at(0).value<HidDevice*>(), rig.device);
    rig.controller->release(rig.device);
}

TEST(SimEvents, AdapterComesBackAsAFreshDeviceWithItsState) {
    Scenario s;
    s.marker = 9;
    // The adapter is removed and inserted again at the same count.
    s.events.push_back({std::nullopt, 1, SimAction::RemoveAdapter});
    s.events.push_back({std::nullopt, 1, SimAction::InsertAdapter});
    SimRig rig(s);
    QSignalSpy arrivals(rig.controller.get(), &HidController::arrival);
    QSignalSpy unplugs(rig.controller.get(), &HidController::deviceUnplug);

    rig.exchange(report({4, 138, 0, 0, 4}));
    QCoreApplication::processEvents();
    ASSERT_EQ(unplugs.count(), 1);
    ASSERT_EQ(arrivals.count(), 1);
    rig.controller->release(rig.device);

    // The arrival carries the new device, which is also the controller's current device and the
    // one that checkout returns.
    HidDevice* fresh = arrivals.at(0).at(0).value<HidDevice*>();
    EXPECT_EQ(fresh, rig.controller->device());
    rig.device = rig.controller->checkOutById(AdapterVendorId, AdapterProductId);
    ASSERT_NE(rig.device, nullptr);
    EXPECT_EQ(rig.device, fresh);
    // The marker set in the scenario is still answered by the new device.
    EXPECT_EQ(rig.exchange(report({4, 145, 0, 0, 32}))[ReplyData], 9) << "marker survives";
}

TEST(SimEvents, TimedEventPlaysThroughTheEventLoop) {
    ensureApp();
    Scenario s;
    // A timed removal at 0 ms with no count, so only the event loop can play it.
    s.events.push_back({0, std::nullopt, SimAction::RemoveAdapter});
    SimController controller(s);
    QSignalSpy arrivals(&controller, &HidController::arrival);
    QSignalSpy unplugs(&controller, &HidController::deviceUnplug);
    controller.start();
    // start() announces nothing on its own; the arrival waits for the loop.
    EXPECT_EQ(arrivals.count(), 0) << "nothing is announced before the loop runs";
    // wait() runs the loop for up to five seconds. The arrival comes first and the timed removal
    // follows.
    EXPECT_TRUE(unplugs.wait(5000));
    EXPECT_EQ(arrivals.count(), 1);
    EXPECT_FALSE(controller.adapterPlugged());
}

TEST(SimEvents, AdapterAbsentAtStartIsAnnouncedWhenPlugged) {
    ensureApp();
    Scenario s;
    // No adapter at start, so start() announces nothing.
    s.adapterPresent = false;
    SimController controller(s);
    QSignalSpy arrivals(&controller, &HidController::arrival);
    controller.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrivals.count(), 0);
    EXPECT_EQ(controller.device(), nullptr);

    controller.plugAdapter();
    // plugAdapter announces the arrival at once, without the loop running.
    ASSERT_EQ(arrivals.count(), 1);
    controller.unplugAdapter();
    // Unplugging leaves the controller with no devices.
    EXPECT_EQ(controller.devices().size(), 0u);
}

} // namespace
