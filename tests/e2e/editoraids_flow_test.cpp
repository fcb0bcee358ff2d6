// What helps a user not lose work in the window: marks on the settings the servo doesn't hold
// yet, undo and redo of every change, the backups list, tooltips, the context menu and keys.
#include "flowfixture.h"
#include "namedwidget.h"

#include "backupsdialog.h"
#include "changemarks.h"
#include "editorhistory.h"
#include "floatspinedit.h"
#include "keyboardaids.h"
#include "parameterfile.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// The editor's settings laid over a zero block: equal blocks mean equal editors.
ServoParams editorBlock(const MainWindow& form) {
    ServoParams block{};
    encodeSettings(KindMain, form.editor->settings(), block);
    return block;
}

// Copies the simulated servo's memory into a zero block, so that a file or an editor block can be
// compared with what the servo holds, byte by byte.
ServoParams servoBlock(const SimWindow& w) {
    ServoParams block{};
    std::copy(w.sim.adapter().servoMemory().begin(), w.sim.adapter().servoMemory().end(),
              block.begin());
    return block;
}

// Opening a file marks exactly the settings that differ from the servo, a WRITE clears every mark,
// and a mark follows the value rather than the edits made.
TEST(EditorAids, MarksShowWhatOpenChangesAndClearAfterWrite) {
    SimWindow w;
    w.tick();
    ChangeMarks& marks = *w.form->changeMarks;
    // Right after the servo is read the editor matches it, so nothing is marked and the count
    // label stays hidden.
    EXPECT_TRUE(marks.changed().isEmpty());
    EXPECT_TRUE(w.form->changeCountLabel->isHidden());

    QTemporaryDir dir;
    // The file starts as a copy of the servo, so only the bytes set below differ. Both angle bytes
    // are set because the editor writes the angle into both.
    ServoParams file = servoBlock(w);
    file[ParamOffset::Angle] = 90;
    file[ParamOffset::AngleCopy] = 90;
    file[ParamOffset::ModeFlags] ^= 0x03; // inversion
    w.dialogAnswer = writeBlock(dir, "other.svo", file);
    w.form->onOpenClicked();
    // The marks name the two changed settings in this order. The untouched neutral setting stays
    // unmarked, and the label counts two in the plural.
    EXPECT_EQ(marks.changed(),
              QStringList({QStringLiteral("Servo Angle"), QStringLiteral("Inversion")}));
    EXPECT_TRUE(marks.isMarked(w.editor().angleLabel));
    EXPECT_TRUE(marks.isMarked(w.editor().inversionBox));
    EXPECT_FALSE(marks.isMarked(w.editor().neutralLabel));
    EXPECT_FALSE(w.form->changeCountLabel->isHidden());
    EXPECT_EQ(w.form->changeCountLabel->text(), QStringLiteral("2 settings differ from the servo"));

    w.form->onWriteClicked();
    EXPECT_TRUE(marks.changed().isEmpty()) << "the servo holds what the editor shows";
    EXPECT_FALSE(marks.isMarked(w.editor().angleLabel));
    EXPECT_TRUE(w.form->changeCountLabel->isHidden());

    // Changing a value back to the servo's clears its mark again.
    const int angle = w.editor().angleBar->value();
    // Ten below the servo's angle marks the angle. Setting the servo's exact value again clears
    // the mark, so marks compare values and don't count edits.
    w.editor().angleBar->setValue(angle - 10);
    EXPECT_EQ(marks.changed(), QStringList{QStringLiteral("Servo Angle")});
    w.editor().angleBar->setValue(angle);
    EXPECT_TRUE(marks.changed().isEmpty());
}

