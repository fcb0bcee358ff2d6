// The value labels' texts, exactly as the window shows them.
#include "valuelabels.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

using namespace servoprog;

// The cases cover each label's ends and a middle value. PWM is a share of 255 shown to one
// decimal, so 128 × 100 / 255 = 50.196 becomes "50.2 %" and 100 becomes "39.2 %". ProPTL counts
// tenths of a second, so 255 becomes "25.5 s". Sensitivity and PPM range map indexes 0 to 3 and 0
// to 2 to their words.
TEST(ValueLabels, Texts) {
    const struct {
        std::string (*text)(int);
        int position;
        const char* expected;
    } cases[] = {
        {angleLabelText, 22, "Servo Angle: 22"},
        {angleLabelText, 255, "Servo Angle: 255"},
        {neutralLabelText, 0, "Servo Neutral: 0"},
        {neutralLabelText, -5, "Servo Neutral: -5"},
        {neutralLabelText, 127, "Servo Neutral: 127"},
        {dampingLabelText, 50, "Damping Factor: 50"},
        {dampingLabelText, 600, "Damping Factor: 600"},
        {pwmLabelText, 100, "PWM Power: 39.2 %"},
        {pwmLabelText, 255, "PWM Power: 100.0 %"},
        {pwmLabelText, 128, "PWM Power: 50.2 %"},
        {pwmLabelText, 0, "PWM Power: 0.0 %"},
        {sensitivityLabelText, 0, "Sensitivity: Ultra High"},
        {sensitivityLabelText, 1, "Sensitivity: High"},
        {sensitivityLabelText, 2, "Sensitivity: Midium"},
        {sensitivityLabelText, 3, "Sensitivity: Low"},
        {ppmRangeLabelText, 0, "PPM Range: 500~2500 us"},
        {ppmRangeLabelText, 1, "PPM Range: 900~2100 us"},
        {ppmRangeLabelText, 2, "PPM Range: 1100~1900 us"},
        {proptlLabelText, 60, "ProPTL: 6.0 s"},
        {proptlLabelText, 255, "ProPTL: 25.5 s"},
        {proptlLabelText, 0, "ProPTL: 0.0 s"},
        {proptlLabelText, 1, "ProPTL: 0.1 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text(c.position), c.expected);
}

// A user whose locale writes decimal commas still sees the texts the servo's manual shows.
namespace {

/// A locale that writes decimal commas, whatever the system has installed.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(ValueLabels, DecimalPointDoesNotFollowTheLocale) {
    // std::locale::global returns the locale it replaces. That locale is put back before any check
    // runs, so the comma locale doesn't outlive this test. The new locale owns the facet created
    // with new.
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    // Both texts are taken while the comma locale is global. They must still come out with a
    // point.
    const std::string pwm = pwmLabelText(255);
    const std::string proptl = proptlLabelText(60);
    std::locale::global(before);
    EXPECT_EQ(pwm, "PWM Power: 100.0 %");
    EXPECT_EQ(proptl, "ProPTL: 6.0 s");
}
