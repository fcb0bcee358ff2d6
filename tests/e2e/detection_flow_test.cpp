// Adapter and servo detection as the user sees it and as the adapter receives it: arrival,
// the first memory check, the presence poll's edges, kinds and faults.
#include "flowfixture.h"
#include "namedwidget.h"

#include <QLabel>

using namespace servoprog;
using namespace servoprog::testing;
using namespace std::chrono_literals;

namespace {

const QString Version = QStringLiteral("V0.1");
const QString Info = QStringLiteral("Info:Servo Programmer");
const QString AdapterIn = QStringLiteral("Adapter plug-in!");
const QString AdapterOut = QStringLiteral("Adapter remove!");
const QString ServoIn = QStringLiteral("Servo plug-in!");
const QString ServoOut = QStringLiteral("Servo remove!");

const Report MarkerRead = readRequest(CmdReadMarker, 0, 32);
const Report Poll = readRequest(CmdPollPresence, 0, 4);
// Together the two chunks cover 95 bytes: 59 bytes from offset 0, then 36 bytes from offset 59.
const Report BlockHead = readRequest(CmdReadBlock, 0, 59);
const Report BlockTail = readRequest(CmdReadBlock, 59, 36);

// The adapter still comes up, marker and all, but every poll finds it empty.
Scenario withoutServo() {
    Scenario s;
    s.servoPresent = false;
    return s;
}

/// The six identity labels, main page first.
QStringList identityLabels(const MainWindow& form) {
    return {form.mainNameLabel->text(),     form.mainMadeLabel->text(),
            form.mainFirmwareLabel->text(), form.secondNameLabel->text(),
            form.secondMadeLabel->text(),   form.secondFirmwareLabel->text()};
}

// With no identity, each label shows only its prefix, and both pages show the same three.
const QStringList BareLabels = {QStringLiteral("Servo Name: "),  QStringLiteral("Manufacture: "),
                                QStringLiteral("Firmware: "),    QStringLiteral("Servo Name: "),
                                QStringLiteral("Manufacture: "), QStringLiteral("Firmware: ")};

TEST(Detection, AdapterPresentAtStartIsAnnouncedOnceTheEventLoopRuns) {
    SimWindow w(withoutServo(), false);
    w.sim.start();
    EXPECT_EQ(logLines(*w.form), QStringList{Version}) << "arrival waits for the event loop";
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
    EXPECT_TRUE(w.sent().empty());

    // pump() runs the queued arrival: the marker read, the announcement and the start of polling.
    w.pump();
    EXPECT_EQ(logLines(*w.form), QStringList({Version, Info, AdapterIn}));
    EXPECT_TRUE(w.form->connectedIndicator->isVisible());
    EXPECT_FALSE(w.form->disconnectedIndicator->isVisible());
    // The connected indicator sits at (16, 447), the same spot the disconnected one is later
    // checked at.
    EXPECT_EQ(w.form->connectedIndicator->pos(), QPoint(16, 447));
    EXPECT_TRUE(pollTimer(*w.form).isActive()) << "polling starts";
    EXPECT_TRUE(state(*w.form).adapterReady);
    // Marker 15 is already ready, so the marker read is the only request; compare the "fresh" case
    // in MarkerCheck.
    EXPECT_EQ(w.sent(), std::vector<Report>{MarkerRead}) << "a ready marker needs no 144";
    // One request so far, so one 25 ms pause.
    EXPECT_EQ(w.pauses, std::vector<std::chrono::milliseconds>{25ms});

    // An empty adapter answers the poll with kind 0: nothing to announce.
    w.clearWire();
    w.tick();
    EXPECT_EQ(logLines(*w.form), QStringList({Version, Info, AdapterIn}));
    EXPECT_EQ(w.sent(), std::vector<Report>{Poll});
    // Kind 0 in the poll reply sets KindNone and page 1 without logging a line.
    EXPECT_EQ(state(*w.form).servoKind, KindNone);
    EXPECT_EQ(w.page(), 1);
    EXPECT_FALSE(state(*w.form).pollBusy);
}

TEST(Detection, ServoAlreadyInTheAdapterIsAnnouncedByTheFirstPoll) {
    SimWindow w;
    // Disabled first, so the check below shows that the plug-in enables it.
    w.form->defaultButton->setEnabled(false);
    w.clearWire();
    w.pauses.clear();

    w.tick();
    EXPECT_EQ(logLines(*w.form), QStringList({Version, Info, AdapterIn, ServoIn}));
    // The name "SERVO***" shows with each '*' as a space, padded to eight characters. The date has
    // no leading zeros, and the second page stays bare for a kind-3 servo.
    EXPECT_EQ(identityLabels(*w.form),
              QStringList({QStringLiteral("Servo Name: SERVO   "),
                           QStringLiteral("Manufacture: 2021/5/3"),
                           QStringLiteral("Firmware: V010F03"), QStringLiteral("Servo Name: "),
                           QStringLiteral("Manufacture: "), QStringLiteral("Firmware: ")}));
    EXPECT_EQ(state(*w.form).servoName, "SERVO   ");
    EXPECT_EQ(state(*w.form).servoKind, KindMain);
    EXPECT_EQ(w.page(), 1);
    EXPECT_TRUE(w.form->defaultButton->isEnabled()) << "made 2021/5";

    // The servo's block reached the editor (design values differ from all of these).
    EXPECT_EQ(w.editor().angleBar->value(), 180);
    EXPECT_EQ(w.editor().dampingBar->value(), 200);
    EXPECT_EQ(w.editor().pwmBar->value(), 255);
    EXPECT_EQ(w.editor().sensitivityBar->value(), 3);
    EXPECT_EQ(w.editor().lostSignalBox->currentIndex(), 1);
    EXPECT_TRUE(w.editor().overloadBox->isChecked());

    // The plug-in edge adds the two identity chunks after the poll: three requests, matching the
    // three pauses.
    EXPECT_EQ(w.sent(), std::vector<Report>({Poll, BlockHead, BlockTail}));
    EXPECT_EQ(w.pauses, std::vector<std::chrono::milliseconds>({25ms, 25ms, 25ms}))
        << "the edge pauses before the identity read's two chunks";
    EXPECT_EQ(paramBuffer(*w.form), ServoParams{}) << "the poll decodes a block of its own";

    // The same servo again: page set again, nothing logged, no identity read.
    w.clearWire();
    namedChild<QStackedWidget>(*w.form, "cxpgcntrl1")
        ->setCurrentWidget(namedChild<QWidget>(*w.form, "cxtbsht2"));
    w.tick();
    // Still four lines: version, Info, AdapterIn and ServoIn.
    EXPECT_EQ(w.lineCount(), 4);
    EXPECT_EQ(w.sent(), std::vector<Report>{Poll});
    EXPECT_EQ(w.page(), 1);
}

TEST(Detection, AdapterArrivingLaterLeavingAndComingBack) {
    Scenario s;
    s.adapterPresent = false;
    SimWindow w(s);
    EXPECT_EQ(logLines(*w.form), QStringList{Version});
    // With no adapter the poll timer is idle, and a manual tick sends nothing.
    EXPECT_FALSE(pollTimer(*w.form).isActive());
    w.tick();
    EXPECT_TRUE(w.sent().empty()) << "no adapter, no poll";

    w.sim.plugAdapter();
    w.pump();
    EXPECT_EQ(logLines(*w.form), QStringList({Version, Info, AdapterIn}));
    EXPECT_TRUE(w.form->connectedIndicator->isVisible());
    EXPECT_TRUE(pollTimer(*w.form).isActive());
    w.tick();
    // linesAfter(3) skips the version, Info and AdapterIn lines, leaving only the servo's line.
    EXPECT_EQ(w.linesAfter(3), QStringList{ServoIn});

    w.sim.unplugAdapter();
    w.pump();
    EXPECT_EQ(w.linesAfter(4), QStringList{AdapterOut});
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
    EXPECT_FALSE(w.form->connectedIndicator->isVisible());
    // This is the spot the connected indicator held, so the two indicators swap in one place.
    EXPECT_EQ(w.form->disconnectedIndicator->pos(), QPoint(16, 447));
    EXPECT_FALSE(pollTimer(*w.form).isActive());
    EXPECT_EQ(identityLabels(*w.form), BareLabels);
    // Removal clears the active adapter and both adapter flags.
    EXPECT_EQ(exchange(*w.form).activeAdapter, nullptr);
    EXPECT_FALSE(state(*w.form).adapterReady);
    EXPECT_FALSE(state(*w.form).adapterCheckedOut);
    // Kind, name and page stay as they were.
    EXPECT_EQ(state(*w.form).servoKind, KindMain);
    EXPECT_EQ(state(*w.form).servoName, "SERVO   ");

    // A tick that was already queued finds no adapter and touches nothing.
    w.clearWire();
    // pollBusy is forced on to show that a tick with no adapter clears it without sending
    // anything.
    state(*w.form).pollBusy = true;
    w.tick();
    EXPECT_FALSE(state(*w.form).pollBusy);
    EXPECT_TRUE(w.sent().empty());
    // Five lines: the three from arrival, ServoIn and AdapterOut.
    EXPECT_EQ(w.lineCount(), 5);

    // Back again: announced afresh, and the servo in it counts as newly plugged in.
    w.sim.plugAdapter();
    w.pump();
    w.tick();
    // Info and AdapterIn are logged again because the removal cleared the announcement.
    EXPECT_EQ(w.linesAfter(5), QStringList({Info, AdapterIn, ServoIn}));
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: SERVO   "));
}

// One marker value and its faults, with what the window should then show and send. wire lists the
// requests in order, and markerAfter is the marker left in the simulated adapter.
struct MarkerCase {
    const char* name;
    std::uint8_t marker;
    std::vector<ScenarioFault> faults;
    QStringList lines; // after the version line
    std::vector<Report> wire;
    bool ready;
    std::uint8_t markerAfter;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

// The first 144 carries the marker in the address field and the 32 bytes just read.
const Report MarkerWrite = report({ReportNumber, CmdWriteMarker, 0x0F, 0x00, 32});

class MarkerCheck : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerCheck, DecidesWhetherTheAdapterIsAnnounced) {
    const MarkerCase& c = GetParam();
    Scenario s = withoutServo();
    s.marker = c.marker;
    s.faults = c.faults;
    SimWindow w(s);

