// One program per adapter: the lock a device is opened with, and how the controller hands out
// a device another program holds.
#include "commands.h"
#include "devicelock.h"
#include "foreignlock.h"
#include "hidcontroller.h"
#include "manualcontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// A device with a path, as the hidapi backend's and the simulator's have.
ScriptedDevice* plug(ManualController& controller, const QString& path) {
    auto device = std::make_unique<ScriptedDevice>();
    device->setPath(path.toStdString());
    ScriptedDevice* d = device.get();
    controller.plug(std::move(device));
    return d;
}

TEST(DeviceLock, EachDevicePathHasALockFileOfItsOwnInTheRuntimeFolder) {
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "the test main gives every test program a folder of its own";
    const struct {
        const char* path;
        const char* file;
    } cases[] = {
        {"/dev/hidraw3", "servoprog-hidraw3.lock"},
        {"simulator", "servoprog-simulator.lock"},
        {"simulator:2", "servoprog-simulator%3A2.lock"},
        // A path that looks like an encoded one must not share its file.
        {"simulator%3A2", "servoprog-simulator%253A2.lock"},
        {"/dev/bus/usb/001", "servoprog-bus%2Fusb%2F001.lock"},
        {"../../etc/passwd", "servoprog-..%2F..%2Fetc%2Fpasswd.lock"},
    };
    for (const auto& c : cases) {
        const QString file = DeviceLock::lockFilePath(QString::fromUtf8(c.path));
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dir).absoluteFilePath()) << c.path;
        EXPECT_EQ(QFileInfo(file).fileName(), QString::fromUtf8(c.file)) << c.path;
    }
    // Too long for a file name: a hash, still one per path.
    const QString longA = QStringLiteral("\\\\?\\hid#") + QString(300, QLatin1Char('a'));
    const QString longB = QStringLiteral("\\\\?\\hid#") + QString(300, QLatin1Char('b'));
    EXPECT_LT(QFileInfo(DeviceLock::lockFilePath(longA)).fileName().size(), 255);
    EXPECT_NE(DeviceLock::lockFilePath(longA), DeviceLock::lockFilePath(longB));
}

TEST(DeviceLock, AnotherProgramsLockTurnsThisOneAwayNamingItUntilItEnds) {
    const QString path = QStringLiteral("/dev/hidraw41");
    ForeignLockHolder other(path);
    ASSERT_TRUE(other.locked());

    std::optional<LockHolder> holder;
    QString error;
    EXPECT_EQ(DeviceLock::acquire(path, &holder, &error), nullptr);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, other.pid());
    EXPECT_EQ(holder->program, ownProgramName()) << "a forked child keeps its parent's name";
    EXPECT_EQ(DeviceLock::inUseText(*holder),
              QStringLiteral("in use by another program (pid %1, %2)")
                  .arg(other.pid())
                  .arg(ownProgramName()));
    const std::optional<LockHolder> seen = DeviceLock::holderElsewhere(path);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, other.pid());

    // A program that dies holding the lock leaves no lock behind.
    other.kill();
    EXPECT_FALSE(DeviceLock::holderElsewhere(path));
    const std::unique_ptr<DeviceLock> lock = DeviceLock::acquire(path, &holder, &error);
    ASSERT_NE(lock, nullptr) << error.toStdString();
    EXPECT_FALSE(holder);
    // Held here is not held elsewhere: list and doctor name other programs only.
    EXPECT_FALSE(DeviceLock::holderElsewhere(path));
    EXPECT_TRUE(DeviceLock::heldHere(path));
}

TEST(DeviceLock, ThisProcessSharesItsLockAndLetsGoWithTheLastTaker) {
    const QString path = QStringLiteral("simulator:7");
    std::optional<LockHolder> holder;
    QString error;
    std::unique_ptr<DeviceLock> first = DeviceLock::acquire(path, &holder, &error);
    std::unique_ptr<DeviceLock> second = DeviceLock::acquire(path, &holder, &error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr) << "the window's session and a run's session share one process";
    first.reset();
    EXPECT_TRUE(DeviceLock::heldHere(path));
    second.reset();
    EXPECT_FALSE(DeviceLock::heldHere(path));
    // Let go for real: another process can take it now.
    ForeignLockHolder other(path);
    EXPECT_TRUE(other.locked());
}

TEST(DeviceLock, ALinkAtTheLockFilesNameIsNeitherFollowedNorEmptied) {
    // In a folder others can write to, a planted link would otherwise have the lock's pid
    // written over whatever file it points at.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("precious"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString path = QStringLiteral("/dev/hidraw42");
    ASSERT_TRUE(QFile::link(victim, DeviceLock::lockFilePath(path)));

    std::optional<LockHolder> holder;
    QString error;
    EXPECT_EQ(DeviceLock::acquire(path, &holder, &error), nullptr);
    EXPECT_FALSE(holder);
    EXPECT_TRUE(error.contains(DeviceLock::lockFilePath(path))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    QFile::remove(DeviceLock::lockFilePath(path));
}

TEST(DeviceLockedCheckOut, ADeviceAnotherProgramHoldsIsSkippedQuietlyWithItsHolder) {
    ManualController controller;
    QStringList problems;
    QObject::connect(&controller, &HidController::deviceProblem,
                     [&problems](const QString& text) { problems << text; });
    ScriptedDevice* held = plug(controller, QStringLiteral("/dev/hidraw43"));
    ScriptedDevice* free = plug(controller, QStringLiteral("/dev/hidraw44"));
    ForeignLockHolder other(QString::fromStdString(held->path()));
    ASSERT_TRUE(other.locked());

    HidDevice* device = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_EQ(device, free) << "the next adapter is taken";
    EXPECT_EQ(controller.opens, 1) << "the held node is never opened: its replies would mix";
    ASSERT_TRUE(controller.refusedBy(held));
    EXPECT_EQ(controller.refusedBy(held)->pid, other.pid());
    EXPECT_TRUE(problems.isEmpty()) << "the caller tells it, in its own words";
    EXPECT_TRUE(DeviceLock::heldHere(QString::fromStdString(free->path())));

    // Released, the lock goes with the handle.
    controller.release(device);
    EXPECT_FALSE(DeviceLock::heldHere(QString::fromStdString(free->path())));

    // The other program gone, the device is handed out and its refusal forgotten.
    other.kill();
    device = controller.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_EQ(device, held);
    EXPECT_FALSE(controller.refusedBy(held));
    EXPECT_TRUE(DeviceLock::heldHere(QString::fromStdString(held->path())));
    controller.release(device);
}

TEST(DeviceLockedCheckOut, ALockThatCantBeHadAtAllCostsNoAdapterAndIsToldOnce) {
    // Something that isn't a file where the lock file goes: no lock, but the adapter is used.
    const QString path = QStringLiteral("/dev/hidraw45");
    ASSERT_TRUE(QDir().mkpath(DeviceLock::lockFilePath(path)));
    ManualController controller;
    QStringList problems;
    QObject::connect(&controller, &HidController::deviceProblem,
                     [&problems](const QString& text) { problems << text; });
    ScriptedDevice* plugged = plug(controller, path);
    for (int i = 0; i < 2; ++i) {
        HidDevice* device = controller.checkOutById(AdapterVendorId, AdapterProductId);
        EXPECT_EQ(device, plugged);
        controller.release(device);
    }
    QDir().rmdir(DeviceLock::lockFilePath(path));
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(problems[0].startsWith(
        QStringLiteral("Adapter at /dev/hidraw45: other programs can't be kept off it (")))
        << problems[0].toStdString();
}

} // namespace
