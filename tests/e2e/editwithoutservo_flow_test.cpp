// The editor and its servo: unavailable without one, editing without one (OPEN, SAVE, undo and
// marks against the file, a servo put in meanwhile), the undo history's bottom, and the
// questions before a WRITE of implausible settings or of settings made for the other kind.
#include "flowfixture.h"

#include "changemarks.h"
#include "editorhistory.h"
#include "factoryblock.h"
#include "floatspinedit.h"
#include "parameterfile.h"

#include <QAction>
#include <QFile>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUndoStack>

#include <algorithm>
#include <set>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Builds a scenario whose servo is absent, recording the given kind, which is 3 by default.
Scenario withoutServo(int kind = 3) {
    Scenario s;
    s.servoPresent = false;
    s.kind = static_cast<std::uint8_t>(kind);
    return s;
}

// Loads a parameter file and also expects it to be 95 bytes long. Failures are recorded with
// EXPECT, so the block is still returned and the caller's comparisons still run.
ServoParams readBlock(const QString& path) {
    ServoParams block{};
    std::string error;
    EXPECT_TRUE(loadParameterFile(path.toStdString(), block, &error)) << error;
    EXPECT_EQ(QFileInfo(path).size(), 95);
    return block;
}

// Copies the simulated servo's memory into a zero block, so it can be compared with a file or with
// expected bytes.
ServoParams servoMemory(const SimWindow& w) {
    ServoParams block{};
    std::copy(w.sim.adapter().servoMemory().begin(), w.sim.adapter().servoMemory().end(),
              block.begin());
    return block;
}

/// The offsets a kind's encoding may write (kind 3 with overload protection on).
std::set<std::size_t> encodedOffsets(int kind) {
    if (kind == KindSecond)
        return {ParamOffset::ModeFlags, ParamOffset::Set1Pwm, ParamOffset::Level1Time};
    return {0,  1,  2,  3,  4,  5,  6,  10, 11, 12, 15, 17, 18, 19,
            37, 39, 40, 41, 42, 43, 44, 53, 54, 55, 56, 57, 58};
}

/// What the tooltip says on hovering over control.
QString hoverTip(QWidget* control) {
    // A tooltip help event at (2, 2) inside the control, with the matching global position, so the
    // control handles it as it would a real hover.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(control, &event);
    const QString text = QToolTip::text();
    // Hidden again so the next hover doesn't start with a tooltip still showing.
    QToolTip::hideText();
    return text;
}

// True when a block write command appears anywhere among the commands recorded on the wire.
bool wrote(const SimWindow& w) {
    const std::vector<int> commands = w.commands();
    return std::find(commands.begin(), commands.end(), CmdWriteBlock) != commands.end();
}

/// A window editing without a servo for kind, from the factory block.
void startEditing(SimWindow& w, int kind) {
    // Answers the kind question before the action asks it. The ASSERT stops the calling test if
    // editing did not begin in that kind.
    w.editKindAnswer = kind;
    w.form->editWithoutServoAction->trigger();
    ASSERT_EQ(w.form->editKind(), kind);
}

// ------------------------------------------------------------------------------ availability

struct NoServoCase {
    const char* name;
    bool adapter;
    const char* reason;
};

class WithoutAServo : public ::testing::TestWithParam<NoServoCase> {};