    EXPECT_EQ(w.linesAfter(1), c.lines);
    EXPECT_EQ(w.sent(), c.wire);
    EXPECT_EQ(w.sim.adapter().marker(), c.markerAfter);
    EXPECT_EQ(state(*w.form).adapterReady, c.ready);
    // adapterAnnounced equals adapterReady in every case, so a failed check announces nothing.
    EXPECT_EQ(state(*w.form).adapterAnnounced, c.ready);
    EXPECT_TRUE(state(*w.form).adapterCheckedOut) << "a failed check keeps the adapter";
    EXPECT_EQ(w.form->connectedIndicator->isVisible(), c.ready);
    EXPECT_EQ(w.form->disconnectedIndicator->isVisible(), !c.ready);
    EXPECT_EQ(pollTimer(*w.form).isActive(), c.ready);

    // A silent adapter stays idle; removing it says nothing since it was never announced.
    w.clearWire();
    w.tick();
    // A ready adapter sends the poll; after a failed check the timer is off, so the tick sends
    // nothing.
    EXPECT_EQ(w.sent().empty(), !c.ready);
    const qsizetype before = w.lineCount();
    w.sim.unplugAdapter();
    w.pump();
    EXPECT_EQ(w.linesAfter(before), c.ready ? QStringList{AdapterOut} : QStringList{});
}

// In each fault, the number picks which request of that command is hit; in "fresh, read back
// fails", 2 is the marker read after the write. A fresh marker 0 is written, read back as 15 and
// announced with an extra line. A foreign 7 is left alone and never announced.
INSTANTIATE_TEST_SUITE_P(
    Detection, MarkerCheck,
    ::testing::Values(MarkerCase{"ready", 15, {}, {Info, AdapterIn}, {MarkerRead}, true, 15},
                      MarkerCase{"fresh",
                                 0,
                                 {},
                                 {QStringLiteral("Initial read parameter!"), Info, AdapterIn},
                                 {MarkerRead, MarkerWrite, MarkerRead},
                                 true,
                                 15},
                      MarkerCase{"foreign", 7, {}, {}, {MarkerRead}, false, 7},
                      MarkerCase{"ready marker, read fails",
                                 15,
                                 {{CmdReadMarker, 1, FaultEffect::NoReply}},
                                 {},
                                 {MarkerRead},
                                 false,
                                 15},
                      MarkerCase{"ready marker, error byte",
                                 15,
                                 {{CmdReadMarker, 1, FaultEffect::ErrorByte}},
                                 {},
                                 {MarkerRead},
                                 false,
                                 15},
                      MarkerCase{"fresh, 144 refused",
                                 0,
                                 {{CmdWriteMarker, 1, FaultEffect::Status0}},
                                 {},
                                 {MarkerRead, MarkerWrite},
                                 false,
                                 0},
                      MarkerCase{"fresh, read back fails",
                                 0,
                                 {{CmdReadMarker, 2, FaultEffect::Status0}},
                                 {},
                                 {MarkerRead, MarkerWrite, MarkerRead},
                                 false,
                                 15}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "ready marker, read fails"
        // becomes ready_marker__read_fails.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(Detection, ServoInsertedRemovedAndReinserted) {
    SimWindow w(withoutServo());
    w.tick();
    EXPECT_EQ(w.lineCount(), 3) << "an empty adapter announces no servo";

    w.sim.insertServo();
    // Two ticks after the insertion still yield a single ServoIn line.
    w.tick();
    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList{ServoIn});
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: SERVO   "));

    w.sim.removeServo();
    w.clearWire();
    w.tick();
    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList({ServoIn, ServoOut}));
    // The removal edge sends only polls, with no block read.
    EXPECT_EQ(w.commands(), std::vector<int>({CmdPollPresence, CmdPollPresence}));
    EXPECT_FALSE(state(*w.form).servoPresent);
    EXPECT_EQ(state(*w.form).servoKind, KindNone);
    EXPECT_EQ(w.page(), 1);
    // Removal alone leaves the old identity on show.
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: SERVO   "));
    EXPECT_EQ(w.form->mainMadeLabel->text(), QStringLiteral("Manufacture: 2021/5/3"));
    EXPECT_EQ(w.form->mainFirmwareLabel->text(), QStringLiteral("Firmware: V010F03"));

