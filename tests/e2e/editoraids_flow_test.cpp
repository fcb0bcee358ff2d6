// What helps a user not lose work in the window: marks on the settings the servo doesn't hold
// yet, undo and redo of every change, the backups list, tooltips, the context menu and keys.
#include "flowfixture.h"

#include "backupsdialog.h"
#include "changemarks.h"
#include "editorhistory.h"
#include "floatspinedit.h"
#include "keyboardaids.h"
#include "parameterfile.h"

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

QString writeBlock(const QTemporaryDir& dir, const char* name, const ServoParams& block) {
    const QString path = dir.filePath(QLatin1String(name));
    ParameterFileWriter file(path);
    QString error;
    EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
    return path;
}

ServoParams servoBlock(const SimWindow& w) {
    ServoParams block{};
    std::copy(w.sim.adapter().servoMemory().begin(), w.sim.adapter().servoMemory().end(),
              block.begin());
    return block;
}

TEST(EditorAids, MarksShowWhatOpenChangesAndClearAfterWrite) {
    SimWindow w;
    w.tick();
    ChangeMarks& marks = *w.form->changeMarks;
    EXPECT_TRUE(marks.changed().isEmpty());
    EXPECT_TRUE(w.form->changeCountLabel->isHidden());

    QTemporaryDir dir;
    ServoParams file = servoBlock(w);
    file[ParamOffset::Angle] = 90;
    file[ParamOffset::AngleCopy] = 90;
    file[ParamOffset::ModeFlags] ^= 0x03; // inversion
    w.dialogAnswer = writeBlock(dir, "other.svo", file);
    w.form->onOpenClicked();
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
    w.editor().angleBar->setValue(angle - 10);
    EXPECT_EQ(marks.changed(), QStringList{QStringLiteral("Servo Angle")});
    w.editor().angleBar->setValue(angle);
    EXPECT_TRUE(marks.changed().isEmpty());
}

TEST(EditorAids, UndoAndRedoRestoreTheExactSettingsStepByStep) {
    SimWindow w;
    w.tick();
    EditorPages& e = w.editor();
    QUndoStack& stack = *w.form->history->stack();
    const int base = stack.count();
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
    e.lostSignalBox->setCurrentIndex((e.lostSignalBox->currentIndex() + 1) % 3);
    states.push_back(editorBlock(*w.form));
    ASSERT_EQ(stack.count(), base + 5);

    for (std::size_t i = states.size() - 1; i > 0; --i) {
        w.form->history->undoAction()->trigger();
        EXPECT_EQ(editorBlock(*w.form), states[i - 1]) << "undo to state " << i - 1;
    }
    EXPECT_FALSE(e.narrowBandBox->isChecked());
    EXPECT_TRUE(e.ssrBox->isEnabled()) << "the interlock undone with its box";
    for (std::size_t i = 1; i < states.size(); ++i) {
        w.form->history->redoAction()->trigger();
        EXPECT_EQ(editorBlock(*w.form), states[i]) << "redo to state " << i;
    }
}

TEST(EditorAids, ReadAndOpenAreOneUndoStepEach) {
    SimWindow w;
    w.tick();
    QUndoStack& stack = *w.form->history->stack();
    w.editor().angleBar->setValue(60);
    const ServoParams edited = editorBlock(*w.form);

    w.form->onReadClicked();
    EXPECT_NE(editorBlock(*w.form), edited);
    EXPECT_EQ(stack.undoText(), QStringLiteral("READ"));
    w.form->history->undoAction()->trigger();
    EXPECT_EQ(editorBlock(*w.form), edited) << "the edit before READ is back";

    QTemporaryDir dir;
    ServoParams file = servoBlock(w);
    file[ParamOffset::Neutral] = 20;
    w.dialogAnswer = writeBlock(dir, "n.svo", file);
    w.form->onOpenClicked();
    EXPECT_EQ(stack.undoText(), QStringLiteral("OPEN"));
    w.form->history->undoAction()->trigger();
    EXPECT_EQ(editorBlock(*w.form), edited);
}

/// The test's own backup folder: the list shows this test's backups only.
struct OwnDataHome {
    OwnDataHome() : saved(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    }
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", saved); }
    QTemporaryDir dir;
    QByteArray saved;
};

