// Several adapters: list shows them all, --adapter picks one by path or serial number, and
// without it a command refuses rather than guess.
#include "clirun.h"
#include "commands.h"
#include "manualcontroller.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Each test gets two scripted adapters plugged into one ManualController; every device carries one
// expected exchange, so `leftovers()` afterwards shows whether that device was spoken to.
class ServoctlAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // Two adapters; each answers the first check if it is the one taken.
        for (const auto& [path, serial] :
             {std::pair{"/dev/hidraw3", "A1"}, std::pair{"/dev/hidraw7", "B2"}}) {
            // Both devices get the same expected request and reply. Only their path and serial
            // number tell them apart.
            auto device = std::make_unique<ScriptedDevice>();
            device->setPath(path, serial);
            device->expect(report({ReportNumber, CmdReadMarker, 0, 0, 32}),
                           report({ReportNumber, 1, 0, 0, 0, 15}), 5);
            // The raw pointer is taken before the move hands the unique_ptr to the controller, so
            // the tests can still ask each device for its leftovers.
            devices.push_back(device.get());
            controller.plug(std::move(device));
        }
    }
    CliRun run(const QStringList& args) {
        CliInput in;
        in.controller = &controller;
        // The settings path names a file in a fresh temporary folder that the test never writes.
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        return runCli(args, in);
    }
    QTemporaryDir dir;
    ManualController controller;
    std::vector<ScriptedDevice*> devices;
};

// `list` prints one line per adapter, starting with its path, then its serial number, then a name
// beginning "Scripted".
TEST_F(ServoctlAdapters, ListShowsEveryAdapter) {
    const CliRun r = run({"list"});
    EXPECT_EQ(r.rc, ExitOk);
    ASSERT_EQ(r.out.size(), 2);
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("/dev/hidraw3  A1  Scripted")));
    EXPECT_TRUE(r.out[1].startsWith(QStringLiteral("/dev/hidraw7  B2  Scripted")));
}

TEST_F(ServoctlAdapters, WithoutAChoiceACommandRefusesAndListsThem) {
    // With two adapters and no `--adapter`, `info` fails. Its error gives the count and names the
    // adapters, checked here by the second path.
    const CliRun r = run({"--wait", "0", "info"});
    EXPECT_EQ(r.rc, ExitFailed);
    const QString err = r.err.join('\n');
    EXPECT_TRUE(err.contains(QStringLiteral("2 adapters are plugged in"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("/dev/hidraw7")));
}

TEST_F(ServoctlAdapters, AChoiceByPathTakesThatOne) {
    // Choosing by path takes the second device. That device's expectation is used up (0 left),
    // while the first keeps its one.
    const CliRun r = run({"--adapter", "/dev/hidraw7", "--wait", "0", "info"});
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter plug-in!")))
        << r.err.join('\n').toStdString();
    EXPECT_EQ(devices[0]->leftovers(), 1u) << "the other adapter was never asked anything";
    EXPECT_EQ(devices[1]->leftovers(), 0u);
}

TEST_F(ServoctlAdapters, AChoiceBySerialTakesThatOne) {
    // The serial number "A1" belongs to the first device, so the leftovers are the reverse of the
    // path case.
    const CliRun r = run({"--adapter", "A1", "--wait", "0", "info"});
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter plug-in!")));
    EXPECT_EQ(devices[0]->leftovers(), 0u);
    EXPECT_EQ(devices[1]->leftovers(), 1u);
}

TEST_F(ServoctlAdapters, AChoiceThatIsNotThereIsSaid) {
    // A path that matches no plugged adapter fails, and the message quotes the name it was given.
    const CliRun none = run({"--adapter", "/dev/hidraw9", "--wait", "0", "info"});
    EXPECT_EQ(none.rc, ExitFailed);
    EXPECT_TRUE(none.err.join('\n').contains(QStringLiteral("no adapter \"/dev/hidraw9\"")));
}

} // namespace