    // Another servo goes in: its identity is read afresh.
    w.sim.adapter().setServoMemory(Scenario::defaultBlock("NEW*ONE", 2022, 11, 30));
    w.sim.adapter().setVersion({2, 15, 0xAB});
    w.sim.insertServo();
    w.clearWire();
    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList({ServoIn, ServoOut, ServoIn}));
    EXPECT_EQ(w.sent(), std::vector<Report>({Poll, BlockHead, BlockTail}));
    // "NEW*ONE" shows as "NEW ONE ", and version {2, 15, 0xAB} shows as V020FAB: each byte as two
    // uppercase hex digits after V.
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: NEW ONE "));
    EXPECT_EQ(w.form->mainMadeLabel->text(), QStringLiteral("Manufacture: 2022/11/30"));
    EXPECT_EQ(w.form->mainFirmwareLabel->text(), QStringLiteral("Firmware: V020FAB"));
}

TEST(Detection, KindChangeWithoutAnEdgeOnlySwitchesThePage) {
    SimWindow w;
    w.tick();
    ASSERT_EQ(w.page(), 1);
    const QStringList labels = identityLabels(*w.form);
    const int angle = w.editor().angleBar->value();
    w.clearWire();

    // Kind 4 while the servo stays in: the page follows the kind, but with no edge there is no
    // line, no identity read and no decoding.
    w.sim.adapter().setKind(4);
    w.tick();
    EXPECT_EQ(w.page(), 4);
    EXPECT_EQ(state(*w.form).servoKind, KindSecond);
    EXPECT_TRUE(state(*w.form).servoPresent);
    EXPECT_EQ(w.lineCount(), 4) << "no edge, no line";
    EXPECT_EQ(w.sent(), std::vector<Report>{Poll}) << "no identity read";
    EXPECT_EQ(identityLabels(*w.form), labels);
    EXPECT_TRUE(w.form->defaultButton->isEnabled()) << "DEFAULT keeps its state";

    w.sim.adapter().setKind(3);
    w.tick();
    EXPECT_EQ(w.page(), 1);
    EXPECT_EQ(state(*w.form).servoKind, KindMain);
    EXPECT_EQ(w.lineCount(), 4);
    // Back on kind 3 the main editor keeps its value, since nothing was decoded either way.
    EXPECT_EQ(w.editor().angleBar->value(), angle);
}

