// The hidapi backend as real users run it, on a fake of hidapi's and libudev's C API: what the
// system lists, what opening a node says, how reads, writes and unplugs come through.
#include "commands.h"
#include "fakehidapi.h"
#include "foreignlock.h"
#include "hidapicontroller.h"
#include "presence.h"
#include "reportexchange.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// The adapter's ids under short names; the fixture's checkOut() and most adds use them, so only
// devices added with them can be handed out.
constexpr std::uint16_t Vendor = AdapterVendorId;
constexpr std::uint16_t Product = AdapterProductId;

/// An adapter that answers every request with status 1 and data counting up from the address,
/// the way a healthy one fills its replies.
std::optional<Bytes> healthyAdapter(const Bytes& request) {
    // Every answer is a whole 64-byte report, so tests that use this helper never see a short
    // report; AShortReportIsPaddedWithZeros queues its own through inputs instead.
    Bytes reply(64, 0);
    reply[0] = ReportNumber;
    reply[ReplyStatus] = 1;
    // Byte 3 of the request is taken as the address and byte 4 as the length: a request for
    // address 59 gets 59, 60, 61 and so on from ReplyData, and the bound stops the copy at the end
    // of the report however large the length is.
    for (int i = 0; i < request[4] && ReplyData + i < 64; ++i)
        reply[std::size_t(ReplyData + i)] = std::uint8_t(request[3] + i);
    // A marker read is answered with MarkerReady in the first data byte, overwriting the counted
    // byte, so marker checks see a ready adapter.
    if (request[1] == CmdReadMarker)
        reply[ReplyData] = MarkerReady;
    return reply;
}

// The fake is one global instance shared by every test; each test builds its own controller
// through start() and collects what its signals announce.
struct HidapiBackend : ::testing::Test {
    FakeHidapi& fake = FakeHidapi::instance();
    std::unique_ptr<HidapiController> controller;
    std::vector<HidDevice*> arrived;
    std::vector<HidDevice*> unplugged;
    QStringList problems;

    // Resetting first keeps devices and counters from an earlier test, or from another fixture,
    // out of this one.
    void SetUp() override { fake.reset(); }
    void TearDown() override {
        // The controller goes first so its closes reach the fake before misuses is checked; the
        // reset after leaves the global fake empty again.
        controller.reset();
        EXPECT_EQ(fake.misuses, 0) << "a handle was closed twice or used after its close";
        fake.reset();
    }

    void start() {
        // The signals are connected before start() so arrivals from the first enumeration are
        // caught, and processEvents lets anything start() left to the event loop be delivered
        // before the test looks.
        controller = std::make_unique<HidapiController>();
        QObject::connect(controller.get(), &HidController::arrival,
                         [this](HidDevice* d) { arrived.push_back(d); });
        QObject::connect(controller.get(), &HidController::deviceUnplug,
                         [this](HidDevice* d) { unplugged.push_back(d); });
        QObject::connect(controller.get(), &HidController::deviceProblem,
                         [this](const QString& text) { problems << text; });
        controller->start();
        QCoreApplication::processEvents();
    }

    // The paths in the order the arrivals were announced.
    QStringList arrivedPaths() const {
        QStringList paths;
        for (const HidDevice* d : arrived)
            paths << QString::fromStdString(d->path());
        return paths;
    }

    // Null once every listed adapter with these ids is checked out; each successful checkout opens
    // a handle that release() closes.
    HidDevice* checkOut() { return controller->checkOutById(Vendor, Product); }
};

