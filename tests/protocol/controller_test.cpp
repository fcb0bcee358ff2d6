/*
 * Checks how ManualController handles adapters through its HidController signals: checking devices
 * out by vendor and product id in plug order, releasing and reissuing them, unplugging one while
 * it is held, refusing one that fails to open, and tracing reports one by one. Each test plugs
 * ScriptedDevice objects whose ownership passes to the controller. It keeps raw pointers only to
 * compare them with what checkOutById hands back. The controller's closes counter shows how often
 * a handle was let go, and the trace test reads the written file back line by line.
 */
#include "commands.h"
#include "manualcontroller.h"
#include "reporttrace.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

struct ControllerTest : ::testing::Test {
    ManualController controller;
    // Defaults to the adapter's ids; the returned pointer stays valid only while the controller
    // keeps the device.
    ScriptedDevice* plug(std::uint16_t vid = AdapterVendorId,
                         std::uint16_t pid = AdapterProductId) {
        auto device = std::make_unique<ScriptedDevice>(vid, pid);
        ScriptedDevice* raw = device.get();
        controller.plug(std::move(device));
        return raw;
    }
};

TEST_F(ControllerTest, CheckOutTakesFirstFreeMatchingDevice) {
    // Three arrivals are expected because the signal fires for every plugged device, including the
    // one with other ids.
    QSignalSpy arrivals(&controller, &HidController::arrival);
    ScriptedDevice* mouse = plug(0x046d, 0xc077);
    ScriptedDevice* first = plug();
    ScriptedDevice* second = plug();
    EXPECT_EQ(arrivals.count(), 3);

    HidDevice* a = nullptr;
    HidDevice* b = nullptr;
    HidDevice* c = nullptr;
    a = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_NE(a, nullptr);
    b = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_NE(b, nullptr);
    // Both matching devices are already out, so a third checkout finds nothing free and returns
    // null instead of handing one out twice.
    c = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(a, mouse);

    controller.release(a);
    // release takes the pointer by reference and clears it, so the caller is left holding no
    // handle.
    EXPECT_EQ(a, nullptr);
    c = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(c, first) << "a released device that is still connected can be checked out again";
}

TEST_F(ControllerTest, UnpluggedCheckedOutDeviceTakesNoIoUntilReleased) {
    ScriptedDevice* adapter = plug();
    HidDevice* active = controller.checkOutById(AdapterVendorId, AdapterProductId);
    ASSERT_EQ(active, adapter);

    HidDevice* announced = nullptr;
    bool connectedDuringSignal = false;
    // The handler reads isConnected inside the signal, which shows the device is announced before
    // it is marked disconnected.
    QObject::connect(&controller, &HidController::deviceUnplug, [&](HidDevice* d) {
        announced = d;
        connectedDuringSignal = d->isConnected();
    });
    controller.unplug(adapter);
    EXPECT_EQ(announced, adapter);
    EXPECT_TRUE(connectedDuringSignal) << "handlers may still compare and release the device";
    EXPECT_FALSE(active->isConnected());

    std::uint8_t buffer[64] = {4, 138};
    int count = -1;
    // After the unplug a write fails, reports zero bytes written, and never reaches the scripted
    // device.
    EXPECT_FALSE(active->writeReport(buffer, 64, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(adapter->written().empty());
    EXPECT_TRUE(controller.devices().empty());
    controller.release(active);
    // The unplug itself closes nothing; the single close comes from this release.
    EXPECT_EQ(controller.closes, 1);
}

TEST_F(ControllerTest, ReleaseDuringUnplugSignalClosesOnce) {
    plug();
    HidDevice* active = controller.checkOutById(AdapterVendorId, AdapterProductId);
    int closedOnRelease = 0;
    QObject::connect(&controller, &HidController::deviceUnplug, [&](HidDevice* d) {
        if (d == active) {
            // Releasing from inside the handler clears active, which the test checks after unplug
            // returns.
            controller.release(active);
            // Released, its handle (and the lock with it) is let go at once, not after the
            // other handlers.
            closedOnRelease = controller.closes;
        }
    });
    controller.unplug(active);
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(closedOnRelease, 1);
    // The unplug that follows the in-handler release adds no second close.
    EXPECT_EQ(controller.closes, 1);
}

TEST_F(ControllerTest, DeviceThatCannotBeOpenedIsReportedAndSkipped) {
    plug();
    controller.openError = QStringLiteral("permission denied: install the udev rule");
    QSignalSpy problems(&controller, &HidController::deviceProblem);
    // A non-null sentinel shows that a failed checkout writes null rather than leaving the
    // variable untouched.
    HidDevice* active = reinterpret_cast<HidDevice*>(0x1);
    active = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(active, nullptr);
    ASSERT_EQ(problems.count(), 1);
    // The signal's first argument is the message text, and it carries the openError string.
    EXPECT_TRUE(problems.at(0).at(0).toString().contains(QStringLiteral("udev rule")));
}

TEST_F(ControllerTest, TraceRecordsEveryReportInOrder) {
    QTemporaryDir dir;
    ReportTrace trace;
    std::string error;
    ASSERT_TRUE(trace.open(dir.filePath(QStringLiteral("wire.txt")).toStdString(), &error))
        << error;
    // The device's own writeReport and readReport calls below end up in the file, so the trace
    // reaches a device through the controller it is plugged into.
    controller.setTrace(&trace);
    ScriptedDevice* adapter = plug();
    adapter->expect(report({4, 138, 0, 0, 4}), report({4, 1, 0, 0, 0, 3, 1, 15, 3}));
    // The second request gets no reply, so its read fails.
    adapter->expectNoReply(report({4, 138, 0, 0, 4}));

    Report out = report({4, 138, 0, 0, 4});
    Report in{};
    int n = 0;
    ASSERT_TRUE(adapter->writeReport(out.data(), 64, n));
    ASSERT_TRUE(adapter->readReport(in.data(), 64, n));
    ASSERT_TRUE(adapter->writeReport(out.data(), 64, n));
    ASSERT_FALSE(adapter->readReport(in.data(), 64, n));

    QFile file(dir.filePath(QStringLiteral("wire.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Each line holds the whole 64-byte report as hex. The 5 request bytes give 10 digits plus 118
    // zeros, 128 in all, and the 9 reply bytes give 18 plus 110.
    const QString request = QStringLiteral("048a000004") + QString(118, QLatin1Char('0'));
    const QString reply = QStringLiteral("040100000003010f03") + QString(110, QLatin1Char('0'));
    // A read that fails is logged as "IN -" with no bytes.
    EXPECT_EQ(lines, QStringList({QStringLiteral("OUT ") + request, QStringLiteral("IN ") + reply,
                                  QStringLiteral("OUT ") + request, QStringLiteral("IN -")}));
}

} // namespace