TEST(Detection, KindFourServoFillsTheSecondKindPage) {
    Scenario s;
    s.kind = 4;
    // Version {4, 15, 1} shows as V040F01 on the second-kind page.
    s.version = {4, 15, 1};
    s.block = Scenario::defaultBlock("K4*", 2023, 6, 9);
    s.block[ParamOffset::ModeFlags] = 0x02; // inverted
    s.block[ParamOffset::Set1Pwm] = 201;
    s.block[ParamOffset::Level1Time] = 77;
    SimWindow w(s);
    w.tick();

    EXPECT_EQ(w.linesAfter(3), QStringList{ServoIn});
    EXPECT_EQ(w.page(), 4);
    EXPECT_EQ(identityLabels(*w.form),
              QStringList({QStringLiteral("Servo Name: "), QStringLiteral("Manufacture: "),
                           QStringLiteral("Firmware: "), QStringLiteral("Servo Name: K4      "),
                           QStringLiteral("Manufacture: 2023/6/9"),
                           QStringLiteral("Firmware: V040F01")}));
    EXPECT_FALSE(w.form->defaultButton->isEnabled()) << "kind 4 never restores";
    // The block's mode flags, Set1Pwm and Level1Time reach the second-kind controls.
    EXPECT_TRUE(w.editor().secondInversionBox->isChecked());
    EXPECT_EQ(w.editor().secondPwmBar->value(), 201);
    EXPECT_EQ(w.editor().proptlBar->value(), 77);
    // 22 is the angle bar's value when no block has been decoded into it, as also checked in
    // FailedIdentityReadIsNotRetriedByThePoll.
    EXPECT_EQ(w.editor().angleBar->value(), 22) << "the main page is not decoded";
}

