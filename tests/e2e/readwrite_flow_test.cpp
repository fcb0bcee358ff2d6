// READ, WRITE and DEFAULT through the window against the simulated servo: every line of their
// failure table, the labels they set, and the bytes that reach the servo.
#include "flowfixture.h"

#include <QLabel>

#include <functional>
#include <set>

using namespace servoprog;
using namespace servoprog::testing;
using namespace std::chrono_literals;

namespace {

// The exact texts the window logs, compared by string equality, so any change of wording there
// must be made here too. Error01 and Error02 differ only in their number, and Error05 has no
// closing "!" and reads "or module".
const QString Error01 = QStringLiteral("Error 01:Please check connect of module!");
const QString Error02 = QStringLiteral("Error 02:Please check connect of module!");
const QString Error03 = QStringLiteral("Error 03:Can't read parameter!");
const QString ReadOk = QStringLiteral("Success read parameter!");
const QString Error04 = QStringLiteral("Error 04:Can't read parameter!");
const QString Error05 = QStringLiteral("Error 05:Please check connect or module");
const QString Error06 = QStringLiteral("Error 06:Can't write parameter!");
const QString WriteOk = QStringLiteral("Success write parameter!");
const QString DefaultOk = QStringLiteral("Success to default!");
const QString DefaultFailed = QStringLiteral("Error! Can't set default!");

using Tweak = std::function<void(Scenario&)>;

// Builds a block whose byte i is start + step * i, truncated to 8 bits so it wraps modulo 256. For
// example, pattern(3, 1) gives 1, 4, 7 and so on, and byte 85 is 1 + 255 = 256, which is stored as
// 0. The tests put it in ParamBuffer so it can't be mistaken for a block the servo sent.
ServoParams pattern(int step, int start) {
    ServoParams p{};
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>(start + step * static_cast<int>(i));
    return p;
}

// ------------------------------------------------------------------------------------ READ

struct ReadCase {
    // Also serves as the gtest parameter name through the instantiation's name generator, so it
    // must be unique and made only of letters, digits and underscores.
    const char* name;
    // Applied to a default Scenario before SimWindow is built, so it shapes the simulated adapter
    // from construction on.
    Tweak tweak;
    // The status-log lines READ adds, in order; an empty list means READ must log nothing.
    QStringList lines;
    // The servoKind expected in the window's state after READ.
    int kind;
    QString firmware;   // mainFirmwareLabel afterwards
    bool identityShown; // name and date labels of the main page filled from the block
    bool labelsReset;   // all six labels back to their bare prefixes
    // The expected servoName after READ. "OLD" means READ left the stale name alone, and "" means
    // it cleared it.
    QString nameText;
    // Command codes in the order they reach the wire during READ, counted only after clearWire().
    std::vector<int> commands;
};

// gtest finds this overload by argument-dependent lookup and uses it in failure messages, so a
// parameter prints as its name and not as raw bytes of the std::function.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadOutcome : public ::testing::TestWithParam<ReadCase> {};

// Seeds labels, kind, name and ParamBuffer with stale values first, so each expectation can tell
// "left as it was" apart from "rewritten by READ".
TEST_P(ReadOutcome, LogsOneLineAndSetsKindAndLabels) {
    const ReadCase& c = GetParam();
    Scenario s;
    c.tweak(s);
    SimWindow w(s);
    // Whatever an earlier servo left on show.
    const QStringList old = {
        QStringLiteral("Servo Name: old"),   QStringLiteral("Manufacture: old"),
        QStringLiteral("Firmware: old"),     QStringLiteral("Servo Name: old2"),
        QStringLiteral("Manufacture: old2"), QStringLiteral("Firmware: old2")};
    // Same order as old and as the reset prefixes below: name, made and firmware of the main page,
    // then the same three of the second page.
    QLabel* labels[] = {w.form->mainNameLabel,     w.form->mainMadeLabel,
                        w.form->mainFirmwareLabel, w.form->secondNameLabel,
                        w.form->secondMadeLabel,   w.form->secondFirmwareLabel};
    for (int i = 0; i < 6; ++i)
        labels[i]->setText(old[i]);
    // A prior KindMain and "OLD" name; cases that expect exactly these show READ stopped before
    // touching the servo's state.
    state(*w.form).servoKind = KindMain;
    state(*w.form).servoName = "OLD";
    const ServoParams buffer = pattern(3, 1);
    paramBuffer(*w.form) = buffer;
    // The count is taken before READ so linesAfter() returns only READ's lines. clearWire() drops
    // the requests sent while the window was built, so commands() starts at READ's first request.
    const qsizetype before = w.lineCount();
    w.clearWire();

    w.form->onReadClicked();

    EXPECT_EQ(w.linesAfter(before), c.lines);
    EXPECT_EQ(state(*w.form).servoKind, c.kind);
    EXPECT_EQ(QString::fromStdString(state(*w.form).servoName), c.nameText);
    EXPECT_EQ(w.commands(), c.commands);
    // Starts from the stale texts. Outside a reset, only the firmware label (index 2) and, on
    // success, the name and date labels of the main page change; the second page's labels are
    // expected untouched in every non-reset case.
    QStringList expected = old;
    if (c.labelsReset) {
        expected = {QStringLiteral("Servo Name: "),  QStringLiteral("Manufacture: "),
                    QStringLiteral("Firmware: "),    QStringLiteral("Servo Name: "),
                    QStringLiteral("Manufacture: "), QStringLiteral("Firmware: ")};
    } else {
        // Always overwritten from the case. noAdapter expects "Firmware: old", which means READ
        // never reached the firmware label.
        expected[2] = c.firmware;
        if (c.identityShown) {
            // The name and date come from the default scenario's block. The name is padded with
            // spaces to eight characters, and the month and day are printed without leading zeros.
            expected[0] = QStringLiteral("Servo Name: SERVO   ");
            expected[1] = QStringLiteral("Manufacture: 2021/5/3");
        }
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(labels[i]->text(), expected[i]) << labels[i]->objectName().toStdString();
    // Holds in every case, the successful ones included: READ shows the servo's block but doesn't
    // store it in ParamBuffer.
    EXPECT_EQ(paramBuffer(*w.form), buffer) << "READ never changes ParamBuffer";
}

// An identity poll followed by the block in two chunks, the 59-byte head and the 36-byte tail seen
// in ReadSendsIdentityThenBlockWithItsPauses.
const std::vector<int> ReadAll = {CmdPollPresence, CmdReadBlock, CmdReadBlock};

// Each case is named by its name field. Identity failures end in Error02, KindNone, an empty name
// and six bare labels. Block failures end in Error03 with the firmware label already updated.
INSTANTIATE_TEST_SUITE_P(
    ReadWrite, ReadOutcome,
    ::testing::Values(ReadCase{"noAdapter",
                               [](Scenario& s) { s.adapterPresent = false; },
                               {Error01},
                               KindMain,
                               "Firmware: old",
                               false,
                               false,
                               "OLD",
                               {}},
                      ReadCase{"identityRefused",
                               [](Scenario& s) {
                                   // The first presence poll is answered with status 0. READ sends
                                   // nothing more, logs Error02 and forgets the servo.
                                   s.faults = {{CmdPollPresence, 1, FaultEffect::Status0}};
                               },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"identityNoReply",
                               [](Scenario& s) {
                                   // A presence poll that gets no reply is handled exactly like a
                                   // refused one.
                                   s.faults = {{CmdPollPresence, 1, FaultEffect::NoReply}};
                               },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"noServo",
                               [](Scenario& s) { s.servoPresent = false; },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"unknownKind",
                               [](Scenario& s) { s.kind = 5; },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"kind3WithoutMark",
                               [](Scenario& s) {
                                   // The default kind 3 with 0x0E instead of 0x0F in the version's
                                   // middle byte; READ rejects it just like an unknown kind.
                                   s.version = {1, 0x0E, 3};
                               },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"kind2WithoutMark",
                               [](Scenario& s) {
                                   // Kind 2 also needs 0x0F in the middle byte; without it the
                                   // identity is refused like kind 3 above.
                                   s.kind = 2;
                                   s.version = {1, 0x0E, 3};
                               },
                               {Error02},
                               KindNone,
                               "",
                               false,
                               true,
                               "",
                               {CmdPollPresence}},
                      ReadCase{"blockHeadRefused",
                               [](Scenario& s) {
                                   // The identity was accepted, so the firmware label already
                                   // shows V010F03, built from version {1, 0x0F, 3} as two hex
                                   // digits per byte. READ stops after the refused head and keeps
                                   // the old name.
                                   s.faults = {{CmdReadBlock, 1, FaultEffect::Status0}};
                               },
                               {Error03},
                               KindMain,
                               "Firmware: V010F03",
                               false,
                               false,
                               "OLD",
                               {CmdPollPresence, CmdReadBlock}},
                      ReadCase{"blockTailErrorByte",
                               [](Scenario& s) {
                                   // Both chunks are sent, but an error byte in the tail's reply
                                   // still fails READ; a read reply's error byte is checked.
                                   s.faults = {{CmdReadBlock, 2, FaultEffect::ErrorByte}};
                               },
                               {Error03},
                               KindMain,
                               "Firmware: V010F03",
                               false,
                               false,
                               "OLD",
                               ReadAll},
                      ReadCase{"kind3",
                               [](Scenario&) {},
                               {ReadOk},
                               KindMain,
                               "Firmware: V010F03",
                               true,
                               false,
                               "SERVO   ",
                               ReadAll},
                      // Kind 4 needs no 0x0F; READ writes the main page's firmware label only.
                      ReadCase{"kind4",
                               [](Scenario& s) {
                                   // Kind 4 becomes KindSecond. Version {2, 0x07, 1} prints as
                                   // V020701. The servo's name is stored, but the name and date
                                   // labels keep their old texts.
                                   s.kind = 4;
                                   s.version = {2, 0x07, 1};
                               },
                               {ReadOk},
                               KindSecond,
                               "Firmware: V020701",
                               false,
                               false,
                               "SERVO   ",
                               ReadAll},
                      ReadCase{"kind2",
                               [](Scenario& s) {
                                   // Kind 2 becomes KindReadOnly and READ logs nothing. The block
                                   // is still read and the firmware label shows V090F10 from {9,
                                   // 0x0F, 0x10}, yet the stored name stays "OLD".
                                   s.kind = 2;
                                   s.version = {9, 0x0F, 0x10};
                               },
                               {},
                               KindReadOnly,
                               "Firmware: V090F10",
                               false,
                               false,
                               "OLD",
                               ReadAll}),
    [](const auto& info) { return std::string(info.param.name); });

// readRequest(command, offset, length) gives the expected reports: identity at 0 for 4 bytes, then
// the block at 0 for 59 and at 59 for 36, so the block is 95 bytes.
TEST(ReadWrite, ReadSendsIdentityThenBlockWithItsPauses) {
    Scenario s;
    s.version = {0x01, 0x0F, 0x02};
    // "AB" is padded to eight characters, which is why the name label shows "AB" followed by six
    // spaces.
    s.block = Scenario::defaultBlock("AB", 2021, 3, 7);
    SimWindow w(s);
    w.clearWire();
    w.pauses.clear();

    w.form->onReadClicked();
    EXPECT_EQ(w.sent(), std::vector<Report>({readRequest(CmdPollPresence, 0, 4),
                                             readRequest(CmdReadBlock, 0, 59),
                                             readRequest(CmdReadBlock, 59, 36)}));
    EXPECT_EQ(w.pauses, std::vector<std::chrono::milliseconds>({25ms, 25ms, 25ms, 25ms}))
        << "one before each chunk and one between identity and block";
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: AB      "));
    EXPECT_EQ(w.form->mainMadeLabel->text(), QStringLiteral("Manufacture: 2021/3/7"));
    EXPECT_EQ(w.form->mainFirmwareLabel->text(), QStringLiteral("Firmware: V010F02"));
    // 180 is the angle held in the default block, so the editor shows the decoded block and not a
    // value it already had.
    EXPECT_EQ(w.editor().angleBar->value(), 180) << "the block is decoded";
}

// The identity succeeds and the servo goes before the block read. READ therefore ends in Error03,
// keeps KindMain, and never fills the name label. linesAfter(3) skips the lines logged while the
// window starts.
TEST(ReadWrite, ServoPulledDuringReadEndsWithError03) {
    Scenario s;
    // Request 1 is the marker read, 2 READ's identity; the servo goes after its reply.
    s.events = {{std::nullopt, 2, SimAction::RemoveServo}};
    SimWindow w(s);
    w.form->onReadClicked();
    EXPECT_EQ(w.linesAfter(3), QStringList{Error03});
    EXPECT_EQ(state(*w.form).servoKind, KindMain);
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: "));
}

// ----------------------------------------------------------------------------------- WRITE

struct WriteCase {
    // Also serves as the gtest parameter name.
    const char* name;
    Tweak tweak;
    bool plugInFirst; // let a poll recognise the servo before WRITE
    // The status-log lines WRITE adds, in order.
    QStringList lines;
    // Command codes WRITE sends, counted after clearWire(); empty when WRITE gives up before any
    // traffic.
    std::vector<int> commands;
    bool bufferFilled; // ParamBuffer holds the servo's block afterwards
    // 99 means the edited angle reached the servo; 180 means the servo still holds the default
    // block's angle.
    int angleOnServo;  // byte 4 of the servo's memory afterwards
};

// Prints only the case name in gtest failure messages.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteOutcome : public ::testing::TestWithParam<WriteCase> {};

// The angle is set to 99 in the editor and ParamBuffer is seeded with a pattern, so the checks
// show both whether the edit reached the servo and whether WRITE's fresh read replaced the buffer.
TEST_P(WriteOutcome, LogsOneLine) {
    const WriteCase& c = GetParam();
    Scenario s;
    c.tweak(s);
    SimWindow w(s);
    if (c.plugInFirst)
        w.tick(); // its identity read is 205 number 1 and 2
    // The edit WRITE is expected to carry; angleOnServo tells whether it arrived.
    w.editor().angleBar->setValue(99);
    const ServoParams buffer = pattern(5, 2);
    paramBuffer(*w.form) = buffer;
    const qsizetype before = w.lineCount();
    w.clearWire();

    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(before), c.lines);
    EXPECT_EQ(w.commands(), c.commands);
    // The servo's memory is read straight from the simulated adapter, not through the window.
    EXPECT_EQ(w.sim.adapter().servoMemory()[ParamOffset::Angle], c.angleOnServo);
    if (c.bufferFilled) {
        // 'S' is the first letter of the default block's name; the pattern can't place it at this
        // offset, so this shows the buffer was replaced by the servo's block.
        EXPECT_EQ(paramBuffer(*w.form)[ParamOffset::ServoName], 'S') << "the servo's own name";
    } else {
        EXPECT_EQ(paramBuffer(*w.form), buffer);
    }
}

// WRITE re-reads the whole block in two chunks and then writes it in two chunks, with no presence
// poll of its own.
const std::vector<int> WriteAll = {CmdReadBlock, CmdReadBlock, CmdWriteBlock, CmdWriteBlock};

INSTANTIATE_TEST_SUITE_P(
    ReadWrite, WriteOutcome,
    ::testing::Values(WriteCase{"noAdapter",
                                [](Scenario& s) { s.adapterPresent = false; },
                                false,
                                {Error05},
                                {},
                                false,
                                180},
                      WriteCase{
                          "noServoRecognised", [](Scenario&) {}, false, {Error05}, {}, false, 180},
                      WriteCase{"readRefused",
                                [](Scenario& s) {
                                    // Block reads are counted per command from the start, and the
                                    // plug-in poll used reads 1 and 2, so read 3 is WRITE's head.
                                    // ParamBuffer keeps the pattern.
                                    s.faults = {{CmdReadBlock, 3, FaultEffect::Status0}};
                                },
                                true,
                                {Error04},
                                {CmdReadBlock},
                                false,
                                180},
                      WriteCase{"readTailNoReply",
                                [](Scenario& s) {
                                    // Read 4 is WRITE's tail; a failed tail read also leaves
                                    // ParamBuffer unchanged.
                                    s.faults = {{CmdReadBlock, 4, FaultEffect::NoReply}};
                                },
                                true,
                                {Error04},
                                {CmdReadBlock, CmdReadBlock},
                                false,
                                180},
                      WriteCase{"writeHeadRefused",
                                [](Scenario& s) {
                                    // The fresh read has already filled ParamBuffer before the
                                    // refused head, but nothing reached the servo, so it still
                                    // holds 180.
                                    s.faults = {{CmdWriteBlock, 1, FaultEffect::Status0}};
                                },
                                true,
                                {Error06},
                                {CmdReadBlock, CmdReadBlock, CmdWriteBlock},
                                true,
                                180},
                      // The first 59 bytes are in: the servo holds a partly written block.
                      WriteCase{"writeTailNoReply",
                                [](Scenario& s) {
                                    // The angle lies in the first 59 bytes, so the servo shows 99
                                    // even though WRITE reports Error06.
                                    s.faults = {{CmdWriteBlock, 2, FaultEffect::NoReply}};
                                },
                                true,
                                {Error06},
                                WriteAll,
                                true,
                                99},
                      // Byte 2 of a write reply is not examined.
                      WriteCase{"writeReplyErrorByte",
                                [](Scenario& s) {
                                    // The write still succeeds and logs WriteOk.
                                    s.faults = {{CmdWriteBlock, 1, FaultEffect::ErrorByte}};
                                },
                                true,
                                {WriteOk},
                                WriteAll,
                                true,
                                99},
                      WriteCase{"written", [](Scenario&) {}, true, {WriteOk}, WriteAll, true, 99}),
    [](const auto& info) { return std::string(info.param.name); });

/// Offsets a kind-3 encoding rewrites when overload protection is off.
const std::set<std::size_t> MainEncoded = {0,  1,  2,  3,  4,  5,  6,  10, 11, 12, 15,
                                           17, 18, 19, 37, 39, 40, 41, 42, 43, 44};

// The servo's memory is changed behind the window after the poll. The test then checks that WRITE
// rebuilds from a fresh read: every byte outside MainEncoded must match the servo's current bytes,
// not the block the poll decoded.
TEST(ReadWrite, WriteReadsTheServoAfreshAndKeepsEveryByteTheEditorDoesNotOwn) {
    Scenario s;
    s.block = Scenario::defaultBlock("KEEPME", 2022, 2, 2);
    SimWindow w(s);
    w.tick();

    // By the time WRITE runs the servo's own bytes differ from what the poll decoded.
    ServoParams current = pattern(13, 5);
    // Gives the encoded offsets the poll's values, so any difference after WRITE outside them can
    // only come from failing to keep the servo's own bytes.
    for (std::size_t i : MainEncoded)
        current[i] = s.block[i];
    w.sim.adapter().setServoMemory(current);

    w.editor().angleBar->setValue(100);
    w.editor().softStartBox->setChecked(true);
    w.editor().overloadBox->setChecked(false); // bytes 53 to 58 then stay the servo's
    w.clearWire();
    w.form->onWriteClicked();
    // linesAfter(4) skips the lines logged at start-up and by the plug-in poll.
    ASSERT_EQ(w.linesAfter(4), QStringList{WriteOk});

    const ServoParams& memory = w.sim.adapter().servoMemory();
    for (std::size_t i = 0; i < memory.size(); ++i) {
        if (!MainEncoded.count(i)) {
            EXPECT_EQ(memory[i], current[i]) << "byte " << i;
        }
    }
    // The angle is written at two offsets, and both must carry the edited 100.
    EXPECT_EQ(memory[ParamOffset::Angle], 100);
    EXPECT_EQ(memory[ParamOffset::AngleCopy], 100);
    EXPECT_EQ(memory[ParamOffset::ModeFlags] & ModeFlag::OverloadProtection, 0);
    EXPECT_NE(memory[ParamOffset::ModeFlags] & ModeFlag::SoftStart, 0);
    // After a successful WRITE, ParamBuffer holds exactly the block that was sent.
    EXPECT_EQ(paramBuffer(*w.form), memory);

    // On the wire: two reads, then the block in two chunks. The tail's bytes past its data
    // keep what the head left in the shared output report.
    Report head = readRequest(CmdWriteBlock, 0, 59);
    std::copy(memory.begin(), memory.begin() + 59, head.begin() + 5);
    Report tail = head;
    tail[3] = 59;
    tail[4] = 36;
    std::copy(memory.begin() + 59, memory.end(), tail.begin() + 5);
    EXPECT_EQ(w.sent(), std::vector<Report>({readRequest(CmdReadBlock, 0, 59),
                                             readRequest(CmdReadBlock, 59, 36), head, tail}));
}

// Block fields are seeded with values the encoding will overwrite, so a READ followed by WRITE
// with no edit still changes exactly those fields: AngleCopy takes Angle, Set2 and Set3 take
// Set1's PWM, Set4 takes Set1's PWM minus 20, and every damping word takes Set1's.
TEST(ReadWrite, WriteAfterReadWithoutEditRewritesOnlyTheEncodedFields) {
    Scenario s;
    ServoParams block = Scenario::defaultBlock("SAME", 2021, 8, 8);
    block[ParamOffset::AngleCopy] = 7;
    block[ParamOffset::Set4Pwm] = 1;
    block[ParamOffset::Set3Pwm] = 2;
    block[ParamOffset::Set2Pwm] = 3;
    writeWord(block, ParamOffset::Set2Damping, 0x0100);
    writeWord(block, ParamOffset::Set3Damping, 0x0101);
    writeWord(block, ParamOffset::Set4Damping, 0x0102);
    s.block = block;
    SimWindow w(s);
    w.form->onReadClicked();
    w.form->onWriteClicked();
    ASSERT_EQ(w.linesAfter(3), QStringList({ReadOk, WriteOk}));

    ServoParams expected = block;
    expected[ParamOffset::AngleCopy] = block[ParamOffset::Angle];
    // The subtraction wraps on the uint8 cast; a Set1Pwm of 10 would give 246.
    expected[ParamOffset::Set4Pwm] = static_cast<std::uint8_t>(block[ParamOffset::Set1Pwm] - 20);
    expected[ParamOffset::Set3Pwm] = block[ParamOffset::Set1Pwm];
    expected[ParamOffset::Set2Pwm] = block[ParamOffset::Set1Pwm];
    for (std::size_t offset :
         {ParamOffset::Set2Damping, ParamOffset::Set3Damping, ParamOffset::Set4Damping})
        writeWord(expected, offset, readWord(block, ParamOffset::Set1Damping));
    EXPECT_EQ(w.sim.adapter().servoMemory(), expected);
}

// A kind-4 servo's WRITE touches only ModeFlags, Set1Pwm and Level1Time. pattern(11, 9) makes
// every other byte distinct, so any stray rewrite shows up.
TEST(ReadWrite, WriteOfAKindFourServoChangesOnlyItsThreeFields) {
    Scenario s;
    s.kind = 4;
    ServoParams block = pattern(11, 9);
    block[ParamOffset::ModeFlags] = 0xC1;
    block[ParamOffset::Set1Pwm] = 150;
    block[ParamOffset::Level1Time] = 30;
    s.block = block;
    SimWindow w(s);
    w.tick();
    // With ModeFlags at 0xC1 the editor must first show inversion off, or the change below would
    // not be a change.
    ASSERT_FALSE(w.editor().secondInversionBox->isChecked());
    w.editor().secondInversionBox->setChecked(true);
    // The second-page PWM lands in Set1Pwm and proptlBar in Level1Time, as the expected block
    // below shows.
    w.editor().secondPwmBar->setValue(200);
    w.editor().proptlBar->setValue(45);

    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(4), QStringList{WriteOk});
    ServoParams expected = block;
    expected[ParamOffset::ModeFlags] = 0xC2; // inversion on, its companion bit flipped
    expected[ParamOffset::Set1Pwm] = 200;
    expected[ParamOffset::Level1Time] = 45;
    EXPECT_EQ(w.sim.adapter().servoMemory(), expected);
}