TEST_F(HidapiBackend, EveryNodeArrivesOnceAndOnlyTheAdaptersAreHandedOut) {
    // Another maker's device: it arrives like any node but must never be opened.
    fake.add("/dev/hidraw0", 0x046D, 0xC077, L"USB Optical Mouse");
    // hidapi lists a node once per interface and usage: still one device.
    fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer", L"A1", true);
    // Same vendor, other product id: it arrives too, yet checkOutById must skip it.
    fake.add("/dev/hidraw2", Vendor, 0x0001, L"Another product of the same maker");
    fake.add("/dev/hidraw3", Vendor, Product, L"Servo Programmer V1.2", L"B2");
    start();

    // Arrivals follow the list's order, and hidraw1, listed twice, is announced once.
    EXPECT_EQ(arrivedPaths(),
              (QStringList{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"}));
    ASSERT_EQ(arrived.size(), 4u);
    EXPECT_EQ(arrived[1]->productName(), "Servo Programmer");
    EXPECT_EQ(arrived[1]->serialNumber(), "A1");
    EXPECT_EQ(arrived[3]->productName(), "Servo Programmer V1.2");

    // Checkouts also go in list order; opens counts only these two.
    HidDevice* first = checkOut();
    HidDevice* second = checkOut();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->path(), "/dev/hidraw1");
    EXPECT_EQ(second->path(), "/dev/hidraw3");
    EXPECT_EQ(checkOut(), nullptr) << "both adapters are in use";
    EXPECT_EQ(fake.opens, 2) << "neither the mouse nor the other product was opened";

    // An event that changes nothing announces nothing again.
    fake.uevent();
    // The uevent is read through the event loop; the list it leads to matches the old one, so
    // neither signal fires.
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.size(), 4u);
    EXPECT_TRUE(unplugged.empty());
    // Release closes each handle once: closes goes from 0 to 2.
    controller->release(first);
    controller->release(second);
    EXPECT_EQ(fake.closes, 2);
}

TEST_F(HidapiBackend, AnAdapterThatCantBeOpenedSaysWhyAndTheNextOneIsTried) {
    const struct {
        int errorNumber;
        QStringList says;
    } cases[] = {
        {EACCES, {"permission denied", "udev rule"}},
        {ENOENT, {"it is gone"}},
        {EBUSY, {"another program is using it"}},
    };
    // The first node fails with each errno in turn and the second opens, so every reason is
    // checked together with the fallback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        // The controller is destroyed before the reset so its handles close against the same fake;
        // arrived is cleared because its pointers came from that controller.
        controller.reset();
        fake.reset();
        arrived.clear();
        problems.clear();
        // add() returns a reference into the deque, so openErrno is set on the listed device
        // itself.
        fake.add("/dev/hidraw5", Vendor, Product, L"Servo Programmer").openErrno = c.errorNumber;
        fake.add("/dev/hidraw6", Vendor, Product, L"Servo Programmer");
        start();

        HidDevice* device = checkOut();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->path(), "/dev/hidraw6");
        // One failed open gives exactly one problem text, and the good node after it adds none.
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].startsWith(
            QStringLiteral("Adapter found at /dev/hidraw5 but it can't be opened: ")))
            << problems[0].toStdString();
        for (const QString& word : c.says)
            EXPECT_TRUE(problems[0].contains(word)) << problems[0].toStdString();
        controller->release(device);
    }
}

// Two programs on one hidraw node each get every reply, and neither can tell whose it is: a
// WRITE once took another program's poll answer into the block it wrote back.
TEST_F(HidapiBackend, ANodeAnotherProgramHoldsIsNeverOpened) {
    fake.add("/dev/hidraw5", Vendor, Product, L"Servo Programmer");
    fake.add("/dev/hidraw6", Vendor, Product, L"Servo Programmer");
    // Another process holds the lock on hidraw5, the first adapter listed.
    ForeignLockHolder other(QStringLiteral("/dev/hidraw5"));
    ASSERT_TRUE(other.locked());
    start();

    HidDevice* device = checkOut();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->path(), "/dev/hidraw6");
    // One open only: the locked node is skipped before any open, and the refusal is not reported
    // as a problem.
    EXPECT_EQ(fake.opens, 1);
    ASSERT_TRUE(controller->refusedBy(arrived[0]));
    // refusedBy tells which process holds the node, by the pid of the holder.
    EXPECT_EQ(controller->refusedBy(arrived[0])->pid, other.pid());
    EXPECT_TRUE(problems.isEmpty());

    // Its lock is let go with its handle, after it.
    controller->release(device);
    EXPECT_EQ(fake.closes, 1);
    // After release this process no longer holds the lock on hidraw6.
    EXPECT_FALSE(DeviceLock::heldHere(QStringLiteral("/dev/hidraw6")));
    // With the holder gone, the next checkout gets hidraw5, the first one listed, and opens it.
    other.kill();
    device = checkOut();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->path(), "/dev/hidraw5");
    EXPECT_EQ(fake.opens, 2);
    controller->release(device);
}