// A reply that is answered but not with status exactly 1 and error 0 counts as no servo,
// although the block reads would accept status 2; kind and page stay.
class BadPollStatus : public ::testing::TestWithParam<FaultEffect> {};

TEST_P(BadPollStatus, CountsAsNoServoAndKeepsKindAndPage) {
    Scenario s;
    s.kind = 4;
    // The first poll succeeds and announces the servo; the fault hits the second poll.
    s.faults = {{CmdPollPresence, 2, GetParam()}};
    SimWindow w(s);
    w.tick();
    ASSERT_EQ(w.page(), 4);

    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList({ServoIn, ServoOut}));
    EXPECT_FALSE(state(*w.form).servoPresent);
    EXPECT_EQ(state(*w.form).servoKind, KindSecond);
    // Page 4 stays even though the servo now counts as gone.
    EXPECT_EQ(w.page(), 4);
    EXPECT_FALSE(state(*w.form).pollBusy);

    // The next good reply is a new plug-in edge with its identity read.
    w.clearWire();
    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList({ServoIn, ServoOut, ServoIn}));
    // The recovered poll is an edge, so the two identity chunks follow it.
    EXPECT_EQ(w.sent(), std::vector<Report>({Poll, BlockHead, BlockTail}));
}

INSTANTIATE_TEST_SUITE_P(Detection, BadPollStatus,
                         ::testing::Values(FaultEffect::Status2, FaultEffect::ErrorByte,
                                           FaultEffect::Status0));