// Each of five user actions must be one undo step, and undo and redo must walk back and forth
// through the exact encoded blocks recorded after each action.
TEST(EditorAids, UndoAndRedoRestoreTheExactSettingsStepByStep) {
    SimWindow w;
    w.tick();
    EditorPages& e = w.editor();
    QUndoStack& stack = *w.form->history->stack();
    // The stack may already hold commands, so the count is checked relative to this base.
    const int base = stack.count();
    // states[0] is the block before any action. Each push below records the block after one
    // action.
    std::vector<ServoParams> states{editorBlock(*w.form)};

    e.neutralBar->setValue(e.neutralBar->value() + 7);
    states.push_back(editorBlock(*w.form));
    e.inversionBox->click();
    states.push_back(editorBlock(*w.form));
    // The interlock halves the angle with the click: still one step.
    e.narrowBandBox->click();
    states.push_back(editorBlock(*w.form));
    // A drag is one step, whatever values it passes.
    e.dampingBar->setSliderDown(true);
    for (int v : {10, 40, 70})
        e.dampingBar->setValue(v);
    e.dampingBar->setSliderDown(false);
    states.push_back(editorBlock(*w.form));
    // Adding one modulo 3 always picks another of the three entries, for example index 2 becomes
    // 0, so the change is real.
    e.lostSignalBox->setCurrentIndex((e.lostSignalBox->currentIndex() + 1) % 3);
    states.push_back(editorBlock(*w.form));
    // Five actions give five commands: the interlocked click and the whole drag each added only
    // one.
    ASSERT_EQ(stack.count(), base + 5);

    // Walks from the last state down to states[0]. The counter is unsigned, so the loop stops at i
    // > 0 instead of going below zero.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        w.form->history->undoAction()->trigger();
        EXPECT_EQ(editorBlock(*w.form), states[i - 1]) << "undo to state " << i - 1;
    }
    // After every undo the narrow band box is clear, and the SSR box it had disabled is enabled
    // again.
    EXPECT_FALSE(e.narrowBandBox->isChecked());
    EXPECT_TRUE(e.ssrBox->isEnabled()) << "the interlock undone with its box";
    // Redo replays the steps in order, from states[1] through the last.
    for (std::size_t i = 1; i < states.size(); ++i) {
        w.form->history->redoAction()->trigger();
        EXPECT_EQ(editorBlock(*w.form), states[i]) << "redo to state " << i;
    }
}

// READ and OPEN each replace the whole editor, yet one undo brings back the edit made before them,
// and the step is named after the action.
TEST(EditorAids, ReadAndOpenAreOneUndoStepEach) {
    SimWindow w;
    w.tick();
    QUndoStack& stack = *w.form->history->stack();
    // A local edit, so that READ visibly replaces something.
    w.editor().angleBar->setValue(60);
    const ServoParams edited = editorBlock(*w.form);

    w.form->onReadClicked();
    EXPECT_NE(editorBlock(*w.form), edited);
    EXPECT_EQ(stack.undoText(), QStringLiteral("READ"));
    w.form->history->undoAction()->trigger();
    EXPECT_EQ(editorBlock(*w.form), edited) << "the edit before READ is back";

    QTemporaryDir dir;
    ServoParams file = servoBlock(w);
    // Only the neutral byte differs from the servo, so opening the file changes the editor.
    file[ParamOffset::Neutral] = 20;
    w.dialogAnswer = writeBlock(dir, "n.svo", file);
    // Undoing READ left it on the redo side. QUndoStack drops redo commands on a new push, so OPEN
    // discards it and one undo goes straight back to the edit.
    w.form->onOpenClicked();
    EXPECT_EQ(stack.undoText(), QStringLiteral("OPEN"));
    w.form->history->undoAction()->trigger();
    EXPECT_EQ(editorBlock(*w.form), edited);
}

/// The test's own backup folder: the list shows this test's backups only.
struct OwnDataHome {
    // Keeps the current value, then points XDG_DATA_HOME at the temporary directory. The directory
    // is declared first, so it exists before the constructor body runs.
    OwnDataHome() : saved(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    }
    // The variable is restored in the destructor body, which runs before the directory member is
    // removed.
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", saved); }
    QTemporaryDir dir;
    QByteArray saved;
};

