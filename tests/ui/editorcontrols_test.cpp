// The editor's list of controls against the settings table: every setting of a kind has its
// control on the kind's page, reads its own value of a block, and has its change mark and its
// place in the undo snapshots.
#include "changemarks.h"
#include "editorhistory.h"
#include "editorpages.h"
#include "factoryblock.h"
#include "floatspinedit.h"
#include "paramcodec.h"
#include "presence.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

using namespace servoprog;

namespace {

// Builds the editor over two bare page widgets. They are declared before pages, so they exist when
// EditorPages is constructed and outlive it.
struct Editor {
    Editor() : pages(&mainPage, &secondPage) {}
    QWidget mainPage;
    QWidget secondPage;
    EditorPages pages;

    // Every page other than Main maps to the second widget.
    QWidget* pageOf(EditorPage page) { return page == EditorPage::Main ? &mainPage : &secondPage; }
};

/// What a control shows, as a number.
double shown(const QWidget* control) {
    // Sliders give their position, check boxes 1 or 0, drop-downs their index and spin boxes their
    // value. Any other widget fails the test and reads as 0.
    if (const auto* bar = qobject_cast<const QSlider*>(control))
        return bar->value();
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked() ? 1 : 0;
    if (const auto* list = qobject_cast<const QComboBox*>(control))
        return list->currentIndex();
    if (const auto* edit = qobject_cast<const QDoubleSpinBox*>(control))
        return edit->value();
    ADD_FAILURE() << "not an editor control: " << control->metaObject()->className();
    return 0;
}

/// Sets the control to a value far from the one it holds, as a user could.
void moveAway(QWidget* control) {
    // Sliders and spin edits jump to the end farther from their value: to the minimum when above
    // the midpoint, otherwise to the maximum. Drop-downs step to the next item, wrapping to the
    // first after the last, and check boxes flip. Other widgets are left as they are.
    if (auto* bar = qobject_cast<QSlider*>(control))
        bar->setValue(bar->value() > (bar->minimum() + bar->maximum()) / 2 ? bar->minimum()
                                                                           : bar->maximum());
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        box->setChecked(!box->isChecked());
    else if (auto* list = qobject_cast<QComboBox*>(control))
        list->setCurrentIndex((list->currentIndex() + 1) % list->count());
    else if (auto* edit = qobject_cast<FloatSpinEdit*>(control))
        edit->setValue(edit->value() > (edit->minimum() + edit->maximum()) / 2 ? edit->minimum()
                                                                               : edit->maximum());
}

// True when the widget's class matches the control type the settings table gives; a value outside
// the four cases gives false.
bool isControlFor(const QWidget* widget, Control control) {
    switch (control) {
    case Control::TrackBar:
        return qobject_cast<const QSlider*>(widget) != nullptr;
    case Control::CheckBox:
        return qobject_cast<const QCheckBox*>(widget) != nullptr;
    case Control::DropDown:
        return qobject_cast<const QComboBox*>(widget) != nullptr;
    case Control::SpinEdit:
        return qobject_cast<const FloatSpinEdit*>(widget) != nullptr;
    }
    return false;
}

/// A kind's factory block with overload protection on, so the levels' edits are read too.
ServoParams referenceBlock(int kind) {
    // Only the main kind has its overload switch turned on here; other kinds' factory blocks are
    // used as they are.
    ServoParams block = factoryBlock(kind);
    if (kind == KindMain) {
        MainParams params = decodeMainParams(block);
        params.overloadProtection = true;
        encodeMainParams(params, block);
    }
    return block;
}

// Sends the block to the page of the kind: the main page for KindMain, the second-kind page for
// any other.
void decode(EditorPages& pages, int kind, const ServoParams& block) {
    if (kind == KindMain)
        pages.decodeMainPage(block);
    else
        pages.decodeSecondKindPage(block);
}

} // namespace