TEST(Detection, BadPollStatusWithNoServoLogsNothing) {
    Scenario s = withoutServo();
    s.faults = {{CmdPollPresence, 1, FaultEffect::Status2}};
    SimWindow w(s);
    // Page 4 and KindReadOnly are set by hand, so the tick's effect on each can be seen.
    namedChild<QStackedWidget>(*w.form, "cxpgcntrl1")->setCurrentWidget(w.form->secondKindPage);
    state(*w.form).servoKind = KindReadOnly;
    w.tick();
    // No ServoOut is logged, because no servo had been present.
    EXPECT_EQ(w.lineCount(), 3);
    EXPECT_EQ(state(*w.form).servoKind, KindReadOnly) << "a bad status changes no kind";
    EXPECT_EQ(w.page(), 4);
    // A good reply without a servo sets kind 0 and the main page.
    w.tick();
    EXPECT_EQ(w.lineCount(), 3);
    EXPECT_EQ(state(*w.form).servoKind, KindNone);
    EXPECT_EQ(w.page(), 1);
}

// The poll's write or read fails: the tick ends at once with pollBusy set, and READ, WRITE
// and DEFAULT refuse until a later tick completes.
class FailedPoll : public ::testing::TestWithParam<FaultEffect> {};

TEST_P(FailedPoll, LeavesPollBusyUntilALaterPollCompletes) {
    Scenario s;
    s.faults = {{CmdPollPresence, 2, GetParam()}};
    SimWindow w(s);
    w.tick();
    ASSERT_EQ(w.linesAfter(3), QStringList{ServoIn});
    w.clearWire();

    w.tick();
    EXPECT_TRUE(state(*w.form).pollBusy);
    EXPECT_TRUE(state(*w.form).servoPresent) << "servo state unchanged";
    EXPECT_TRUE(state(*w.form).servoWasPresent);
    // All three buttons are pressed while pollBusy is set; READ logs Error 01 and WRITE logs Error
    // 05.
    w.form->onReadClicked();
    w.form->onWriteClicked();
    w.form->onDefaultClicked();
    EXPECT_EQ(w.linesAfter(4),
              QStringList({QStringLiteral("Error 01:Please check connect of module!"),
                           QStringLiteral("Error 05:Please check connect or module")}))
        << "DEFAULT refuses without a line";
    // Any request recorded during this stretch must be a poll.
    for (int command : w.commands())
        EXPECT_EQ(command, CmdPollPresence) << "the refused buttons send nothing";

    // A good poll clears pollBusy; the servo stayed in, so nothing is logged and READ works again.
    w.tick();
    EXPECT_FALSE(state(*w.form).pollBusy);
    EXPECT_EQ(w.lineCount(), 6) << "the servo never left: no edge";
    w.form->onReadClicked();
    EXPECT_EQ(w.linesAfter(6), QStringList{QStringLiteral("Success read parameter!")});
}

INSTANTIATE_TEST_SUITE_P(Detection, FailedPoll,
                         ::testing::Values(FaultEffect::NoReply, FaultEffect::WriteFails));

