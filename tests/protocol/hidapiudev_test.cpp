// Hot-plug as a real system delivers it: a umockdev testbed adds and removes hidraw nodes, the
// real libudev monitor reports them and the real hidapi lists them. umockdev works through its
// preload library, which ctest puts in LD_PRELOAD; elsewhere these tests say why they can't run.

// glib has a struct member named "signals", which Qt defines as a keyword: glib comes first.
#ifdef SERVOPROG_HAVE_UMOCKDEV
#include <umockdev.h>
#endif

#include "commands.h"
#include "hidapicontroller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace servoprog;

namespace {

struct UdevHotplug : ::testing::Test {
    std::unique_ptr<HidapiController> controller;
    std::vector<HidDevice*> arrived;
    std::vector<HidDevice*> unplugged;

#ifdef SERVOPROG_HAVE_UMOCKDEV
    UMockdevTestbed* testbed = nullptr;

    void SetUp() override {
        if (!qgetenv("LD_PRELOAD").contains("libumockdev-preload"))
            GTEST_SKIP() << "umockdev's preload library is not loaded: run these through ctest, "
                            "or with LD_PRELOAD naming libumockdev-preload.so.0 (after the "
                            "sanitizer runtime in a sanitizer build)";
        testbed = umockdev_testbed_new();
        // The testbed's /sys is what this process sees only when the preload library works.
        gchar* probe = umockdev_testbed_add_device(testbed, "usb", "probe", nullptr, "idVendor",
                                                   "0000", nullptr, nullptr);
        const bool seen = probe && QFileInfo::exists(QString::fromUtf8(probe));
        if (probe)
            umockdev_testbed_remove_device(testbed, probe);
        g_free(probe);
        if (!seen)
            GTEST_SKIP() << "umockdev's testbed is not in effect in this process (its preload "
                            "library did not take over /sys)";
    }

    void TearDown() override {
        controller.reset();
        if (testbed)
            g_object_unref(testbed);
    }

    /// A USB device with one HID interface and its hidraw node, announced; its USB path.
    QString plug(const char* usbName, int hidrawNumber, const char* vendor, const char* product,
                 const char* productString, const char* serial) {
        gchar* usb = umockdev_testbed_add_device(
            testbed, "usb", usbName, nullptr, "idVendor", vendor, "idProduct", product,
            "manufacturer", "Maker", "product", productString, "serial", serial, "bcdDevice",
            "0100", nullptr, "DEVTYPE", "usb_device", nullptr);
        const QByteArray interfaceName = QByteArray(usbName).split('/').last() + ":1.0";
        gchar* usbInterface = umockdev_testbed_add_device(testbed, "usb", interfaceName.constData(),
                                                          usb, "bInterfaceNumber", "00", nullptr,
                                                          "DEVTYPE", "usb_interface", nullptr);
        const QByteArray hidId = QByteArray("0003:0000") + QByteArray(vendor).toUpper() + ":0000" +
                                 QByteArray(product).toUpper();
        const QByteArray hidName = QByteArray("0003:") + QByteArray(vendor).toUpper() + ":" +
                                   QByteArray(product).toUpper() + ".000" +
                                   QByteArray::number(hidrawNumber + 1);
        gchar* hid = umockdev_testbed_add_device(testbed, "hid", hidName.constData(), usbInterface,
                                                 nullptr, "HID_ID", hidId.constData(), "HID_NAME",
                                                 productString, "HID_UNIQ", serial, nullptr);
        const QByteArray node = "hidraw" + QByteArray::number(hidrawNumber);
        const QByteArray devName = "/dev/" + node;
        const QByteArray major = "247:" + QByteArray::number(hidrawNumber);
        gchar* hidraw = umockdev_testbed_add_device(testbed, "hidraw", node.constData(), hid, "dev",
                                                    major.constData(), nullptr, "DEVNAME",
                                                    devName.constData(), nullptr);
        umockdev_testbed_uevent(testbed, hidraw, "add");
        const QString usbPath = QString::fromUtf8(usb);
        m_hidraw[usbPath] = QString::fromUtf8(hidraw);
        for (gchar* p : {usb, usbInterface, hid, hidraw})
            g_free(p);
        return usbPath;
    }