// Without an adapter, or without a servo, every editor control is disabled. Its tooltip gives the
// reason, the way out, and still the control's range. Editing without a servo then enables the
// controls.
TEST_P(WithoutAServo, TheEditorIsUnavailableAndSaysWhy) {
    Scenario s = withoutServo();
    s.adapterPresent = GetParam().adapter;
    SimWindow w(s);
    w.tick();
    EditorPages& e = w.editor();
    for (QWidget* control : e.controls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    const QString tip = hoverTip(e.angleBar);
    EXPECT_TRUE(tip.contains(QLatin1String(GetParam().reason))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Edit without a servo"))) << "says what else to do";
    EXPECT_TRUE(tip.contains(QStringLiteral("Range: "))) << "and still what the control does";
    EXPECT_FALSE(w.form->history->undoAction()->isEnabled());
    EXPECT_TRUE(w.form->editWithoutServoAction->isEnabled());

    // Editing without a servo makes it live, interlocks and all.
    startEditing(w, KindMain);
    EXPECT_EQ(w.page(), 1);
    EXPECT_TRUE(e.angleBar->isEnabled());
    EXPECT_TRUE(e.narrowBandBox->isEnabled());
    // The interlocks are live: the level 1 PWM edit is enabled exactly when overload protection is
    // checked.
    EXPECT_EQ(e.level1PwmEdit->isEnabled(), e.overloadBox->isChecked());
    // With the reason gone, the hover text changes.
    EXPECT_NE(hoverTip(e.angleBar), tip);
}

INSTANTIATE_TEST_SUITE_P(Editor, WithoutAServo,
                         ::testing::Values(NoServoCase{"no adapter", false, "No adapter"},
                                           NoServoCase{"no servo", true, "No servo recognised"}),
                         [](const ::testing::TestParamInfo<NoServoCase>& info) {
                             // The adapter flag tells the two cases apart: with an adapter but no
                             // servo, the name is NoServo.
                             return info.param.adapter ? "NoServo" : "NoAdapter";
                         });

TEST(Editor, AServoMakesItAvailableAndTakingItOutUnavailable) {
    SimWindow w;
    w.tick();
    EXPECT_TRUE(w.editor().angleBar->isEnabled());
    EXPECT_FALSE(w.form->editWithoutServoAction->isEnabled()) << "the servo is being edited";
    EXPECT_TRUE(w.editor().ssrBox->isEnabled());
    // Checking narrow band disables SSR, so the interlock applies with a servo too.
    w.editor().narrowBandBox->click();
    EXPECT_FALSE(w.editor().ssrBox->isEnabled()) << "the interlock still holds";

    w.sim.removeServo();
    w.tick();
    EXPECT_FALSE(w.editor().angleBar->isEnabled());
    EXPECT_FALSE(w.editor().narrowBandBox->isEnabled());

    // Inserting the servo again brings back its own settings, not the narrow band edit made before
    // it was removed.
    w.sim.insertServo();
    w.tick();
    EXPECT_TRUE(w.editor().narrowBandBox->isEnabled());
    EXPECT_TRUE(w.editor().ssrBox->isEnabled()) << "the servo's block has neither mode";
}

// ------------------------------------------------------------------------ the undo's bottom

TEST(Editor, UndoRightAfterStartCannotBringBackTheDesignValues) {
    // The servo's settings are the bottom of the history. Undo finds nothing before them, by key
    // or after an edit is undone, and WRITE then sends the servo's own values.
    SimWindow w;
    w.tick();
    QAction* undo = w.form->history->undoAction();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EditorPages& e = w.editor();
    // The simulated servo starts at an angle of 180, the value every check below returns to.
    ASSERT_EQ(e.angleBar->value(), 180);

    QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.angleBar->value(), 180) << "nothing before the servo's settings";

    e.angleBar->setValue(100);
    EXPECT_TRUE(undo->isEnabled());
    // Two undos for one edit: the first goes back to 180, and the second has nothing left and
    // changes nothing.
    undo->trigger();
    undo->trigger();
    EXPECT_EQ(e.angleBar->value(), 180);
    EXPECT_FALSE(undo->isEnabled());

    w.form->onWriteClicked();
    EXPECT_EQ(servoMemory(w)[ParamOffset::Angle], 180) << "WRITE sends the servo's own angle";
    // The PWM byte is still the servo's 255, since nothing set it.
    EXPECT_EQ(servoMemory(w)[ParamOffset::Set1Pwm], 255);
}

// A file opened before any servo or editing, answered as kind 3, becomes the history's bottom: its
// angle of 90 shows and undo is disabled.
TEST(Editor, AFileOpenedFirstIsTheBottomToo) {
    QTemporaryDir dir;
    SimWindow w(withoutServo());
    w.tick();
    ServoParams file = factoryBlock(KindMain);
    file[ParamOffset::Angle] = file[ParamOffset::AngleCopy] = 90;
    w.dialogAnswer = writeBlock(dir, "a.svo", file);
    w.editKindAnswer = KindMain;
    w.form->onOpenClicked();
    EXPECT_EQ(w.editor().angleBar->value(), 90);
    EXPECT_FALSE(w.form->history->undoAction()->isEnabled());
}

// ------------------------------------------------------------------- editing without a servo

class EditWithoutServo : public ::testing::TestWithParam<int> {};

// OPEN shows the file for the kind asked, SAVE stores what the editor shows over the file's
// block: the bytes the editor doesn't set stay as they were.
TEST_P(EditWithoutServo, RoundTripsAFileThroughOpenAndSave) {
    // The kind under test, 3 or 4.
    const int kind = GetParam();
    QTemporaryDir dir;
    SimWindow w(withoutServo());
    w.tick();
    ServoParams file = factoryBlock(kind);
    // Every byte the kind's encoding does not write gets 0x11 + 7 × i, kept to eight bits. For
    // example, byte 7 gets 0x42 and byte 50 gets 367 − 256 = 111. A byte that SAVE overwrote would
    // show up as a difference.
    for (std::size_t i = 0; i < file.size(); ++i)
        if (!encodedOffsets(kind).count(i))
            file[i] = static_cast<std::uint8_t>(0x11 + 7 * i);
    file[ParamOffset::MadeDay] = 9; // a date that is one
    file[ParamOffset::MadeMonth] = 10;
    // The angle and PWM bytes get values unlike the factory's, so seeing them in the editor shows
    // the file was read.
    file[ParamOffset::Angle] = file[ParamOffset::AngleCopy] = 77;
    file[ParamOffset::Set1Pwm] = 200;
    const QString opened = writeBlock(dir, "profile.svo", file);

    w.dialogAnswer = opened;
    w.editKindAnswer = kind;
    w.form->onOpenClicked();
    // The block carries no kind, so OPEN asks for it once and names the file.
    ASSERT_EQ(w.editKindQuestions.size(), 1) << "the block doesn't tell the kind";
    EXPECT_TRUE(w.editKindQuestions[0].contains(QStringLiteral("profile.svo")));
    ASSERT_EQ(w.form->editKind(), kind);
    EditorPages& e = w.editor();
    // Page 4 holds the kind-4 settings and page 1 the kind-3 ones.
    EXPECT_EQ(w.page(), kind == KindSecond ? 4 : 1);
    if (kind == KindMain) {
        EXPECT_EQ(e.angleBar->value(), 77);
        EXPECT_EQ(e.pwmBar->value(), 200);
    } else {
        EXPECT_EQ(e.secondPwmBar->value(), 200);
    }
    // Just opened, the editor matches the file, so nothing is marked, and the mode label names
    // both the file and the kind.
    EXPECT_TRUE(w.form->changeMarks->changed().isEmpty());
    EXPECT_FALSE(w.form->editModeLabel->isHidden());
    EXPECT_TRUE(w.form->editModeLabel->text().contains(QStringLiteral("profile.svo")));
    EXPECT_TRUE(w.form->editModeLabel->text().contains(kind == KindSecond ? "kind 4" : "kind 3"));

    // One edit: marked against the file, undoable down to the file and no further.
    QCheckBox* inversion = kind == KindSecond ? e.secondInversionBox : e.inversionBox;
    // The single edit is marked against the file. Undo returns to the file's value and is then
    // disabled, because the file is the bottom.
    inversion->click();
    EXPECT_EQ(w.form->changeMarks->changed(), QStringList{QStringLiteral("Inversion")});
    EXPECT_EQ(w.form->changeCountLabel->text(), QStringLiteral("1 setting differs from the file"));
    w.form->history->undoAction()->trigger();
    EXPECT_FALSE(inversion->isChecked());
    EXPECT_FALSE(w.form->history->undoAction()->isEnabled());
    // Redone, so the edit is what SAVE stores.
    w.form->history->redoAction()->trigger();
    ASSERT_TRUE(inversion->isChecked());

    const QString saved = dir.filePath(QStringLiteral("saved.svo"));
    w.dialogAnswer = saved;
    w.form->onSaveClicked();
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('\n').toStdString();
    const ServoParams out = readBlock(saved);
    // Every byte outside the kind's encoding is the file's own.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!encodedOffsets(kind).count(i)) {
            EXPECT_EQ(out[i], file[i]) << "byte " << i << " is not the editor's";
        }
    // What the editor shows is what was saved: laying it over the file changes nothing.
    ServoParams shown = out;
    // Encoding the editor over the saved block leaves it unchanged, so every encoded byte is the
    // editor's.
    encodeSettings(kind, e.settings(), shown);
    EXPECT_EQ(shown, out);
    EXPECT_TRUE(out[ParamOffset::ModeFlags] & ModeFlag::Inversion);
    // After SAVE the marks compare against the saved file, and the mode label names it.
    EXPECT_TRUE(w.form->changeMarks->changed().isEmpty()) << "the file holds the edit now";
    EXPECT_TRUE(w.form->editModeLabel->text().contains(QStringLiteral("saved.svo")));

    // And the saved file comes back as it was saved.
    inversion->click();
    w.dialogAnswer = saved;
    w.form->onOpenClicked();
    EXPECT_TRUE(inversion->isChecked());
    EXPECT_EQ(w.editKindQuestions.size(), 1) << "asked once, when the editing began";
}