TEST_F(HidapiBackend, EveryWriteIsOneWholeReportWithReportNumberFour) {
    fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer").respond = healthyAdapter;
    start();
    ReportExchange exchange;
    // A sleeper that returns at once keeps the exchange's waits from slowing the test.
    exchange.setSleeper([](std::chrono::milliseconds) {});
    exchange.activeAdapter = checkOut();
    ASSERT_NE(exchange.activeAdapter, nullptr);

    // These calls together make the five writes counted below.
    EXPECT_EQ(checkAdapterMemory(exchange), MemoryCheck::Ready);
    EXPECT_TRUE(pollPresence(exchange).completed);
    std::uint8_t block[ServoBlockLength] = {};
    ASSERT_TRUE(exchange.readServoMemory(CmdReadBlock, 0, block, ServoBlockLength));
    // The second chunk starts at address 59: the reply data came through byte for byte.
    EXPECT_EQ(block[0], 0);
    // The values are the addresses themselves, as healthyAdapter counts up from each request's
    // address.
    EXPECT_EQ(block[59], 59);
    EXPECT_EQ(block[94], 94);
    const std::uint8_t data[3] = {7, 8, 9};
    ASSERT_TRUE(exchange.writeServoMemory(CmdWriteBlock, 10, data, 3));

    // Each write reaches the fake as one 64-byte report led by the report number.
    ASSERT_EQ(fake.writes.size(), 5u);
    for (const auto& write : fake.writes) {
        EXPECT_EQ(write.path, "/dev/hidraw1");
        ASSERT_EQ(write.report.size(), 64u);
        EXPECT_EQ(write.report[0], ReportNumber);
    }
    // The last write is the block write; its third data byte, 9, sits at ReplyData + 2, the same
    // offset replies carry their data at.
    EXPECT_EQ(fake.writes[4].report[1], CmdWriteBlock);
    EXPECT_EQ(fake.writes[4].report[ReplyData + 2], 9);
    controller->release(exchange.activeAdapter);
}

TEST_F(HidapiBackend, AReadWaitsAsLongAsItsCallerSaysAndNoLonger) {
    fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer");
    start();
    HidDevice* device = checkOut();
    ASSERT_NE(device, nullptr);
    std::uint8_t report[64] = {};
    int count = -1;

    // Nothing to answer and nothing queued: the read gives up after the default 1000 ms, and count
    // is set to 0 rather than left at -1.
    EXPECT_FALSE(device->readReport(report, 64, count));
    EXPECT_EQ(device->lastError(), "no report within 1000 ms");
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(device->readReport(report, 64, count, std::chrono::milliseconds(10000)));
    EXPECT_EQ(device->lastError(), "no report within 10000 ms");
    // The fake records the timeout of each read, which shows the caller's 10000 ms reached hidapi
    // unchanged.
    EXPECT_EQ(fake.readTimeouts, (std::vector<int>{1000, 10000}));
    controller->release(device);
}

TEST_F(HidapiBackend, AShortReportIsPaddedWithZeros) {
    FakeHidDevice& adapter = fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer");
    // Seven bytes only, delivered as a short report.
    adapter.inputs.push_back(Bytes{4, 1, 0, 0, 0, 0x11, 0x22});
    start();
    HidDevice* device = checkOut();
    ASSERT_NE(device, nullptr);
    std::uint8_t report[64];
    // The buffer is filled with 0xEE so that any byte the read leaves alone would show.
    std::fill(std::begin(report), std::end(report), 0xEE);
    int count = 0;
    ASSERT_TRUE(device->readReport(report, 64, count));
    // The count is the full 64 even though 7 bytes came.
    EXPECT_EQ(count, 64);
    EXPECT_EQ(report[5], 0x11);
    EXPECT_EQ(report[6], 0x22);
    for (int i = 7; i < 64; ++i)
        ASSERT_EQ(report[i], 0) << "byte " << i << " must not keep what the buffer held";
    controller->release(device);
}

TEST_F(HidapiBackend, AFailedWriteSaysWhyAndTheNextOneGoesThrough) {
    FakeHidDevice& adapter = fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer");
    // Only the first write fails.
    adapter.failingWrites = 1;
    start();
    HidDevice* device = checkOut();
    ASSERT_NE(device, nullptr);
    const std::uint8_t request[64] = {ReportNumber, CmdPollPresence, 0, 0, 4};
    int written = -1;
    EXPECT_FALSE(device->writeReport(request, 64, written));
    EXPECT_EQ(written, 0);
    // The error text is hidapi's own, and written is reset to 0.
    EXPECT_EQ(device->lastError(), "Broken pipe");
    EXPECT_TRUE(device->writeReport(request, 64, written));
    EXPECT_EQ(written, 64);
    controller->release(device);
}