// A WRITE keeps a backup of what the servo held, and loading that backup from the list restores it
// into the editor without sending it to the servo.
TEST(EditorAids, ABackupLoadedFromTheListComesBackIntoTheEditor) {
    // Declared before the window, so it is destroyed after the window, and the window's backups
    // are stored in and listed from this directory only.
    OwnDataHome home;
    SimWindow w;
    w.tick();
    const ServoParams before = editorBlock(*w.form);
    const int angle = w.editor().angleBar->value();
    w.editor().angleBar->setValue(angle / 2);
    // Writes the halved angle. Afterwards the servo holds the editor's settings, so nothing is
    // marked.
    w.form->onWriteClicked();
    ASSERT_TRUE(w.form->changeMarks->changed().isEmpty());

    QString shownFirst;
    QStringList comparison;
    // Stands in for running the dialog. It records the first row's third column, loads the first
    // listed backup file, asks the dialog to compare it with the editor, and returns that path as
    // the one chosen.
    w.form->runBackupsDialog = [&](BackupsDialog* dialog) {
        EXPECT_GE(dialog->list->topLevelItemCount(), 1);
        shownFirst = dialog->list->topLevelItem(0)->text(2);
        ServoParams backup{};
        std::string error;
        EXPECT_TRUE(loadParameterFile(w.session->backupStore().list()[0].path.toStdString(), backup,
                                      &error));
        comparison = dialog->comparison(backup);
        return w.session->backupStore().list()[0].path;
    };
    w.form->backupsAction->trigger();
    // The first row is the backup made by WRITE, and its first listed difference is the angle.
    EXPECT_EQ(shownFirst, QStringLiteral("WRITE"));
    ASSERT_FALSE(comparison.isEmpty());
    EXPECT_TRUE(comparison[0].startsWith(QStringLiteral("Servo Angle: backup ")))
        << comparison.join('\n').toStdString();
    // The editor now holds the servo's settings from before the WRITE, and these differ from the
    // halved angle the servo holds.
    EXPECT_EQ(editorBlock(*w.form), before) << "the settings before the WRITE";
    EXPECT_EQ(w.form->changeMarks->changed(), QStringList{QStringLiteral("Servo Angle")})
        << "not yet in the servo";
}

// Every visible slider, check box, spin box and combo box on both editor pages has a tooltip, and
// a disabled control's tooltip says why it is disabled.
TEST(EditorAids, EveryControlSaysWhatItDoesAndWhyItIsDisabled) {
    Scenario old;
    // A servo made in April 2019, earlier than DEFAULT's first date.
    old.block = Scenario::defaultBlock("OLD", 2019, 4, 1);
    SimWindow w(old);
    w.tick();
    // Only the four control types are checked and hidden ones are skipped, the same filter
    // editorControls applies.
    for (QWidget* page : {namedChild<QWidget>(*w.form, "cxtbsht1"), w.form->secondKindPage})
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (!qobject_cast<QSlider*>(child) && !qobject_cast<QCheckBox*>(child) &&
                !qobject_cast<QAbstractSpinBox*>(child) && !qobject_cast<QComboBox*>(child))
                continue;
            if (child->isHidden())
                continue;
            EXPECT_FALSE(child->toolTip().isEmpty()) << child->objectName().toStdString();
        }
    EXPECT_TRUE(w.editor().angleLabel->toolTip().contains(QStringLiteral("Range: ")));
    EXPECT_FALSE(w.form->defaultButton->isEnabled());
    EXPECT_TRUE(w.form->defaultButton->toolTip().contains(
        QStringLiteral("only kind-3 servos made in May 2020 or later")));
    EXPECT_TRUE(w.form->readButton->toolTip().contains(QStringLiteral("Ctrl+R")));

    // Setting SSR disables the narrow band box, whose tooltip then says what to clear. Turning
    // overload off does the same for the level time edit.
    w.editor().ssrBox->click();
    EXPECT_FALSE(w.editor().narrowBandBox->isEnabled());
    EXPECT_TRUE(w.editor().narrowBandBox->toolTip().contains(QStringLiteral("Clear SSR first")));
    w.editor().overloadBox->setChecked(false);
    EXPECT_TRUE(w.editor().level1TimeEdit->toolTip().contains(QStringLiteral("Off while")));
}