// The poll doesn't recognise kind 2, but READ marks it read-only. A WRITE then sends the block
// back exactly as read, and after the next poll the servo is unknown again, so WRITE refuses.
TEST(ReadWrite, KindTwoIsWrittenBackAsReadUntilThePollForgetsIt) {
    Scenario s;
    s.kind = 2;
    s.version = {1, 0x0F, 2};
    s.block = pattern(7, 3);
    SimWindow w(s);
    w.tick();
    EXPECT_EQ(state(*w.form).servoKind, KindNone) << "the poll doesn't know kind 2";
    w.form->onReadClicked();
    EXPECT_EQ(state(*w.form).servoKind, KindReadOnly);
    w.clearWire();

    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(3), QStringList{WriteOk}) << "READ of kind 2 logs nothing";
    EXPECT_EQ(w.commands(), WriteAll);
    // The servo's memory after WRITE equals the scenario's block byte for byte; nothing was
    // encoded into it.
    EXPECT_EQ(w.sim.adapter().servoMemory(), s.block);
    EXPECT_EQ(paramBuffer(*w.form), s.block);

    // This poll resets the kind to KindNone, so the following WRITE logs Error05.
    w.tick();
    EXPECT_EQ(state(*w.form).servoKind, KindNone);
    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(3), QStringList({WriteOk, Error05}));
}

