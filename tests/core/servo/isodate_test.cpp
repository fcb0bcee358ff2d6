// Dates in profiles: the forms read are the ones the program has always read, separators and
// what may follow the day included.
#include "isodate.h"

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

TEST(IsoDate, ReadsTheFormsItAlwaysHasAndNoOthers) {
    const struct {
        const char* text;
        bool read;
    } cases[] = {
        {"2021-02-03", true},
        {"2021/02/03", true},
        {"2021.02.03", true},
        {"2021_02_03", true},
        {"2021\xE2\x80\x93"
         "02\xE2\x80\x93"
         "03",
         true}, // en dashes: punctuation beyond ASCII
        {"2021-02-03T12:00", true},
        {"2021-02-03x", true},
        {"2021-02-03 ", true},
        {"2021-02-031", false},
        {"2021-02-03\xD9\xA3", false}, // an Arabic-Indic digit after the day
        {"2021$02$03", false},         // a symbol, not punctuation
        {"2021+02+03", false},
        {"2021-2-03", false},
        {"2021-02-3 ", false},
        {"2021- 2-03", false},
        {"2021-02-+3", false},
        {"+021-02-03", false},
        {" 2021-02-03", false},
        {"2021-02-0\xD9\xA3", false}, // digits of the day in ASCII only
        {"\xF0\x9D\x9F\x8E"
         "1-02-03",
         false},                              // a digit beyond the BMP takes two places
        {"2021-02-03\xF0\x9D\x9F\x8E", true}, // ... and after the day it is no digit
        {"2021-02-00", false},
        {"2021-13-01", false},
        {"2021-00-01", false},
        {"2021-02-29", false},
        {"2024-02-29", true},
        {"2100-02-29", false},
        {"2000-02-29", true},
        {"0000-01-01", false},
        {"2021-04-31", false},
        {"", false},
        {"2021-02-0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIsoDate(c.text).has_value(), c.read) << c.text;
}

TEST(IsoDate, GivesTheDateWritten) {
    const auto date = parseIsoDate("2031/12/07 and more");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year, 2031);
    EXPECT_EQ(date->month, 12);
    EXPECT_EQ(date->day, 7);
}

} // namespace
