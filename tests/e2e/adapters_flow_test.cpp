// More than one HID device: a second matching adapter, unrelated devices, a check-out that
// fails. Scripted devices give the exact exchanges each device must see.
#include "flowfixture.h"

using namespace servoprog;
using namespace servoprog::testing;

namespace {

const QString Version = QStringLiteral("V0.1");
const QString AdapterIn = QStringLiteral("Adapter plug-in!");
const QString AdapterOut = QStringLiteral("Adapter remove!");
const QString ServoIn = QStringLiteral("Servo plug-in!");

const Report MarkerRead = readRequest(CmdReadMarker, 0, 32);
const Report Poll = readRequest(CmdPollPresence, 0, 4);

// Answers MarkerRead with the marker in the sixth byte; in these tests 15 passes the check and 7
// does not, as the two SecondAdapter cases show.
Report markerReply(int marker) {
    return report({ReportNumber, 1, 0, 0, 0, marker});
}

// A window over a ManualController, so devices come and go only when a test calls plug or unplug,
// each device with its own script.
struct ManualWindow : WindowSeams {
    ManualWindow() {
        form = std::make_unique<MainWindow>(&session);
        attach(*form);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Plugs a scripted adapter that answers the first marker read with `marker`.
    ScriptedDevice* plugAdapter(const QString& product, int marker = 15) {
        auto device = std::make_unique<ScriptedDevice>(AdapterVendorId, AdapterProductId,
                                                       product.toStdString());
        ScriptedDevice* d = device.get();
        // Only the first marker read is scripted here; any later exchange must be added by the
        // test, or it is recorded as a mismatch.
        d->expect(MarkerRead, markerReply(marker));
        controller.plug(std::move(device));
        return d;
    }

    /// Scripts one poll that finds a kind-3 servo and the identity read that follows it.
    static void scriptServoPlugIn(ScriptedDevice* d) {
        const ServoParams block = Scenario::defaultBlock("SERVO***", 2021, 5, 3);
        d->expect(Poll, report({ReportNumber, 1, 0, 0, 0, 3, 1, 15, 3}));
        // The identity read fetches the block in two chunks, 59 bytes from offset 0, then 36 bytes
        // from offset 59.
        d->expect(readRequest(CmdReadBlock, 0, 59), chunkReply(block, 0, 59));
        d->expect(readRequest(CmdReadBlock, 59, 36), chunkReply(block, 59, 36));
    }

    // Declared first so it is destroyed last: session holds a pointer to it, and form holds a
    // pointer to session.
    ManualController controller;
    ServoSession session{&controller, ToolSettings{}};
    std::unique_ptr<MainWindow> form;
};

// Both checks are needed: mismatches catch wrong requests, and leftovers catch scripted steps that
// were never asked for.
void expectScriptPlayed(const ScriptedDevice* d) {
    EXPECT_EQ(d->mismatches(), std::vector<std::string>{});
    EXPECT_EQ(d->leftovers(), 0u);
}

// recheckMarker answers the first adapter's second marker read; both line lists count from just
// after the four start lines.
struct SecondAdapterCase {
    const char* name;
    int recheckMarker;
    QStringList linesOnArrival;
    QStringList linesOnRemoval;
};

void PrintTo(const SecondAdapterCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondAdapter : public ::testing::TestWithParam<SecondAdapterCase> {};

// A second matching device is never checked out; the adapter in use is checked again instead,
// and either way the next poll reports the servo in it as newly plugged in.
TEST_P(SecondAdapter, RechecksTheAdapterInUse) {
    const SecondAdapterCase& c = GetParam();
    ManualWindow w;
    ScriptedDevice* first = w.plugAdapter(QStringLiteral("First"));
    ManualWindow::scriptServoPlugIn(first);
    poll(*w.form);
    const QStringList start = {Version, QStringLiteral("Info:First"), AdapterIn, ServoIn};
    ASSERT_EQ(logLines(*w.form), start);

    // The second device's arrival is expected to send this marker read to the adapter in use, not
    // to the new device.
    first->expect(MarkerRead, markerReply(c.recheckMarker));
    auto second = std::make_unique<ScriptedDevice>(AdapterVendorId, AdapterProductId, "Second");
    ScriptedDevice* other = second.get();
    w.controller.plug(std::move(second));
    EXPECT_EQ(logLines(*w.form).mid(start.size()), c.linesOnArrival);
    EXPECT_EQ(exchange(*w.form).activeAdapter, first);
    EXPECT_FALSE(other->isCheckedOut());
    EXPECT_TRUE(other->written().empty());
    EXPECT_TRUE(state(*w.form).adapterReady) << "the poll goes on";
    EXPECT_TRUE(pollTimer(*w.form).isActive());
    EXPECT_TRUE(w.form->connectedIndicator->isVisible());

    ManualWindow::scriptServoPlugIn(first);
    poll(*w.form);
    // With recheckFails, linesOnArrival is empty, so ServoIn is the only line after the start
    // lines.
    EXPECT_EQ(logLines(*w.form).mid(start.size()), c.linesOnArrival + QStringList{ServoIn});
    expectScriptPlayed(first);

    // Unplugging the adapter in use logs AdapterOut only if the recheck announced that adapter
    // again.
    w.controller.unplug(first);
    EXPECT_EQ(logLines(*w.form).mid(start.size()),
              c.linesOnArrival + QStringList{ServoIn} + c.linesOnRemoval);
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
    EXPECT_EQ(exchange(*w.form).activeAdapter, nullptr);
    EXPECT_FALSE(other->isCheckedOut()) << "removal doesn't take the other one either";
}

// Each case's name becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Adapters, SecondAdapter,
    ::testing::Values(SecondAdapterCase{"recheckPasses",
                                        15,
                                        {QStringLiteral("Info:First"), AdapterIn},
                                        {AdapterOut}},
                      // Only adapterAnnounced is cleared, so its removal goes unannounced too.
                      SecondAdapterCase{"recheckFails", 7, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Adapters, OtherHidDevicesComeAndGoUnnoticed) {
    ManualWindow w;
    ScriptedDevice* adapter = w.plugAdapter(QStringLiteral("First"));
    const QStringList lines = logLines(*w.form);
    ASSERT_EQ(lines, QStringList({Version, QStringLiteral("Info:First"), AdapterIn}));

    std::vector<ScriptedDevice*> others;
    // Each pair differs from the ScriptedDevice default of 0x0471/0x13AA in vendor, in product, or
    // in both.
    for (auto [vendor, product] :
         {std::pair<int, int>{0x046D, 0xC077}, {0x0471, 0x13AB}, {0x0472, 0x13AA}}) {
        auto device = std::make_unique<ScriptedDevice>(
            static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product), "Other");
        others.push_back(device.get());
        w.controller.plug(std::move(device));
    }
    for (const ScriptedDevice* d : others) {
        EXPECT_TRUE(d->written().empty());
        EXPECT_FALSE(d->isCheckedOut());
    }
    // Devices nobody checked out are gone with their removal.
    for (ScriptedDevice* d : others)
        w.controller.unplug(d);

    // The log is the same as before the three arrivals and removals.
    EXPECT_EQ(logLines(*w.form), lines);
    EXPECT_EQ(exchange(*w.form).activeAdapter, adapter);
    EXPECT_TRUE(state(*w.form).adapterReady);
    EXPECT_TRUE(pollTimer(*w.form).isActive());
    EXPECT_TRUE(w.form->connectedIndicator->isVisible());
    expectScriptPlayed(adapter);
}

TEST(Adapters, FailedCheckOutAfterAnAnnouncedAdapterSaysRemoveAgain) {
    ManualWindow w;
    ScriptedDevice* first = w.plugAdapter(QStringLiteral("First"));
    // Its marker read is answered, so it is announced before it leaves; that gives four lines.
    w.controller.unplug(first);
    ASSERT_EQ(logLines(*w.form),
              QStringList({Version, QStringLiteral("Info:First"), AdapterIn, AdapterOut}));

    w.controller.openError = QStringLiteral("Adapter found but it can't be opened: busy");
    // A default ScriptedDevice. With openError set, its check-out is expected to fail, logging
    // that text and then AdapterOut.
    w.controller.plug(std::make_unique<ScriptedDevice>());
    // mid(4) skips the version line and the three lines of the first adapter's visit.
    EXPECT_EQ(logLines(*w.form).mid(4), QStringList({w.controller.openError, AdapterOut}));
    EXPECT_EQ(exchange(*w.form).activeAdapter, nullptr);
    EXPECT_FALSE(state(*w.form).adapterCheckedOut);
    EXPECT_FALSE(pollTimer(*w.form).isActive());
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
}

} // namespace