// The adapter disappears after WRITE's two reads, so both chunks of the write fail with Error06
// and the servo keeps its block. The removal is logged only when pump() processes the pending
// events.
TEST(ReadWrite, AdapterPulledBeforeTheWriteEndsWithError06ThenRemove) {
    Scenario s;
    // 1 marker, 2 to 4 the plug-in poll, 5 and 6 WRITE's read: the cable goes after that.
    s.events = {{std::nullopt, 6, SimAction::RemoveAdapter}};
    SimWindow w(s);
    w.tick();
    w.editor().angleBar->setValue(99);
    w.form->onWriteClicked();
    EXPECT_EQ(w.linesAfter(4), QStringList{Error06});
    EXPECT_EQ(w.sim.adapter().servoMemory(), s.block) << "nothing reached the servo";
    w.pump();
    EXPECT_EQ(w.linesAfter(4), QStringList({Error06, QStringLiteral("Adapter remove!")}));
}

// --------------------------------------------------------------------------------- DEFAULT

struct DefaultCase {
    // Also serves as the gtest parameter name.
    const char* name;
    Tweak tweak;
    QStringList lines;
    // Command codes DEFAULT sends, counted after clearWire(); on success this includes the
    // read-back of the block.
    std::vector<int> commands;
};

// Prints only the case name in gtest failure messages.
void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultOutcome : public ::testing::TestWithParam<DefaultCase> {};