TEST(EditorControls, EverySettingOfAKindHasItsControlsOnItsPageInTheKindsOrder) {
    Editor e;
    // Kinds without an editor page are skipped. Every other kind's controls are checked against
    // its list of settings.
    for (const ServoKind& kind : servoKinds()) {
        if (kind.page == EditorPage::None)
            continue;
        SCOPED_TRACE(kind.number);
        const std::vector<EditorControl>& controls = e.pages.pageControls(kind.page);
        for (SettingId id : kind.settings) {
            const Setting& row = setting(id);
            SCOPED_TRACE(row.name);
            // A setting of the overload levels has one control per level, any other one.
            const bool perLevel = std::string(row.name).find("%1") != std::string::npos;
            const auto count = std::count_if(controls.begin(), controls.end(),
                                             [id](const EditorControl& c) { return c.id == id; });
            EXPECT_EQ(count, perLevel ? 3 : 1);
            for (int level = perLevel ? 1 : 0; level <= (perLevel ? 3 : 0); ++level) {
                const EditorControl* c = e.pages.controlFor(kind.page, id, level);
                ASSERT_NE(c, nullptr) << "level " << level;
                EXPECT_TRUE(isControlFor(c->input, row.control))
                    << c->input->metaObject()->className();
                // Inputs and captions must sit on the kind's own page widget, not the other one.
                EXPECT_EQ(c->input->parentWidget(), e.pageOf(kind.page));
                if (c->caption) {
                    EXPECT_EQ(c->caption->parentWidget(), e.pageOf(kind.page));
                }
                EXPECT_NE(c->valueIn, nullptr);
            }
        }
        // Nothing else, and in the kind's order.
        std::size_t expected = 0;
        // The page holds no controls beyond those of its settings: one per setting, three for a
        // per-level one.
        for (SettingId id : kind.settings)
            expected += std::string(setting(id).name).find("%1") != std::string::npos ? 3 : 1;
        EXPECT_EQ(controls.size(), expected);
        // Gives a setting's index in the kind's list; the order checks below compare these
        // indices.
        auto place = [&kind](SettingId id) {
            return std::find(kind.settings.begin(), kind.settings.end(), id) -
                   kind.settings.begin();
        };
        for (std::size_t i = 1; i < controls.size(); ++i) {
            const EditorControl& a = controls[i - 1];
            const EditorControl& b = controls[i];
            // When two level controls follow each other, they must go by level first and then by
            // the setting's place within one level. Every other pair must follow the settings'
            // order strictly.
            if (a.level > 0 && b.level > 0)
                EXPECT_TRUE(a.level < b.level || (a.level == b.level && place(a.id) < place(b.id)))
                    << i;
            else
                EXPECT_LT(place(a.id), place(b.id)) << i;
        }
    }
}

// A control wired to another setting's value would leave its mark on the wrong setting.
TEST(EditorControls, EachControlShowsItsOwnSettingOfADecodedBlock) {
    Editor e;
    // The fixed seed makes every run draw the same 50 blocks.
    std::mt19937 rng(0x5E77);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 50; ++round) {
        // Bytes the main parameters don't cover stay random. The in-range parameters are then
        // encoded over them, so the block decodes to known settings.
        ServoParams block{};
        for (auto& b : block)
            b = static_cast<std::uint8_t>(pick(0, 255));
        MainParams main;
        main.softStart = pick(0, 1);
        main.pulseMode = static_cast<PulseMode>(pick(0, 2));
        main.ppmRange = pick(0, 2);
        main.angle = pick(1, 255);
        main.inversion = pick(0, 1);
        main.overloadProtection = true;
        // Each level gets a power of 29 to 100 and a time of 0 to 10.5, in tenths.
        main.overload = {{{double(pick(29, 100)), pick(0, 105) / 10.0},
                          {double(pick(29, 100)), pick(0, 105) / 10.0},
                          {double(pick(29, 100)), pick(0, 105) / 10.0}}};
        main.lostSignal = pick(0, 2);
        main.neutral = pick(-127, 127);
        main.sensitivity = pick(0, 3);
        main.pwm = pick(100, 255);
        main.damping = pick(50, 600);
        encodeMainParams(main, block);
        e.pages.decodeMainPage(block);
        // The block is also decoded into settings apart from the pages. Each control's valueIn
        // accessor must read from those settings what the control shows, within 1e-6.
        const ServoSettings decoded = decodeSettings(block);
        for (const EditorControl& c : e.pages.pageControls(EditorPage::Main)) {
            // The hidden standard range is only read while no other range is chosen.
            if (c.id == SettingId::PulseRange && main.pulseMode != PulseMode::Standard)
                continue;
            EXPECT_NEAR(c.valueIn(decoded, c.level), shown(c.input), 1e-6)
                << c.input->objectName().toStdString() << " round " << round;
        }

        // The second-kind page is checked the same way, with its three parameters encoded over the
        // same block.
        SecondKindParams second{pick(0, 1) == 1, pick(100, 255), pick(0, 255)};
        encodeSecondKindParams(second, block);
        e.pages.decodeSecondKindPage(block);
        const ServoSettings decodedSecond = decodeSettings(block);
        for (const EditorControl& c : e.pages.pageControls(EditorPage::SecondKind))
            EXPECT_NEAR(c.valueIn(decodedSecond, c.level), shown(c.input), 1e-6)
                << c.input->objectName().toStdString() << " round " << round;
    }
}