TEST(Detection, FailedIdentityReadIsNotRetriedByThePoll) {
    Scenario s;
    // The second block-read request, the identity read's tail chunk, fails with status 0.
    s.faults = {{CmdReadBlock, 2, FaultEffect::Status0}};
    SimWindow w(s);
    w.form->defaultButton->setEnabled(false);
    w.tick();
    EXPECT_EQ(w.linesAfter(3), QStringList{ServoIn}) << "no message for the failed read";
    // Only the firmware label is filled; the name and date stay blank.
    EXPECT_EQ(identityLabels(*w.form),
              QStringList({QStringLiteral("Servo Name: "), QStringLiteral("Manufacture: "),
                           QStringLiteral("Firmware: V010F03"), QStringLiteral("Servo Name: "),
                           QStringLiteral("Manufacture: "), QStringLiteral("Firmware: ")}));
    EXPECT_EQ(w.editor().angleBar->value(), 22) << "the editor is not filled";
    EXPECT_FALSE(w.form->defaultButton->isEnabled());

    w.clearWire();
    // The next poll sees no edge, so only the poll is sent and the identity stays unread.
    w.tick();
    EXPECT_EQ(w.sent(), std::vector<Report>{Poll});
    EXPECT_EQ(w.lineCount(), 4);

    // A manual READ fetches the block and fills the labels the failed identity read left blank.
    w.form->onReadClicked();
    EXPECT_EQ(w.linesAfter(4), QStringList{QStringLiteral("Success read parameter!")});
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: SERVO   "));
}

// A kind and a manufacture year and month, with whether DEFAULT should end up enabled.
struct MadeCase {
    int kind;
    int year;
    int month;
    bool enabled;
};

void PrintTo(const MadeCase& c, std::ostream* os) {
    *os << "kind " << c.kind << " made " << c.year << "/" << c.month;
}

class DefaultButtonRule : public ::testing::TestWithParam<MadeCase> {};

TEST_P(DefaultButtonRule, FollowsKindAndManufactureDateOnPlugInAndRead) {
    const MadeCase& c = GetParam();
    Scenario s;
    s.kind = static_cast<std::uint8_t>(c.kind);
    s.block = Scenario::defaultBlock("DATE", c.year, c.month, 1);
    SimWindow w(s);

    // Set to the opposite state first, so each check shows the rule acting.
    w.form->defaultButton->setEnabled(!c.enabled);
    w.tick();
    EXPECT_EQ(w.form->defaultButton->isEnabled(), c.enabled) << "after plug-in";

    w.form->defaultButton->setEnabled(!c.enabled);
    w.form->onReadClicked();
    EXPECT_EQ(w.form->defaultButton->isEnabled(), c.enabled) << "after READ";
    EXPECT_EQ(w.linesAfter(4), QStringList{QStringLiteral("Success read parameter!")});
}

// For kind 3 the cut-off is 2020/5: 2020/4 and 2019/12 leave DEFAULT disabled, while 2020/5 and
// 2021/1 enable it. Kind 4 stays disabled for both 2021/5 and 2019/1.
INSTANTIATE_TEST_SUITE_P(Detection, DefaultButtonRule,
                         ::testing::Values(MadeCase{3, 2020, 4, false}, MadeCase{3, 2020, 5, true},
                                           MadeCase{3, 2019, 12, false}, MadeCase{3, 2021, 1, true},
                                           MadeCase{4, 2021, 5, false},
                                           MadeCase{4, 2019, 1, false}));

TEST(Detection, AdapterPulledDuringAPollIsReportedOnceTheEventLoopRuns) {
    Scenario s;
    // Request 1 is the marker read, 2 to 4 the first poll and its identity read; the cable
    // goes right after the fourth reply.
    s.events = {{std::nullopt, 4, SimAction::RemoveAdapter}};
    SimWindow w(s);
    w.tick();
    // This tick's poll is request 5, after the removal; it leaves pollBusy set, and nothing is
    // logged yet.
    w.tick();
    EXPECT_TRUE(state(*w.form).pollBusy);
    EXPECT_EQ(w.linesAfter(3), QStringList{ServoIn});

    // pump() delivers the removal: AdapterOut and the disconnected indicator.
    w.pump();
    EXPECT_EQ(w.linesAfter(3), QStringList({ServoIn, AdapterOut}));
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
    w.tick();
    EXPECT_FALSE(state(*w.form).pollBusy) << "a tick without adapter clears it";
}

} // namespace