TEST_F(HidapiBackend, ALateReportIsDroppedBeforeTheNextRequest) {
    FakeHidDevice& adapter = fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer");
    adapter.respond = healthyAdapter;
    // The answer to a request whose read gave up: it must not pass for the next one's.
    Bytes late(64, 0);
    late[0] = ReportNumber;
    late[ReplyStatus] = 1;
    late[ReplyData] = 0x77;
    adapter.inputs.push_back(late);
    start();
    ReportExchange exchange;
    exchange.setSleeper([](std::chrono::milliseconds) {});
    exchange.activeAdapter = checkOut();
    ASSERT_NE(exchange.activeAdapter, nullptr);
    std::uint8_t marker[MarkerLength] = {};
    // MarkerReady here means the queued report was dropped before the request was sent.
    ASSERT_TRUE(exchange.readServoMemory(CmdReadMarker, 0, marker, MarkerLength));
    EXPECT_EQ(marker[0], MarkerReady);
    controller->release(exchange.activeAdapter);
}

TEST_F(HidapiBackend, AnAdapterUnpluggedDuringAReadIsAnnouncedOnceAndClosedOnce) {
    fake.add("/dev/hidraw0", 0x046D, 0xC077, L"USB Optical Mouse");
    // The first read fails as unplugged and the node leaves the list.
    fake.add("/dev/hidraw1", Vendor, Product, L"Servo Programmer").unplugDuringRead = true;
    start();
    HidDevice* device = checkOut();
    ASSERT_NE(device, nullptr);
    std::uint8_t report[64] = {};
    int count = 0;
    EXPECT_FALSE(device->readReport(report, 64, count));
    EXPECT_EQ(device->lastError(), "No such device");

    // udev tells of the removal, twice over: one announcement.
    fake.uevent();
    // A second event about the same removal must not bring a second announcement.
    fake.uevent();
    QCoreApplication::processEvents();
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(unplugged[0], device);
    // Only the adapter leaves; the mouse is still listed.
    EXPECT_EQ(controller->devices().size(), 1u) << "the mouse stays";
    const std::uint8_t request[64] = {ReportNumber, CmdPollPresence};
    int written = 0;
    // After the unplug the device refuses I/O itself, with its own error text.
    EXPECT_FALSE(device->writeReport(request, 64, written)) << "no I/O after the unplug";
    EXPECT_EQ(device->lastError(), "device unplugged");
    // The handle stays open while checked out; release closes it exactly once.
    EXPECT_EQ(fake.closes, 0) << "checked out: open until released";
    controller->release(device);
    EXPECT_EQ(fake.closes, 1);
}

TEST_F(HidapiBackend, WithUdevOnlyAnEventMakesItLookAgain) {
    start();
    EXPECT_TRUE(arrived.empty());
    const int afterStart = fake.enumerations;

    // A busy operation asks at its safe points: nothing happened, nothing is enumerated.
    controller->takePendingNotices();
    EXPECT_EQ(fake.enumerations, afterStart);

    fake.add("/dev/hidraw4", Vendor, Product, L"Servo Programmer");
    fake.uevent();
    // A pending event is taken here without the event loop: one enumeration and the arrival.
    controller->takePendingNotices();
    EXPECT_EQ(arrivedPaths(), QStringList{"/dev/hidraw4"});
    EXPECT_EQ(fake.enumerations, afterStart + 1);
    // The event was taken: the event loop finds nothing more to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.enumerations, afterStart + 1);

    // A removal is announced through the event loop too, and brings no new arrival.
    fake.unplug("/dev/hidraw4");
    fake.uevent();
    QCoreApplication::processEvents();
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(arrived.size(), 1u);
}

TEST_F(HidapiBackend, WithoutUdevTheListIsComparedPeriodically) {
    // Without udev there are no events; only periodic comparisons of the list find changes.
    fake.udevPresent = false;
    start();
    EXPECT_TRUE(arrived.empty());
    const int afterStart = fake.enumerations;
    fake.add("/dev/hidraw4", Vendor, Product, L"Servo Programmer");
    // A safe point right after a comparison doesn't make another one.
    controller->takePendingNotices();
    EXPECT_EQ(fake.enumerations, afterStart);
    // qWaitFor runs the event loop for up to 3000 ms, so a comparison must come within that time.
    EXPECT_TRUE(QTest::qWaitFor([this] { return arrived.size() == 1; }, 3000))
        << "the periodic comparison found the adapter";
    fake.unplug("/dev/hidraw4");
    EXPECT_TRUE(QTest::qWaitFor([this] { return unplugged.size() == 1; }, 3000));
    EXPECT_EQ(arrived.size(), 1u);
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
        // The text is built from the path and the errno alone, without any device.
        const QString text = HidapiController::openFailureText(path, c.errorNumber);
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Adapter found at /dev/hidraw3 but it can't be opened: ")));
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        // An errno of 0 must still give a reason, never the system's text for 0.
        EXPECT_FALSE(text.contains(QStringLiteral("Success")));
    }
}

} // namespace