class EachKind : public ::testing::TestWithParam<int> {};

// Changing one control alone marks its setting, by the name the count's list uses, beside the
// label the user reads it on; a level's time and power share the level's mark.
TEST_P(EachKind, EveryShownControlMarksItsSettingByItsName) {
    // Each page's marks: where they sit and what they say.
    const std::map<std::string, std::string> captions =
        GetParam() == KindMain
            ? std::map<std::string, std::string>{{"lbl2", "Servo Angle"},
                                                 {"lbl6", "Servo Neutral"},
                                                 {"lbl4", "Damping Factor"},
                                                 {"lbl3", "PWM Power"},
                                                 {"lbl5", "Sensitivity"},
                                                 {"ckSoftStart", "Soft Start"},
                                                 {"ckInv", "Inversion"},
                                                 {"ckNB", "Narrow Band"},
                                                 {"ckSSR", "SSR"},
                                                 {"lbl7", "Lose PPM Protection"},
                                                 {"ckOLpro", "Over Load Protection"},
                                                 {"lbl8", "Level 1"},
                                                 {"lbl9", "Level 2"},
                                                 {"lbl10", "Level 3"}}
            : std::map<std::string, std::string>{
                  {"lbl13", "PWM Power"}, {"lbl12", "ProPTL"}, {"ck1", "Inversion"}};
    const int kind = GetParam();
    Editor e;
    QLabel count;
    // ChangeMarks compares the pages with a reference block and writes its count into this label;
    // the test only checks that the label is shown.
    ChangeMarks marks(&e.pages, &count);
    const ServoParams reference = referenceBlock(kind);
    std::set<std::string> marked;
    for (const EditorControl& c : e.pages.pageControls(kindByCode(kind)->page)) {
        // Hidden controls are left out; the captions map lists only the marks that a shown control
        // can reach.
        if (!c.shown)
            continue;
        // named() gives the widget whose object name keys the captions map, which need not be the
        // input itself. This is how a level's time and power edits end up with the same level
        // mark.
        const std::string name = c.named()->objectName().toStdString();
        SCOPED_TRACE(c.input->objectName().toStdString());
        // Every control starts from the same reference: the pages are decoded from it and it is
        // set as the marks' reference, so no mark is left over from the previous control.
        decode(e.pages, kind, reference);
        marks.setReference(kind, reference);
        ASSERT_TRUE(marks.changed().isEmpty()) << marks.changed().join(", ").toStdString();
        {
            // The control alone: no interlock moves another one.
            const QSignalBlocker quiet(c.input);
            moveAway(c.input);
        }
        marks.refresh();
        ASSERT_EQ(captions.count(name), 1u) << name;
        EXPECT_EQ(marks.changed(), QStringList{QString::fromStdString(captions.at(name))});
        EXPECT_TRUE(marks.isMarked(c.named()));
        EXPECT_FALSE(count.isHidden());
        marked.insert(name);
    }
    // Every key in the captions map must have been reached by some shown control.
    std::set<std::string> expected;
    for (const auto& [name, caption] : captions)
        expected.insert(name);
    EXPECT_EQ(marked, expected) << "every setting the page shows can be marked";
}

