// The editor pages as the user and the conversions drive them: value labels, the mode
// interlock with its angle rescaling, the overload switch, decoding into and encoding from the
// controls, and the start-up font step.
#include "editorpages.h"
#include "editortips.h"
#include "floatspinedit.h"
#include "paramcodec.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWidget>

#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace servoprog;

namespace {

class EditorPagesTest : public ::testing::Test {
protected:
    // Sizes and shows the pages as the window does. EditorPages is built only after the page
    // widgets exist, so it can place its controls on them.
    void SetUp() override {
        mainPage.resize(761, 353);
        secondPage.resize(761, 353);
        pages = std::make_unique<EditorPages>(&mainPage, &secondPage);
        // What the window's start-up does with the editor.
        pages->refreshValueLabels();
        pages->applyFonts();
        // The pages are shown so that the tests' clicks and grabs act on visible widgets.
        mainPage.show();
        secondPage.show();
    }

    /// A click on the box's indicator, where a user would click.
    static void click(QCheckBox* box) {
        // x 6 at half the box's height lands on the indicator at the box's left. The box then
        // toggles through its own mouse handling, as it would for a user.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    }

    static std::string text(const QLabel* label) { return label->text().toStdString(); }

    // Returns the six overload edits: the power and time edit of each level.
    std::vector<FloatSpinEdit*> overloadEdits() const {
        return {pages->level1PwmEdit,  pages->level1TimeEdit, pages->level2PwmEdit,
                pages->level2TimeEdit, pages->level3PwmEdit,  pages->level3TimeEdit};
    }

    QWidget mainPage;
    QWidget secondPage;
    std::unique_ptr<EditorPages> pages;
};

// Builds a minimal main block: mode flags and angle as given, neutral byte 0x80 (shown as 0), set
// 1 power 100, damping 50, and a fixed upper pulse word. Every other byte is zero.
ServoParams blockWithFlags(std::uint8_t flags, std::uint8_t angle) {
    ServoParams block{};
    writeWord(block, ParamOffset::PpmUpper, 15312);
    block[ParamOffset::ModeFlags] = flags;
    block[ParamOffset::Angle] = angle;
    block[ParamOffset::Neutral] = 0x80;
    block[ParamOffset::Set1Pwm] = 100;
    writeWord(block, ParamOffset::Set1Damping, 50);
    return block;
}

} // namespace

// ---- start-up state and value labels ----

TEST_F(EditorPagesTest, StartUpShowsDesignValues) {
    EXPECT_EQ(text(pages->angleLabel), "Servo Angle: 22");
    EXPECT_EQ(text(pages->neutralLabel), "Servo Neutral: 0");
    EXPECT_EQ(text(pages->dampingLabel), "Damping Factor: 50");
    // PWM power 100 of 255 shows as 39.2 %.
    EXPECT_EQ(text(pages->pwmLabel), "PWM Power: 39.2 %");
    EXPECT_EQ(text(pages->sensitivityLabel), "Sensitivity: High");
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 500~2500 us");
    // The pulse-range bar, its label and both headings are hidden from the start.
    EXPECT_TRUE(pages->ppmRangeLabel->isHidden());
    EXPECT_TRUE(pages->ppmRangeBar->isHidden());
    EXPECT_TRUE(pages->mainHeading->isHidden());
    EXPECT_TRUE(pages->secondHeading->isHidden());

    // The second page's labels keep their captions until their bars first move.
    EXPECT_EQ(text(pages->secondPwmLabel), "PWM Power:");
    EXPECT_EQ(text(pages->proptlLabel), "ProPTL:");

    for (QCheckBox* box : {pages->softStartBox, pages->inversionBox, pages->narrowBandBox,
                           pages->ssrBox, pages->overloadBox, pages->secondInversionBox}) {
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
        EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
    }
    EXPECT_EQ(pages->lostSignalBox->currentIndex(), 0);
    EXPECT_EQ(pages->lostSignalBox->count(), 3);
    EXPECT_EQ(pages->lostSignalBox->itemText(2).toStdString(), "Go Neutral Position");
    // The overload edits start disabled because overload protection starts off.
    for (FloatSpinEdit* edit : overloadEdits())
        EXPECT_FALSE(edit->isEnabled());
    // The edits show one decimal and their suffix even while disabled.
    EXPECT_EQ(pages->level1TimeEdit->text().toStdString(), "1.5 S");
    EXPECT_EQ(pages->level3PwmEdit->text().toStdString(), "29.0 %");
}

TEST_F(EditorPagesTest, LabelsFollowTheirTrackBars) {
    pages->pwmBar->setValue(255);
    // PWM labels show the bar as a share of 255, so 255 gives 100.0 %.
    EXPECT_EQ(text(pages->pwmLabel), "PWM Power: 100.0 %");
    pages->neutralBar->setValue(-5);
    EXPECT_EQ(text(pages->neutralLabel), "Servo Neutral: -5");
    pages->sensitivityBar->setValue(2);
    // "Midium" is the label text exactly as the page shows it.
    EXPECT_EQ(text(pages->sensitivityLabel), "Sensitivity: Midium");
    pages->dampingBar->setValue(600);
    EXPECT_EQ(text(pages->dampingLabel), "Damping Factor: 600");
    pages->proptlBar->setValue(255);
    // ProPTL shows the bar in tenths of a second: 255 gives 25.5 s and 60 gives 6.0 s.
    EXPECT_EQ(text(pages->proptlLabel), "ProPTL: 25.5 s");
    pages->proptlBar->setValue(60);
    EXPECT_EQ(text(pages->proptlLabel), "ProPTL: 6.0 s");
    pages->secondPwmBar->setValue(255);
    EXPECT_EQ(text(pages->secondPwmLabel), "PWM Power: 100.0 %");
    pages->ppmRangeBar->setValue(2);
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 1100~1900 us");
    // The range label is reworded from the bar even while both stay hidden.
    EXPECT_TRUE(pages->ppmRangeBar->isHidden());
}

// The angle bar starts at 22, so setting 22 changes nothing and runs no handler. The label keeps
// the text set by hand, and only 23 rewrites it.
TEST_F(EditorPagesTest, SettingTheSamePositionRunsNoHandler) {
    pages->angleLabel->setText(QStringLiteral("untouched"));
    pages->angleBar->setValue(22);
    EXPECT_EQ(text(pages->angleLabel), "untouched");
    pages->angleBar->setValue(23);
    EXPECT_EQ(text(pages->angleLabel), "Servo Angle: 23");
}

TEST_F(EditorPagesTest, TrackBarsHoldValuesToTheirRange) {
    // Out-of-range values are clamped to the bar's limits: angle minimum 1, neutral minimum -127,
    // damping maximum 600.
    pages->angleBar->setValue(0);
    EXPECT_EQ(pages->angleBar->value(), 1);
    pages->neutralBar->setValue(-128);
    EXPECT_EQ(pages->neutralBar->value(), -127);
    pages->dampingBar->setValue(700);
    EXPECT_EQ(pages->dampingBar->value(), 600);
}

// ---- the narrow-band / SSR interlock, clicked as a user would ----

TEST_F(EditorPagesTest, ModeBoxesRescaleTheAngle) {
    // Each case gives which box, the starting angle, the angle once the box is ticked, and the
    // angle once it is unticked again.
    struct Case {
        bool narrowBand;
        int start, ticked, unticked;
    };
    // The values fit narrow band halving the angle and doubling it back: 255 goes to 127 and then
    // 254, while 1 stays at the minimum 1 and doubles to 2. SSR divides by 2.47 and multiplies
    // back, each result cut to a whole number: 22 goes to 8, and 8 × 2.47 = 19.76 gives 19.
    std::vector<Case> cases = {
        {true, 200, 100, 200}, {true, 255, 127, 254},  {true, 1, 1, 2},
        {false, 22, 8, 19},    {false, 255, 103, 254},
    };
    // 247 / 2.47 is exactly 100; with the reciprocal taken in extended precision the product
    // falls just short and is cut to 99.
    if (std::numeric_limits<long double>::digits == 64)
        cases.push_back({false, 247, 99, 244});

    for (const Case& c : cases) {
        QCheckBox* box = c.narrowBand ? pages->narrowBandBox : pages->ssrBox;
        pages->angleBar->setValue(c.start);
        click(box);
        ASSERT_TRUE(box->isChecked());
        EXPECT_EQ(pages->angleBar->value(), c.ticked) << box->text().toStdString() << c.start;
        // The label follows the rescaled angle.
        EXPECT_EQ(text(pages->angleLabel), "Servo Angle: " + std::to_string(c.ticked));
        click(box);
        ASSERT_FALSE(box->isChecked());
        EXPECT_EQ(pages->angleBar->value(), c.unticked) << box->text().toStdString() << c.start;
    }
}

TEST_F(EditorPagesTest, TickingOneModeLocksTheOther) {
    // Range index 2 is the standard range, shown as 1100~1900 us. Each mode box puts its own range
    // in the label while ticked and brings the standard one back when unticked.
    pages->ppmRangeBar->setValue(2);

    click(pages->narrowBandBox);
    EXPECT_FALSE(pages->ssrBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 450~1050 us");
    // A disabled box ignores the click, so it stays unticked.
    click(pages->ssrBox); // disabled: the click goes nowhere
    EXPECT_FALSE(pages->ssrBox->isChecked());
    click(pages->narrowBandBox);
    EXPECT_TRUE(pages->ssrBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 1100~1900 us");

    click(pages->ssrBox);
    EXPECT_FALSE(pages->narrowBandBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 130~470 us");
    click(pages->narrowBandBox);
    EXPECT_FALSE(pages->narrowBandBox->isChecked());
    click(pages->ssrBox);
    EXPECT_TRUE(pages->narrowBandBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 1100~1900 us");
    EXPECT_TRUE(pages->ppmRangeBar->isHidden());
}

// A mode box ticked by code while the other mode is on is refused.
TEST_F(EditorPagesTest, TickingAModeWhileTheOtherIsOnIsRefused) {
    click(pages->ssrBox);
    const int angle = pages->angleBar->value();
    // setChecked from code while SSR is on is undone: narrow band stays off, and the angle and
    // range label stay as SSR left them.
    pages->narrowBandBox->setChecked(true);
    EXPECT_FALSE(pages->narrowBandBox->isChecked());
    EXPECT_TRUE(pages->ssrBox->isChecked());
    EXPECT_EQ(pages->angleBar->value(), angle);
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 130~470 us");
}

TEST_F(EditorPagesTest, OverloadBoxEnablesItsEditsAndKeepsValues) {
    // A value set while the edits are disabled survives both toggles; level 1's power keeps its
    // start value of 60.
    pages->level2TimeEdit->setValue(3.3);
    click(pages->overloadBox);
    for (FloatSpinEdit* edit : overloadEdits())
        EXPECT_TRUE(edit->isEnabled());
    EXPECT_DOUBLE_EQ(pages->level2TimeEdit->value(), 3.3);
    EXPECT_DOUBLE_EQ(pages->level1PwmEdit->value(), 60);
    click(pages->overloadBox);
    for (FloatSpinEdit* edit : overloadEdits())
        EXPECT_FALSE(edit->isEnabled());
    EXPECT_DOUBLE_EQ(pages->level2TimeEdit->value(), 3.3);
}

// ---- decoding into the controls ----

TEST_F(EditorPagesTest, NarrowBandAfterSsrBlock) {
    // Flags 0x04 decode as SSR and 0x08 as narrow band. Decoding ticks one box and locks the
    // other, just as a click would.
    pages->decodeMainPage(blockWithFlags(0x04, 90));
    EXPECT_TRUE(pages->ssrBox->isChecked());
    EXPECT_FALSE(pages->narrowBandBox->isChecked());
    EXPECT_FALSE(pages->narrowBandBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 130~470 us");
    EXPECT_EQ(pages->angleBar->value(), 90);

    pages->decodeMainPage(blockWithFlags(0x08, 90));
    EXPECT_TRUE(pages->narrowBandBox->isChecked());
    EXPECT_TRUE(pages->narrowBandBox->isEnabled());
    EXPECT_FALSE(pages->ssrBox->isChecked());
    EXPECT_FALSE(pages->ssrBox->isEnabled());
    EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 450~1050 us");
    // The boxes' handlers rescaled the angle on the way; the block's angle has the last word.
    EXPECT_EQ(pages->angleBar->value(), 90);
    EXPECT_EQ(text(pages->angleLabel), "Servo Angle: 90");
    EXPECT_TRUE(pages->ppmRangeBar->isHidden());

    // With both bits set, narrow band wins and SSR is cleared.
    pages->decodeMainPage(blockWithFlags(0x0C, 91)); // both bits: narrow band
    EXPECT_TRUE(pages->narrowBandBox->isChecked());
    EXPECT_FALSE(pages->ssrBox->isChecked());
    EXPECT_EQ(pages->angleBar->value(), 91);
}

TEST_F(EditorPagesTest, StandardBlockAfterModeBlockFreesBothBoxes) {
    // After a block of either mode, a standard block must untick both boxes and enable both again.
    for (std::uint8_t previous : {0x04, 0x08}) {
        pages->decodeMainPage(blockWithFlags(previous, 40));
        ServoParams block = blockWithFlags(0x00, 40);
        // This upper pulse word decodes as range index 2, whose label reads 1100~1900 us.
        writeWord(block, ParamOffset::PpmUpper, 12280);
        pages->decodeMainPage(block);
        EXPECT_FALSE(pages->narrowBandBox->isChecked());
        EXPECT_FALSE(pages->ssrBox->isChecked());
        EXPECT_TRUE(pages->narrowBandBox->isEnabled());
        EXPECT_TRUE(pages->ssrBox->isEnabled());
        EXPECT_EQ(pages->ppmRangeBar->value(), 2);
        EXPECT_EQ(text(pages->ppmRangeLabel), "PPM Range: 1100~1900 us");
        EXPECT_TRUE(pages->ppmRangeBar->isHidden());
        EXPECT_EQ(pages->angleBar->value(), 40);
    }
}

TEST_F(EditorPagesTest, DecodeSetsEveryControl) {
    // Angle byte 0 is below the bar and shows as its minimum, 1.
    ServoParams block = blockWithFlags(0xF2, 0); // overload, both lost bits, soft start, inv
    block[ParamOffset::Neutral] = 0;             // -128: below the bar
    // Sensitivity byte 0x3F shows as bar position 2.
    block[ParamOffset::Sensitivity] = 0x3F;
    // SetSelect 0x40 makes the page read set 2: power shows 250 rather than set 1's 100. Set 2's
    // damping of 700 shows as the bar's maximum, 600.
    block[ParamOffset::SetSelect] = 0x40;
    block[ParamOffset::Set2Pwm] = 250;
    writeWord(block, ParamOffset::Set2Damping, 700);
    // Bytes 53 to 58 hold each level's power and time in turn; level 1 has power 153 and time 14.
    const std::uint8_t overload[] = {153, 14, 102, 49, 73, 102};
    for (std::size_t i = 0; i < 6; ++i)
        block[53 + i] = overload[i];

    pages->decodeMainPage(block);
    EXPECT_TRUE(pages->softStartBox->isChecked());
    EXPECT_TRUE(pages->inversionBox->isChecked());
    EXPECT_TRUE(pages->overloadBox->isChecked());
    for (FloatSpinEdit* edit : overloadEdits())
        EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(pages->level1PwmEdit->value(), 60.0);
    // The time is the byte times 0.102 s and is compared exactly: 14 gives 1.428, shown rounded to
    // one decimal as 1.4 S.
    EXPECT_EQ(pages->level1TimeEdit->value(), 14 * 0.102);
    EXPECT_EQ(pages->level1TimeEdit->text().toStdString(), "1.4 S");
    EXPECT_EQ(pages->level1PwmEdit->text().toStdString(), "60.0 %");
    EXPECT_EQ(pages->lostSignalBox->currentIndex(), 2);
    EXPECT_EQ(pages->angleBar->value(), 1);
    EXPECT_EQ(pages->neutralBar->value(), -127);
    EXPECT_EQ(text(pages->neutralLabel), "Servo Neutral: -127");
    EXPECT_EQ(pages->sensitivityBar->value(), 2);
    EXPECT_EQ(pages->pwmBar->value(), 250);
    // 250 of 255 shows as 98.0 %.
    EXPECT_EQ(text(pages->pwmLabel), "PWM Power: 98.0 %");
    EXPECT_EQ(pages->dampingBar->value(), 600);
}

TEST_F(EditorPagesTest, OverloadOffLeavesEditValuesAndDisablesThem) {
    // Overload protection is turned on by a click and a value is set before a block with
    // protection off is decoded.
    click(pages->overloadBox);
    pages->level3TimeEdit->setValue(7.7);
    ServoParams block = blockWithFlags(0x00, 22);
    // Byte 58 is level 3's time; with protection off it must not reach the edit, which keeps 7.7.
    block[58] = 1; // not meaningful with protection off
    pages->decodeMainPage(block);
    EXPECT_FALSE(pages->overloadBox->isChecked());
    for (FloatSpinEdit* edit : overloadEdits())
        EXPECT_FALSE(edit->isEnabled());
    EXPECT_DOUBLE_EQ(pages->level3TimeEdit->value(), 7.7);
}

// A servo's setting outside the edits' range is shown as it is and written back unchanged.
TEST_F(EditorPagesTest, OverloadValueOutsideEditRangeSurvivesRoundTrip) {
    ServoParams block = blockWithFlags(0x80, 22);
    // 50 of 255 is 19.6 % and 200 × 0.102 is 20.4 s, both beyond the edits' usual limits; the
    // edits widen to show them.
    block[ParamOffset::Level1Pwm] = 50;   // 19.6 %, below 29
    block[ParamOffset::Level1Time] = 200; // 20.4 s, above 10.5
    pages->decodeMainPage(block);
    EXPECT_EQ(pages->level1PwmEdit->text().toStdString(), "19.6 %");
    EXPECT_EQ(pages->level1TimeEdit->text().toStdString(), "20.4 S");

    ServoParams encoded = block;
    // Encoding an untouched out-of-range value writes the original bytes back.
    pages->encodeMainPage(encoded);
    EXPECT_EQ(encoded[ParamOffset::Level1Pwm], 50);
    EXPECT_EQ(encoded[ParamOffset::Level1Time], 200);

    // Later in-range values bring back the editing range.
    block[ParamOffset::Level1Pwm] = 153;
    block[ParamOffset::Level1Time] = 14;
    pages->decodeMainPage(block);
    // Decoding in-range values brings back the usual limits: 29 % at the bottom for power and 10.5
    // s at the top for time.
    EXPECT_EQ(pages->level1PwmEdit->minimum(), 29);
    EXPECT_EQ(pages->level1TimeEdit->maximum(), 10.5);
}

// Enter re-reads an edit's text; an edit the user has not changed must keep the servo's value,
// not the one-decimal text it shows (1.428 s shows as 1.4 S, which would write 13, not 14).
TEST_F(EditorPagesTest, EnterInAnUneditedSpinEditKeepsTheDecodedValue) {
    ServoParams block = blockWithFlags(0x80, 22);
    // The levels mix in-range bytes with out-of-range ones (power 50, time 200).
    const std::uint8_t overload[] = {100, 14, 50, 200, 73, 83};
    for (std::size_t i = 0; i < 6; ++i)
        block[53 + i] = overload[i];
    pages->decodeMainPage(block);

    // Focusing each edit and pressing Return makes it re-read its own text. The value must stay
    // exactly what decoding set.
    for (FloatSpinEdit* edit : overloadEdits()) {
        const double decoded = edit->value();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->value(), decoded) << edit->text().toStdString();
    }
    ServoParams encoded = block;
    pages->encodeMainPage(encoded);
    // Each overload byte, 53 to 58, must come back as decoded.
    for (std::size_t i = 53; i <= 58; ++i)
        EXPECT_EQ(encoded[i], block[i]) << "byte " << i;

    // A real edit still takes effect.
    pages->level1TimeEdit->selectAll();
    QTest::keyClicks(pages->level1TimeEdit, QStringLiteral("5.0"));
    QTest::keyClick(pages->level1TimeEdit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(pages->level1TimeEdit->value(), 5.0);
}

// ---- encoding from the controls ----

TEST_F(EditorPagesTest, EncodeTakesEveryControl) {
    click(pages->softStartBox);
    click(pages->inversionBox);
    click(pages->ssrBox);
    click(pages->overloadBox);
    pages->level2PwmEdit->setValue(100);
    pages->level3TimeEdit->setValue(0);
    pages->lostSignalBox->setCurrentIndex(1);
    pages->angleBar->setValue(150);
    pages->neutralBar->setValue(-5);
    pages->sensitivityBar->setValue(3);
    pages->pwmBar->setValue(222);
    // 0x1F4 is 500, inside the damping bar's range.
    pages->dampingBar->setValue(0x1F4);

    ServoParams block{};
    // A stray lost-signal bit is already in the block; encoding must clear it when it writes
    // lost-signal index 1.
    block[ParamOffset::ModeFlags] = 0x20; // lost-signal low bit, to be cleared
    // Byte 7 is not written by the page and must keep 0xAB.
    block[7] = 0xAB;
    pages->encodeMainPage(block);

    EXPECT_EQ(readWord(block, ParamOffset::PpmUpper), 2878);
    EXPECT_EQ(readWord(block, ParamOffset::PpmLower), 796);
    // 0x04 is the SSR bit that decoding also reads. The other bits come from the ticked boxes and
    // the lost-signal choice.
    EXPECT_EQ(block[ParamOffset::ModeFlags], 0x80 | 0x40 | 0x10 | 0x04 | 0x03);
    EXPECT_EQ(block[ParamOffset::Angle], 150);
    EXPECT_EQ(block[ParamOffset::AngleCopy], 150);
    // The neutral byte is the value plus 128, so -5 gives 123, just as 0x80 decoded to 0 above.
    EXPECT_EQ(block[ParamOffset::Neutral], 123);
    // Sensitivity position 3 is written as 0x40.
    EXPECT_EQ(block[ParamOffset::Sensitivity], 0x40);
    EXPECT_EQ(block[ParamOffset::Set1Pwm], 222);
    // Set 4's power of 202 differs from the bar's 222, so encoding derives it rather than copying
    // it; set 3's damping gets the bar's value.
    EXPECT_EQ(block[ParamOffset::Set4Pwm], 202);
    EXPECT_EQ(readWord(block, ParamOffset::Set3Damping), 0x1F4);
    // Level 2 power at 100 % writes 255 and level 3 time 0 writes 0; the other levels keep their
    // start bytes.
    const int overload[] = {153, 14, 255, 49, 73, 0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(block[53 + i], overload[i]) << "byte " << 53 + i;
    EXPECT_EQ(block[7], 0xAB);
}

TEST_F(EditorPagesTest, StandardRangeFromHiddenBarWhenNoModeTicked) {
    ServoParams block = blockWithFlags(0x00, 22);
    // With no mode ticked, the pulse words come from the hidden range bar that decoding set. This
    // upper word comes back together with its lower word, 5512.
    writeWord(block, ParamOffset::PpmUpper, 12862);
    pages->decodeMainPage(block);
    ServoParams encoded{};
    pages->encodeMainPage(encoded);
    EXPECT_EQ(readWord(encoded, ParamOffset::PpmUpper), 12862);
    EXPECT_EQ(readWord(encoded, ParamOffset::PpmLower), 5512);
    // Neither mode bit (0x04 or 0x08) is set.
    EXPECT_EQ(encoded[ParamOffset::ModeFlags] & 0x0C, 0);
}

// Read then write without an edit: every byte comes back except those encoding derives.
TEST_F(EditorPagesTest, DecodeThenEncodeGivesTheBlockBack) {
    // The fixed seed gives the same 200 blocks every run.
    std::mt19937 rng(0xED17);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        // A block as a servo holds it: random where the editor doesn't look, consistent where
        // it does (all four sets alike, a standard pulse pair, in-range values).
        ServoParams servo{};
        for (auto& b : servo)
            b = static_cast<std::uint8_t>(pick(0, 255));
        MainParams settings;
        settings.softStart = pick(0, 1);
        settings.pulseMode = static_cast<PulseMode>(pick(0, 2));
        settings.ppmRange = pick(0, 2);
        settings.angle = pick(1, 255);
        settings.inversion = pick(0, 1);
        settings.overloadProtection = pick(0, 1);
        settings.lostSignal = pick(0, 2);
        settings.neutral = pick(-127, 127);
        settings.sensitivity = pick(0, 3);
        settings.pwm = pick(100, 255);
        settings.damping = pick(50, 600);
        encodeMainParams(settings, servo);
        // With protection on, the six overload bytes are random, including values outside the
        // edits' range, and they must survive unchanged.
        if (settings.overloadProtection)
            for (std::size_t i = 53; i <= 58; ++i)
                servo[i] = static_cast<std::uint8_t>(pick(0, 255));

        pages->decodeMainPage(servo);
        ServoParams written = servo;
        pages->encodeMainPage(written);
        // ASSERT stops at the first round that differs and names it.
        ASSERT_EQ(written, servo) << "round " << round;
    }
}

// ---- second-kind page ----

TEST_F(EditorPagesTest, SecondKindDecodeAndEncode) {
    ServoParams block{};
    block[ParamOffset::ModeFlags] = 0xFE;
    block[ParamOffset::Set1Pwm] = 50; // below the bar: shows 100
    // Level 1 time byte 255 is what the ProPTL label shows as 25.5 s.
    block[ParamOffset::Level1Time] = 255;
    pages->decodeSecondKindPage(block);
    EXPECT_TRUE(pages->secondInversionBox->isChecked());
    EXPECT_EQ(pages->secondPwmBar->value(), 100);
    EXPECT_EQ(text(pages->proptlLabel), "ProPTL: 25.5 s");

    click(pages->secondInversionBox);
    pages->secondPwmBar->setValue(255);
    ServoParams encoded = block;
    pages->encodeSecondKindPage(encoded);
    EXPECT_EQ(encoded[ParamOffset::ModeFlags], 0xFD); // bit 1 off, bit 0 flipped
    EXPECT_EQ(encoded[ParamOffset::Set1Pwm], 255);
    // ProPTL was not moved, so its byte is written back as it was.
    EXPECT_EQ(encoded[ParamOffset::Level1Time], 255);
    EXPECT_EQ(text(pages->secondPwmLabel), "PWM Power: 100.0 %");
    // The main page is not involved.
    EXPECT_EQ(text(pages->angleLabel), "Servo Angle: 22");
}

// ---- start-up font step and legibility ----

TEST(EditorPagesFonts, StartUpFontStepCopiesHeadingFontAndSpinStyle) {
    QWidget mainPage;
    QWidget secondPage;
    EditorPages pages(&mainPage, &secondPage);
    // The heading's font and level 1 time edit's font and style sheet are changed first, so
    // applyFonts() can be seen copying them rather than setting fixed ones.
    QFont heading = pages.mainHeading->font();
    heading.setPixelSize(13);
    heading.setItalic(true);
    pages.mainHeading->setFont(heading);
    QFont spin = pages.level1TimeEdit->font();
    spin.setBold(true);
    pages.level1TimeEdit->setFont(spin);
    pages.level1TimeEdit->setStyleSheet(QStringLiteral("QDoubleSpinBox { color: red; }"));

    pages.applyFonts();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             pages.angleLabel, pages.neutralLabel, pages.pwmLabel, pages.dampingLabel,
             pages.sensitivityLabel, pages.overloadBox, pages.level1Caption, pages.level2Caption,
             pages.level3Caption, pages.lostSignalCaption, pages.softStartBox, pages.inversionBox,
             pages.narrowBandBox, pages.ssrBox})
        EXPECT_EQ(widget->font(), heading) << widget->metaObject()->className();
    // The labels also get a style sheet naming that colour.
    EXPECT_TRUE(pages.angleLabel->styleSheet().contains(QStringLiteral("#475056")));
    // The other five edits take level 1 time's font and style sheet; level 1 time is left out of
    // the list because it is the source.
    for (FloatSpinEdit* edit : {pages.level2TimeEdit, pages.level3TimeEdit, pages.level1PwmEdit,
                                pages.level2PwmEdit, pages.level3PwmEdit}) {
        EXPECT_EQ(edit->font(), spin);
        EXPECT_EQ(edit->styleSheet().toStdString(), "QDoubleSpinBox { color: red; }");
    }
}

// The boxes are fixed by the layout; the longest text each can show must fit in it.
TEST_F(EditorPagesTest, LongestTextsFitTheirBoxes) {
    const struct {
        QLabel* label;
        const char* longest;
    } labels[] = {
        {pages->angleLabel, "Servo Angle: 255"},
        {pages->neutralLabel, "Servo Neutral: -127"},
        {pages->dampingLabel, "Damping Factor: 600"},
        {pages->pwmLabel, "PWM Power: 100.0 %"},
        {pages->sensitivityLabel, "Sensitivity: Ultra High"},
        {pages->lostSignalCaption, "Lose PPM Protection"},
        {pages->level1Caption, "Level 3: "},
        {pages->secondPwmLabel, "PWM Power: 100.0 %"},
        {pages->proptlLabel, "ProPTL: 25.5 s"},
    };
    for (const auto& c : labels) {
        // Each label gets the longest text it can show. Its size hint must fit the fixed width,
        // and one line of its font must fit the fixed height.
        c.label->setText(QString::fromLatin1(c.longest));
        const QSize need = c.label->sizeHint();
        EXPECT_LE(need.width(), c.label->width()) << c.longest;
        EXPECT_LE(QFontMetrics(c.label->font()).height(), c.label->height()) << c.longest;
    }
    for (QCheckBox* box : {pages->softStartBox, pages->inversionBox, pages->narrowBandBox,
                           pages->ssrBox, pages->overloadBox, pages->secondInversionBox})
        EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
    EXPECT_LE(pages->lostSignalBox->sizeHint().width(), pages->lostSignalBox->width());

    // Spin edits: the widest value text beside the arrow buttons.
    for (FloatSpinEdit* edit : overloadEdits()) {
        // A power edit's widest text is "100.0 %", a time edit's "10.5 S".
        const QString widest = edit->suffix().contains(QLatin1Char('%')) ? QStringLiteral("100.0 %")
                                                                         : QStringLiteral("10.5 S");
        EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(widest) + 14 + 6, edit->width());
    }
}

// The step arrows are painted by the controls over the buttons their style sheet draws: an
// arrow lost between the two, or one that stays light on a disabled edit, shows here.
TEST_F(EditorPagesTest, StepArrowsAreDrawnLightOrDimWithTheControl) {
    // The colours expected for an enabled arrow and for a disabled one.
    const QRgb light = qRgb(0xe8, 0xe4, 0xdf);
    const QRgb dim = qRgb(0x6f, 0x68, 0x62);
    // The middle of an arrow's widest row: the bottom one of an up arrow, the top one of a
    // down arrow, in the middle of its button.
    auto arrowPixel = [](QWidget* control, QStyle::ComplexControl kind, QStyle::SubControl button,
                         bool up) {
        // Both options live on the lambda's stack, but only the one for the given kind is filled,
        // so the style computes the button's rectangle from the control's own state.
        QStyleOptionComplex* option = nullptr;
        QStyleOptionSpinBox spin;
        QStyleOptionComboBox combo;
        if (kind == QStyle::CC_SpinBox) {
            spin.initFrom(control);
            spin.subControls = QStyle::SC_All;
            spin.frame = true;
            option = &spin;
        } else {
            combo.initFrom(control);
            combo.subControls = QStyle::SC_All;
            combo.frame = true;
            option = &combo;
        }
        const QRect r = control->style()->subControlRect(kind, option, button, control);
        // A 7 by 4 box centred in the button stands for the arrow.
        const QRect arrow = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, {7, 4}, r);
        const QImage image = control->grab().toImage();
        // The alpha byte is forced to full so the pixel compares equal to the opaque qRgb colours.
        return image.pixel(arrow.center().x(), up ? arrow.bottom() : arrow.top()) | 0xff000000u;
    };
    FloatSpinEdit* edit = pages->level1TimeEdit;
    ASSERT_FALSE(edit->isEnabled()); // overload protection is off by design
    EXPECT_EQ(arrowPixel(edit, QStyle::CC_SpinBox, QStyle::SC_SpinBoxUp, true), dim);
    EXPECT_EQ(arrowPixel(edit, QStyle::CC_SpinBox, QStyle::SC_SpinBoxDown, false), dim);
    // Ticking overload enables the edit, and its arrows must turn light.
    click(pages->overloadBox);
    ASSERT_TRUE(edit->isEnabled());
    EXPECT_EQ(arrowPixel(edit, QStyle::CC_SpinBox, QStyle::SC_SpinBoxUp, true), light);
    EXPECT_EQ(arrowPixel(edit, QStyle::CC_SpinBox, QStyle::SC_SpinBoxDown, false), light);
    // The lost-signal drop-down is enabled throughout, so its arrow is light.
    EXPECT_EQ(
        arrowPixel(pages->lostSignalBox, QStyle::CC_ComboBox, QStyle::SC_ComboBoxArrow, false),
        light);
}

// ---- tooltips ----

// Every tooltip of the editor as people read it, in each state its interlocks give it: the
// texts come from the settings table and must stay what the window has always shown.
TEST(EditorTips, EveryTipInEveryInterlockState) {
    QWidget mainPage;
    QWidget secondPage;
    EditorPages pages(&mainPage, &secondPage);
    applyEditorToolTips(pages);
    std::string shown;
    // Appends one line per control in the form "state name: tooltip", in the order controls()
    // gives.
    auto all = [&](const char* state) {
        for (QWidget* control : pages.controls())
            shown += std::string(state) + " " + control->objectName().toStdString() + ": " +
                     control->toolTip().toStdString() + "\n";
    };
    // setChecked from code drives the interlocks, so each state shows the tips as the boxes leave
    // them. SSR is unticked before narrow band is ticked, because ticking one while the other is
    // on is refused.
    pages.overloadBox->setChecked(true);
    pages.ssrBox->setChecked(false);
    pages.narrowBandBox->setChecked(false);
    all("free");
    pages.ssrBox->setChecked(true);
    all("ssr");
    pages.ssrBox->setChecked(false);
    pages.narrowBandBox->setChecked(true);
    all("narrow");
    pages.narrowBandBox->setChecked(false);
    pages.overloadBox->setChecked(false);
    all("no-overload");
    QFile expected(QStringLiteral(SERVOPROG_TEST_DATA "/ui/editor-tooltips.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    // The whole text is compared with the stored file at once, so any changed tip, control or
    // order shows as a difference.
    EXPECT_EQ(shown, expected.readAll().toStdString());
}