INSTANTIATE_TEST_SUITE_P(Editor, EditWithoutServo, ::testing::Values(KindMain, KindSecond),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == KindSecond ? "Kind4" : "Kind3";
                         });

TEST(Editor, EditingWithoutAServoStartsFromTheFactoryBlock) {
    QTemporaryDir dir;
    SimWindow w(withoutServo());
    w.tick();
    startEditing(w, KindMain);
    // The factory block's angle is 180.
    EXPECT_EQ(w.editor().angleBar->value(), 180);
    EXPECT_TRUE(w.form->editModeLabel->text().contains(QStringLiteral("factory")));
    w.editor().angleBar->setValue(150);
    EXPECT_EQ(w.form->changeCountLabel->text(),
              QStringLiteral("1 setting differs from the factory settings"));
    const QString saved = dir.filePath(QStringLiteral("new.svo"));
    w.dialogAnswer = saved;
    w.form->onSaveClicked();
    // The saved file is the factory block with only its two angle bytes changed to 150.
    ServoParams expected = factoryBlock(KindMain);
    expected[ParamOffset::Angle] = expected[ParamOffset::AngleCopy] = 150;
    EXPECT_EQ(readBlock(saved), expected);
}

// Answering the kind question with no kind leaves the window not editing and the editor disabled.
TEST(Editor, ACancelledKindQuestionChangesNothing) {
    QTemporaryDir dir;
    SimWindow w(withoutServo());
    w.tick();
    w.dialogAnswer = writeBlock(dir, "x.svo", factoryBlock(KindMain));
    w.editKindAnswer = KindNone;
    w.form->onOpenClicked();
    EXPECT_EQ(w.editKindQuestions.size(), 1);
    EXPECT_EQ(w.form->editKind(), KindNone);
    EXPECT_FALSE(w.editor().angleBar->isEnabled());
}