// Every control's value is in the undo snapshots: a change of it alone is one step, undone and
// redone exactly.
TEST_P(EachKind, EveryControlIsUndoneAndRedone) {
    const int kind = GetParam();
    Editor e;
    decode(e.pages, kind, referenceBlock(kind));
    EditorHistory history(&e.pages);
    // makeBottom() records the decoded block as the stack's starting point, so the first change is
    // undone back to it.
    history.makeBottom();
    for (const EditorControl& c : e.pages.pageControls(kindByCode(kind)->page)) {
        SCOPED_TRACE(c.input->objectName().toStdString());
        const double before = shown(c.input);
        // The stack's index counts the steps; one change must add exactly one.
        const int steps = history.stack()->index();
        moveAway(c.input);
        const double after = shown(c.input);
        ASSERT_NE(after, before);
        ASSERT_EQ(history.stack()->index(), steps + 1) << "one step";
        history.undoAction()->trigger();
        EXPECT_EQ(shown(c.input), before);
        history.redoAction()->trigger();
        EXPECT_EQ(shown(c.input), after);
        // A last undo puts the control back to its starting value, so each control is tested from
        // the reference block and nothing carries over to the next.
        history.undoAction()->trigger();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind, ::testing::Values(KindMain, KindSecond),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names use the kind's number rather than its code.
                             return "kind" + std::to_string(kindNumber(info.param));
                         });

// Undo lays a block's values back as decoding does. A level time past the editing range, as a
// servo may hold it, came back held to the range once a later block had narrowed it, and the
// pulse-range boxes trade places with the angle as it was.
TEST(EditorControls, UndoingALoadedBlockGivesBackTheOneBeforeExactly) {
    ServoParams ssr = referenceBlock(KindMain);
    MainParams params = decodeMainParams(ssr);
    params.angle = 80;
    params.pulseMode = PulseMode::SanwaSsr;
    encodeMainParams(params, ssr);
    // The first block is SSR with angle 80, and its level 3 time byte is set to 106, which decodes
    // past the top of the editing range.
    ssr[ParamOffset::Level3Time] = 106;
    const double pastRange = decodeMainParams(ssr).overload[2].timeSeconds;
    ASSERT_GT(pastRange, EditorRange::OverloadSeconds.high);
    // The later block is narrow band with angle 200 and a level 3 time of 5, inside the range.
    ServoParams narrow = referenceBlock(KindMain);
    params = decodeMainParams(narrow);
    params.angle = 200;
    params.pulseMode = PulseMode::NarrowBand;
    params.overload[2].timeSeconds = 5;
    encodeMainParams(params, narrow);
    const double inRange = decodeMainParams(narrow).overload[2].timeSeconds;

    Editor e;
    e.pages.decodeMainPage(ssr);
    EditorHistory history(&e.pages);
    history.makeBottom();
    // Decoding the second block between beginStep and endStep makes it one step, named READ, on
    // top of the first block.
    history.beginStep(QStringLiteral("READ"));
    e.pages.decodeMainPage(narrow);
    history.endStep();

    // Each row gives an action to trigger in turn and the mode, angle and level 3 time expected
    // after it. The out-of-range time must come back exactly, not held to the range.
    const struct {
        const char* name;
        QAction* action;
        bool narrowBand;
        int angle;
        double level3Time;
    } steps[] = {
        {"undone", history.undoAction(), false, 80, pastRange},
        {"redone", history.redoAction(), true, 200, inRange},
        {"undone again", history.undoAction(), false, 80, pastRange},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.action->trigger();
        EXPECT_EQ(e.pages.narrowBandBox->isChecked(), s.narrowBand);
        EXPECT_EQ(e.pages.ssrBox->isChecked(), !s.narrowBand);
        EXPECT_EQ(e.pages.angleBar->value(), s.angle);
        EXPECT_EQ(e.pages.level3TimeEdit->value(), s.level3Time);
    }
}