// A tick first lets the poll read the servo's block, which DEFAULT can use as a backup; noServo
// shows what happens without it.
TEST_P(DefaultOutcome, LogsItsLine) {
    const DefaultCase& c = GetParam();
    Scenario s;
    c.tweak(s);
    SimWindow w(s);
    w.tick(); // the servo's block is known, as after any insertion
    const qsizetype before = logLines(*w.form).size();
    w.clearWire();
    w.form->onDefaultClicked();
    EXPECT_EQ(w.linesAfter(before), c.lines);
    EXPECT_EQ(w.commands(), c.commands);
    if (!c.commands.empty()) {
        // The restore request uses offset 0 and length 1.
        EXPECT_EQ(w.sent().front(), readRequest(CmdRestoreDefaults, 0, 1));
    }
}

// Logged when the poll found no servo and so read no block; DEFAULT still sends the restore.
const QString NoBlockBackup = QStringLiteral(
    "Backup failed: no block of this servo has been read. DEFAULT goes on without a backup of "
    "the servo's settings.");

// noAdapter logs nothing and sends nothing. Every failed restore sends only the one request and
// logs DefaultFailed.
INSTANTIATE_TEST_SUITE_P(
    ReadWrite, DefaultOutcome,
    ::testing::Values(
        DefaultCase{"noAdapter", [](Scenario& s) { s.adapterPresent = false; }, {}, {}},
        // The editor is reloaded from the servo: the next WRITE must not undo the restore.
        DefaultCase{"restored",
                    [](Scenario&) {},
                    {DefaultOk},
                    {CmdRestoreDefaults, CmdReadBlock, CmdReadBlock}},
        DefaultCase{"answers0",
                    [](Scenario& s) { s.restores = false; },
                    {DefaultFailed},
                    {CmdRestoreDefaults}},
        DefaultCase{"noReply",
                    [](Scenario& s) {
                        // A missing reply to the restore counts as a refusal.
                        s.faults = {{CmdRestoreDefaults, 1, FaultEffect::NoReply}};
                    },
                    {DefaultFailed},
                    {CmdRestoreDefaults}},
        DefaultCase{"errorByte",
                    [](Scenario& s) {
                        // Unlike a write reply, the error byte of a restore reply is checked.
                        s.faults = {{CmdRestoreDefaults, 1, FaultEffect::ErrorByte}};
                    },
                    {DefaultFailed},
                    {CmdRestoreDefaults}},
        DefaultCase{"noServo",
                    [](Scenario& s) { s.servoPresent = false; },
                    {NoBlockBackup, DefaultFailed},
                    {CmdRestoreDefaults}}),
    [](const auto& info) { return std::string(info.param.name); });