    /// The node's removal as the kernel reports it: the event, then the device is gone.
    void pull(const QString& usbPath) {
        const QByteArray hidraw = m_hidraw.take(usbPath).toUtf8();
        umockdev_testbed_uevent(testbed, hidraw.constData(), "remove");
        umockdev_testbed_remove_device(testbed, usbPath.toUtf8().constData());
    }

    void uevent(const QString& usbPath, const char* action) {
        umockdev_testbed_uevent(testbed, m_hidraw.value(usbPath).toUtf8().constData(), action);
    }

    /// The hidraw node's sys path of each plugged USB device.
    QHash<QString, QString> m_hidraw;
#else
    void SetUp() override {
        GTEST_SKIP() << "umockdev is not installed (Debian packages umockdev and "
                        "libumockdev-dev): hot-plug through libudev can't be tested here";
    }
#endif

    void start() {
        controller = std::make_unique<HidapiController>();
        QObject::connect(controller.get(), &HidController::arrival,
                         [this](HidDevice* d) { arrived.push_back(d); });
        QObject::connect(controller.get(), &HidController::deviceUnplug,
                         [this](HidDevice* d) { unplugged.push_back(d); });
        controller->start();
        QCoreApplication::processEvents();
    }
};

#ifdef SERVOPROG_HAVE_UMOCKDEV

TEST_F(UdevHotplug, TheAdapterArrivesAndLeavesOnceEachWhateverElseHappens) {
    start();
    ASSERT_TRUE(arrived.empty());

    // Not a hidraw node: the monitor doesn't even pass it on.
    gchar* input = umockdev_testbed_add_device(testbed, "input", "input7", nullptr, nullptr, "NAME",
                                               "keyboard", nullptr);
    umockdev_testbed_uevent(testbed, input, "add");
    g_free(input);

    const QString adapter = plug("usb1/1-1", 0, "0471", "13aa", "Servo Programmer", "A1");
    // udev may tell more than once about a node; it is still one adapter.
    uevent(adapter, "change");
    // Another HID device after it: once it has arrived, every event before it has been taken.
    const QString mouse = plug("usb1/1-2", 1, "046d", "c077", "USB Optical Mouse", "M1");
    ASSERT_TRUE(QTest::qWaitFor([this] { return arrived.size() >= 2; }, 5000));
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0]->path(), "/dev/hidraw0");
    EXPECT_EQ(arrived[0]->vendorId(), AdapterVendorId);
    EXPECT_EQ(arrived[0]->productId(), AdapterProductId);
    EXPECT_EQ(arrived[0]->productName(), "Servo Programmer");
    EXPECT_EQ(arrived[0]->serialNumber(), "A1");
    EXPECT_EQ(arrived[1]->vendorId(), 0x046D);
    HidDevice* const adapterDevice = arrived[0];
    HidDevice* const mouseDevice = arrived[1];

    pull(adapter);
    pull(mouse);
    ASSERT_TRUE(QTest::qWaitFor([this] { return unplugged.size() >= 2; }, 5000));
    EXPECT_EQ(unplugged, (std::vector<HidDevice*>{adapterDevice, mouseDevice}));
    EXPECT_EQ(arrived.size(), 2u);
}

// An update keeps its thread busy and asks at each safe point; the monitor's news must be there
// without the event loop.
TEST_F(UdevHotplug, ASafePointHearsOfArrivalsAndRemovalsWithoutTheEventLoop) {
    start();
    const QString adapter = plug("usb1/1-1", 0, "0471", "13aa", "Servo Programmer", "A1");
    controller->takePendingNotices();
    ASSERT_EQ(arrived.size(), 1u);
    pull(adapter);
    controller->takePendingNotices();
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(unplugged[0], arrived[0]);
    // Taken: the event loop has nothing left to announce.
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.size(), 1u);
    EXPECT_EQ(unplugged.size(), 1u);
}

#else

TEST_F(UdevHotplug, TheAdapterArrivesAndLeavesOnceEachWhateverElseHappens) {}

#endif

} // namespace