struct InsertCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool edited;
};

class ServoPutIn : public ::testing::TestWithParam<InsertCase> {};

// A servo put in ends the editing; edits not in a file are asked about first, and the editor
// then shows the servo's settings, the new bottom of the history.
TEST_P(ServoPutIn, EndsTheEditingAskingFirstAboutUnsavedEdits) {
    const InsertCase& c = GetParam();
    QTemporaryDir dir;
    SimWindow w(withoutServo());
    w.tick();
    startEditing(w, KindMain);
    // Only the edited cases have anything unsaved to ask about.
    if (c.edited)
        w.editor().angleBar->setValue(61);
    // The answer to the question and the path for a Save are set before the servo arrives, because
    // the question comes while the arrival is handled.
    w.answer = c.answer;
    const QString saved = dir.filePath(QStringLiteral("desk.svo"));
    w.dialogAnswer = saved;

    w.sim.insertServo();
    w.tick();
    // Lets any handling queued by the arrival run before the checks.
    QCoreApplication::processEvents();

    EXPECT_EQ(w.questions.size(), c.edited ? 1 : 0);
    if (c.edited) {
        EXPECT_TRUE(w.questions[0].contains(QStringLiteral("Servo Angle"))) << "names the edits";
    }
    EXPECT_EQ(w.form->editKind(), KindNone);
    EXPECT_TRUE(w.form->editModeLabel->isHidden());
    EXPECT_EQ(w.editor().angleBar->value(), 180) << "the servo's settings";
    EXPECT_TRUE(w.form->changeMarks->changed().isEmpty());
    EXPECT_FALSE(w.form->history->undoAction()->isEnabled()) << "the desk's edits are gone";
    // A file is written only when there were edits and the answer was Save, and it then holds the
    // edited angle of 61.
    const bool saveWanted = c.edited && c.answer == QMessageBox::Save;
    EXPECT_EQ(QFile::exists(saved), saveWanted);
    if (saveWanted) {
        EXPECT_EQ(readBlock(saved)[ParamOffset::Angle], 61);
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, ServoPutIn,
                         ::testing::Values(InsertCase{"Unedited", QMessageBox::Discard, false},
                                           InsertCase{"Saved", QMessageBox::Save, true},
                                           InsertCase{"Discarded", QMessageBox::Discard, true}),
                         [](const ::testing::TestParamInfo<InsertCase>& info) {
                             return info.param.name;
                         });

// Triggering the action while editing ends the editing. With unsaved edits it asks first: Cancel
// keeps everything and Discard ends the editing.
TEST(Editor, LeavingByTheMenuCanBeCancelled) {
    SimWindow w(withoutServo());
    w.tick();
    startEditing(w, KindSecond);
    w.editor().proptlBar->setValue(99);
    w.answer = QMessageBox::Cancel;
    w.form->editWithoutServoAction->trigger();
    EXPECT_EQ(w.questions.size(), 1);
    EXPECT_EQ(w.form->editKind(), KindSecond);
    EXPECT_EQ(w.editor().proptlBar->value(), 99);

    w.answer = QMessageBox::Discard;
    w.form->editWithoutServoAction->trigger();
    EXPECT_EQ(w.form->editKind(), KindNone);
    EXPECT_FALSE(w.editor().proptlBar->isEnabled());
}

// ---------------------------------------------------------------------- questions before WRITE

struct ImplausibleCase {
    const char* name;
    std::function<void(ServoParams&)> change;
    const char* setting;
};

class ImplausibleWrite : public ::testing::TestWithParam<ImplausibleCase> {};

// The change is made to the servo's block before the window starts, so the window reads
// implausible settings. No sends nothing to the adapter, and Yes writes the block.
TEST_P(ImplausibleWrite, IsAskedAboutAndNothingIsSentOnNo) {
    Scenario s;
    GetParam().change(s.block);
    SimWindow w(s);
    w.tick();
    w.clearWire();
    w.answer = QMessageBox::No;
    w.form->onWriteClicked();
    ASSERT_EQ(w.questions.size(), 1);
    EXPECT_TRUE(w.questions[0].contains(QLatin1String(GetParam().setting)))
        << w.questions[0].toStdString();
    EXPECT_FALSE(wrote(w));
    EXPECT_TRUE(w.commands().empty()) << "nothing at all goes to the adapter";

    w.answer = QMessageBox::Yes;
    w.form->onWriteClicked();
    // The second WRITE is asked about too, and with Yes the block is written.
    EXPECT_EQ(w.questions.size(), 2);
    EXPECT_TRUE(wrote(w));
}

INSTANTIATE_TEST_SUITE_P(
    Write, ImplausibleWrite,
    ::testing::Values(ImplausibleCase{"Date",
                                      [](ServoParams& b) {
                                          // A zero year, month and day, which the question shows
                                          // as 2000/0/0.
                                          b[ParamOffset::MadeYear] = 0;
                                          b[ParamOffset::MadeMonth] = 0;
                                          b[ParamOffset::MadeDay] = 0;
                                      },
                                      "Manufacture is 2000/0/0"},
                      ImplausibleCase{"OverloadLevel",
                                      [](ServoParams& b) { b[ParamOffset::Level1Pwm] = 10; },
                                      "Level 1 PWM is 3.9 %"}),
    [](const ::testing::TestParamInfo<ImplausibleCase>& info) { return info.param.name; });

TEST(Write, PlausibleSettingsGoWithoutAQuestion) {
    SimWindow w;
    w.tick();
    // 120 is a plausible angle, so WRITE goes through without a question and the servo holds it.
    w.editor().angleBar->setValue(120);
    w.form->onWriteClicked();
    EXPECT_TRUE(w.questions.isEmpty());
    EXPECT_EQ(servoMemory(w)[ParamOffset::Angle], 120);
}

// The block has no kind of its own: a file is known as kind 4 only because it was edited as one
// in this session. WRITE into a kind-3 servo asks.
TEST(Write, AFileMadeForTheOtherKindIsAskedAbout) {
    QTemporaryDir dir;
    // The servo inserted later is kind 3.
    SimWindow w(withoutServo(3));
    w.tick();
    startEditing(w, KindSecond);
    w.editor().secondPwmBar->setValue(150);
    const QString profile = dir.filePath(QStringLiteral("four.svo"));
    w.dialogAnswer = profile;
    w.form->onSaveClicked();
    // Leaving the editing after SAVE asks nothing, since the edits are in the file.
    w.form->editWithoutServoAction->trigger();
    ASSERT_EQ(w.form->editKind(), KindNone);
    ASSERT_TRUE(w.questions.isEmpty()) << "saved: nothing to ask about";

    w.sim.insertServo();
    w.tick();
    // The kind-3 servo's page.
    ASSERT_EQ(w.page(), 1);
    w.dialogAnswer = profile;
    // Opens the file saved while editing as kind 4, a kind the session remembers for it.
    w.form->onOpenClicked();
    // Cleared so that wrote() sees only what the WRITEs send.
    w.clearWire();
    w.answer = QMessageBox::No;
    w.form->onWriteClicked();
    ASSERT_EQ(w.questions.size(), 1);
    EXPECT_TRUE(w.questions[0].contains(QStringLiteral("kind-4 servo (four.svo)")))
        << w.questions[0].toStdString();
    EXPECT_TRUE(w.questions[0].contains(QStringLiteral("is kind 3")));
    EXPECT_FALSE(wrote(w));

    w.answer = QMessageBox::Yes;
    w.form->onWriteClicked();
    EXPECT_TRUE(wrote(w));
    // A third WRITE goes without a question, so the count stays at two.
    w.form->onWriteClicked();
    EXPECT_EQ(w.questions.size(), 2) << "once said yes to, the settings are this servo's";
}

// With a servo present, a file not edited in this session takes the servo's page, so neither its
// kind nor the WRITE is asked about.
TEST(Write, AFileOfTheSameKindOrOfNoKnownKindIsNotAskedAbout) {
    QTemporaryDir dir;
    SimWindow w;
    w.tick();
    w.dialogAnswer = writeBlock(dir, "unknown.svo", factoryBlock(KindMain));
    w.form->onOpenClicked();
    w.form->onWriteClicked();
    EXPECT_TRUE(w.questions.isEmpty());
    EXPECT_TRUE(w.editKindQuestions.isEmpty()) << "with a servo its kind is the file's page";
}

} // namespace