TEST(EditorAids, ABackupLoadedFromTheListComesBackIntoTheEditor) {
    OwnDataHome home;
    SimWindow w;
    w.tick();
    const ServoParams before = editorBlock(*w.form);
    const int angle = w.editor().angleBar->value();
    w.editor().angleBar->setValue(angle / 2);
    w.form->onWriteClicked();
    ASSERT_TRUE(w.form->changeMarks->changed().isEmpty());

    QString shownFirst;
    QStringList comparison;
    w.form->runBackupsDialog = [&](BackupsDialog* dialog) {
        EXPECT_GE(dialog->list->topLevelItemCount(), 1);
        shownFirst = dialog->list->topLevelItem(0)->text(2);
        ServoParams backup{};
        QString error;
        EXPECT_TRUE(loadParameterFile(w.session->backupStore().list()[0].path, backup, &error));
        comparison = dialog->comparison(backup);
        return w.session->backupStore().list()[0].path;
    };
    w.form->backupsAction->trigger();
    EXPECT_EQ(shownFirst, QStringLiteral("WRITE"));
    ASSERT_FALSE(comparison.isEmpty());
    EXPECT_TRUE(comparison[0].startsWith(QStringLiteral("Servo Angle: backup ")))
        << comparison.join('\n').toStdString();
    EXPECT_EQ(editorBlock(*w.form), before) << "the settings before the WRITE";
    EXPECT_EQ(w.form->changeMarks->changed(), QStringList{QStringLiteral("Servo Angle")})
        << "not yet in the servo";
}

TEST(EditorAids, EveryControlSaysWhatItDoesAndWhyItIsDisabled) {
    Scenario old;
    old.block = Scenario::defaultBlock("OLD", 2019, 4, 1);
    SimWindow w(old);
    w.tick();
    for (QWidget* page : {w.form->mainParameterPage, w.form->secondKindPage})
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

    w.editor().ssrBox->click();
    EXPECT_FALSE(w.editor().narrowBandBox->isEnabled());
    EXPECT_TRUE(w.editor().narrowBandBox->toolTip().contains(QStringLiteral("Clear SSR first")));
    w.editor().overloadBox->setChecked(false);
    EXPECT_TRUE(w.editor().level1TimeEdit->toolTip().contains(QStringLiteral("Off while")));
}

TEST(EditorAids, TheContextMenuAndTheKeysReachTheirActions) {
    SimWindow w;
    w.tick();
    QMenu* menu = w.form->contextMenu();
    QStringList texts;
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
    w.editor().angleBar->setValue(w.editor().angleBar->value() - 1);
    EXPECT_EQ(w.form->history->undoAction()->text(), QStringLiteral("Undo Change a setting"))
        << "names the step";

    EXPECT_FALSE(w.session->verify());
    w.form->verifyAction->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.session->verify());

    const qsizetype before = w.lineCount();
    QTest::keyClick(w.form.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(w.linesAfter(before), QStringList{QStringLiteral("Success read parameter!")});

    int shown = 0;
    w.form->runBackupsDialog = [&shown](BackupsDialog*) {
        ++shown;
        return QString();
    };
    QTest::keyClick(w.form.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);

    w.editor().angleBar->setValue(40);
    QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(w.editor().angleBar->value(), 40) << "Ctrl+Z undid the change";
    QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.editor().angleBar->value(), 40) << "Ctrl+Shift+Z redid it";
}

TEST(EditorAids, TabGoesDownTheBarsThenTheBoxesWithAVisibleMark) {
    SimWindow w;
    w.tick();
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    EditorPages& e = w.editor();
    e.angleBar->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w.form->focusMark->marked(), e.angleBar);
    EXPECT_FALSE(w.form->focusMark->isHidden());
    const QList<QWidget*> order = {e.neutralBar,     e.dampingBar,   e.pwmBar,
                                   e.sensitivityBar, e.softStartBox, e.inversionBox};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        EXPECT_EQ(w.form->focusMark->marked(), next);
    }
    // The mark surrounds the control it marks.
    EXPECT_TRUE(w.form->focusMark->geometry().contains(e.inversionBox->geometry()));
}

} // namespace