// The factory block's angle of 90 differs from the inserted block's 180, so the editor's value
// shows which block it was reloaded from.
TEST(ReadWrite, DefaultShowsTheRestoredBlockInTheEditor) {
    Scenario s;
    s.factory = Scenario::defaultBlock("FACTORY", 2021, 5, 3);
    s.factory[ParamOffset::Angle] = 90;
    SimWindow w(s);
    w.tick();
    ASSERT_EQ(w.editor().angleBar->value(), 180);

    w.form->onDefaultClicked();
    EXPECT_EQ(w.linesAfter(4), QStringList{DefaultOk});
    EXPECT_EQ(w.sim.adapter().servoMemory(), s.factory);
    EXPECT_EQ(w.editor().angleBar->value(), 90);

    // The next WRITE keeps the factory settings instead of sending the old ones back.
    w.form->onWriteClicked();
    // Because DEFAULT reloaded the editor, this WRITE encodes 90 and not the 180 shown before.
    EXPECT_EQ(w.sim.adapter().servoMemory()[ParamOffset::Angle], 90);
}

// The restore succeeds but the read-back fails. DEFAULT logs DefaultOk and then the stale-editor
// warning, and the editor keeps 180.
TEST(ReadWrite, DefaultWhoseBlockCantBeReadBackSaysTheEditorIsStale) {
    Scenario s;
    s.factory = Scenario::defaultBlock("FACTORY", 2021, 5, 3);
    s.factory[ParamOffset::Angle] = 90;
    // The insertion read takes the first two block reads.
    s.faults = {{CmdReadBlock, 3, FaultEffect::NoReply}};
    SimWindow w(s);
    w.tick();
    w.form->onDefaultClicked();
    EXPECT_EQ(w.linesAfter(4),
              QStringList({DefaultOk, QStringLiteral("The servo's block could not be read back "
                                                     "after DEFAULT: the editor still shows the "
                                                     "settings from before. Press READ before "
                                                     "the next WRITE.")}));
    EXPECT_EQ(w.editor().angleBar->value(), 180);
}

} // namespace