// The context menu lists six actions in a fixed order, and the keys reach READ, the backups list,
// undo and redo.
TEST(EditorAids, TheContextMenuAndTheKeysReachTheirActions) {
    SimWindow w;
    w.tick();
    QMenu* menu = w.form->contextMenu();
    QStringList texts;
    // Separators are skipped, so the count covers actions only.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    ASSERT_EQ(texts.size(), 6);
    EXPECT_EQ(texts[0], QStringLiteral("Backups…"));
    EXPECT_EQ(texts[1], QStringLiteral("Edit without a servo…"));
    // The servo's settings are the bottom of the history: nothing to undo yet.
    EXPECT_EQ(texts[2], QStringLiteral("Undo"));
    EXPECT_EQ(texts[3], QStringLiteral("Redo"));
    EXPECT_EQ(texts[4], QStringLiteral("Verify after WRITE"));
    EXPECT_EQ(texts[5], QStringLiteral("Production…"));
    // One step down the angle makes the undo action name the step it would undo.
    w.editor().angleBar->setValue(w.editor().angleBar->value() - 1);
    EXPECT_EQ(w.form->history->undoAction()->text(), QStringLiteral("Undo Change a setting"))
        << "names the step";

    EXPECT_FALSE(w.session->verify());
    w.form->verifyAction->trigger();
    // Lets queued handling run before the session's verify flag is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.session->verify());

    const qsizetype before = w.lineCount();
    // Ctrl+R performs a READ, which logs exactly one line.
    QTest::keyClick(w.form.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(w.linesAfter(before), QStringList{QStringLiteral("Success read parameter!")});

    int shown = 0;
    // Counts the runs and returns an empty path, so Ctrl+B opens the list once and loads nothing.
    w.form->runBackupsDialog = [&shown](BackupsDialog*) {
        ++shown;
        return QString();
    };
    QTest::keyClick(w.form.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);

    w.editor().angleBar->setValue(40);
    // Ctrl+Z takes the angle away from 40, and Ctrl+Shift+Z then brings 40 back.
    QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(w.editor().angleBar->value(), 40) << "Ctrl+Z undid the change";
    QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.editor().angleBar->value(), 40) << "Ctrl+Shift+Z redid it";
}

// Tab moves down the bars and then into the check boxes, and the focus mark follows each focused
// control.
TEST(EditorAids, TabGoesDownTheBarsThenTheBoxesWithAVisibleMark) {
    SimWindow w;
    w.tick();
    // Keyboard focus and key clicks need an active window, so the test waits for one.
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    EditorPages& e = w.editor();
    // Focus given for the Tab reason, so the mark appears on the angle bar from the start.
    e.angleBar->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w.form->focusMark->marked(), e.angleBar);
    EXPECT_FALSE(w.form->focusMark->isHidden());
    const QList<QWidget*> order = {e.neutralBar,     e.dampingBar,   e.pwmBar,
                                   e.sensitivityBar, e.softStartBox, e.inversionBox};
    for (QWidget* next : order) {
        // Each press goes to the widget that has the focus, so it starts from the control reached
        // last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        EXPECT_EQ(w.form->focusMark->marked(), next);
    }
    // The mark surrounds the control it marks.
    EXPECT_TRUE(w.form->focusMark->geometry().contains(e.inversionBox->geometry()));
}

// The buttons were out of Tab's reach: a keyboard user could edit every setting and send none.
TEST(EditorAids, TabGoesOnThroughTheButtonColumnAndBackToTheEditor) {
    SimWindow w;
    w.tick();
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    EditorPages& e = w.editor();
    MainWindow& f = *w.form;
    // Runs with overload off and on, because that changes which control ends the page.
    for (bool overload : {false, true}) {
        e.overloadBox->setChecked(overload);
        // The page's last control: the levels are passed over while they are off.
        QWidget* last = overload ? static_cast<QWidget*>(e.level3PwmEdit) : e.overloadBox;
        last->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), last);
        const QList<QWidget*> order = {f.readButton,   f.writeButton,   f.openButton, f.saveButton,
                                       f.updateButton, f.defaultButton, f.exitButton, e.angleBar};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
    }
    // Back again with Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The loop leaves the focus on the angle bar, so one Shift+Tab returns to EXIT.
    EXPECT_EQ(QApplication::focusWidget(), f.exitButton);

    // The kind-4 page leads on to the buttons as well.
    namedChild<QStackedWidget>(f, "cxpgcntrl1")->setCurrentWidget(f.secondKindPage);
    e.secondInversionBox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.readButton);
}

// A focused button looks different from an unfocused one, and Return, Enter and Space each press
// it once.
TEST(EditorAids, AFocusedButtonShowsItAndEnterOrSpacePressesIt) {
    SimWindow w;
    w.tick();
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    CornerButton* read = w.form->readButton;
    // The editor was unavailable until the servo came, and the focus went on to the buttons.
    w.editor().angleBar->setFocus(Qt::TabFocusReason);
    // The button's look without focus, grabbed while the angle bar holds the focus, so the
    // comparison sees only the focus drawing.
    const QImage plain = read->grab().toImage();
    read->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(read->hasFocus());
    EXPECT_NE(read->grab().toImage(), plain) << "the focus is drawn";

    // Each of the three keys triggers one READ and adds exactly the success line to the log.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const qsizetype before = w.lineCount();
        QTest::keyClick(read, key);
        EXPECT_EQ(w.linesAfter(before), QStringList{QStringLiteral("Success read parameter!")})
            << "key " << key;
    }
    // A click leaves the keyboard where it was.
    w.editor().angleBar->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(w.form->writeButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), w.editor().angleBar);
}

struct ButtonKeyCase {
    int year; // the servo's manufacture year: DEFAULT is for servos made in May 2020 or later
    bool defaultSends;
};

// For a 2022 servo DEFAULT works: its tooltip names Ctrl+D and the key sends commands. For a 2019
// servo neither holds. In both cases Ctrl+Q closes the window and releases the adapter.
TEST(EditorAids, CtrlDRestoresWhereDefaultIsAvailableAndCtrlQCloses) {
    for (const ButtonKeyCase c : {ButtonKeyCase{2022, true}, ButtonKeyCase{2019, false}}) {
        Scenario scenario;
        // Made in June of the case's year, so 2022 falls after May 2020 and 2019 before it.
        scenario.block = Scenario::defaultBlock("KEYS", c.year, 6, 1);
        SimWindow w(scenario);
        w.tick();
        EXPECT_TRUE(w.form->defaultButton->toolTip().contains(QStringLiteral("Ctrl+D")) ==
                    c.defaultSends)
            << "the key is named where it works";
        // Emptied so that only commands caused by Ctrl+D are counted.
        w.clearWire();
        QTest::keyClick(w.form.get(), Qt::Key_D, Qt::ControlModifier);
        // Any command on the wire counts as DEFAULT having been sent.
        EXPECT_EQ(!w.commands().empty(), c.defaultSends) << c.year;

        EXPECT_TRUE(w.form->exitButton->toolTip().contains(QStringLiteral("Ctrl+Q")));
        QTest::keyClick(w.form.get(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(w.form->isVisible());
        EXPECT_EQ(exchange(*w.form).activeAdapter, nullptr) << "EXIT released the adapter";
    }
}

/// Every control of both editor pages an assistive technology can reach.
QList<QWidget*> editorControls(const MainWindow& form) {
    // Uses the same four control types and the same skipping of hidden widgets as the tooltip
    // check.
    QList<QWidget*> controls;
    for (QWidget* page : {namedChild<QWidget>(form, "cxtbsht1"), form.secondKindPage})
        for (QWidget* child : page->findChildren<QWidget*>())
            if ((qobject_cast<QSlider*>(child) || qobject_cast<QCheckBox*>(child) ||
                 qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QComboBox*>(child)) &&
                !child->isHidden())
                controls << child;
    return controls;
}

// A screen reader met nameless sliders, tooltips read out with their markup, and the PWM bar's
// position 255 where the screen shows 100 %.
TEST(EditorAids, AssistiveTechnologyHearsNamesPlainDescriptionsAndShownValues) {
    SimWindow w;
    w.tick();
    EditorPages& e = w.editor();
    const QList<QWidget*> controls = editorControls(*w.form);
    // At least twenty controls, so a filter that found almost none can't pass.
    ASSERT_GE(controls.size(), 20);
    QStringList names;
    for (QWidget* control : controls) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(a, nullptr);
        const std::string what = control->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << what;
        const QString description = a->text(QAccessible::Description);
        EXPECT_FALSE(description.isEmpty()) << what;
        // A '<' would mean the tooltip's markup was passed on as plain text.
        EXPECT_FALSE(description.contains(QLatin1Char('<')))
            << what << ": " << description.toStdString();
        names << a->text(QAccessible::Name);
    }
    EXPECT_TRUE(names.contains(QStringLiteral("PWM Power")));
    EXPECT_TRUE(names.contains(QStringLiteral("Level 2 time in seconds")));

    // Each bar's value is what its label shows, in the label's unit.
    const std::pair<QSlider*, QLabel*> bars[] = {
        {e.angleBar, e.angleLabel},
        {e.neutralBar, e.neutralLabel},
        {e.dampingBar, e.dampingLabel},
        {e.pwmBar, e.pwmLabel},
        {e.sensitivityBar, e.sensitivityLabel},
        {e.secondPwmBar, e.secondPwmLabel},
        {e.proptlBar, e.proptlLabel},
    };
    for (const auto& [bar, label] : bars) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar);
        ASSERT_NE(a->valueInterface(), nullptr);
        // Sets the bar one below its maximum, then expects the accessible value to equal the
        // label's text after ": ". For example, "PWM Power: 74.9 %" gives "74.9 %".
        bar->setValue(bar->maximum() - 1);
        EXPECT_EQ(a->text(QAccessible::Value),
                  label->text().section(QStringLiteral(": "), 1).trimmed())
            << label->text().toStdString();
    }
    // At 255 the bar reads 100.0 % and its range is in percent as well. The maximum is 100 and the
    // minimum is 100 × 100 / 255 ≈ 39.2, which is a bar position of 100 in the same scale.
    e.pwmBar->setValue(255);
    QAccessibleInterface* pwm = QAccessible::queryAccessibleInterface(e.pwmBar);
    EXPECT_EQ(pwm->text(QAccessible::Value), QStringLiteral("100.0 %"));
    EXPECT_DOUBLE_EQ(pwm->valueInterface()->currentValue().toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(pwm->valueInterface()->maximumValue().toDouble(), 100.0);
    EXPECT_NEAR(pwm->valueInterface()->minimumValue().toDouble(), 100.0 * 100 / 255, 0.05);
    // Set in percent, as it is read.
    pwm->valueInterface()->setCurrentValue(75.0);
    // 75 % of 255 is 191.25. The bar lands on a whole position, and the label shows 74.9 %, which
    // is 191 / 255.
    EXPECT_EQ(e.pwmLabel->text(), QStringLiteral("PWM Power: 74.9 %"));
    // Words stay words.
    e.sensitivityBar->setValue(0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(e.sensitivityBar)->text(QAccessible::Value),
              e.sensitivityLabel->text().section(QStringLiteral(": "), 1).trimmed());

    // A spin edit's value is the number shown, its unit in its name.
    QAccessibleInterface* level = QAccessible::queryAccessibleInterface(e.level1TimeEdit);
    // The spin edit's value is its text without prefix or suffix, and its name carries the unit.
    EXPECT_EQ(level->text(QAccessible::Value), e.level1TimeEdit->cleanText());
    EXPECT_EQ(level->text(QAccessible::Name), QStringLiteral("Level 1 time in seconds"));

    // Descriptions follow the tooltips as they change.
    e.ssrBox->click();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(e.narrowBandBox)
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("Clear SSR first")));
    // The buttons are named by their captions.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.form->exitButton)->text(QAccessible::Name),
              QStringLiteral("EXIT"));
}

} // namespace
