#pragma once

#include <optional>
#include <string>

namespace servoprog {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

/// A date written YYYY-MM-DD (UTF-8), read as the program always has: four, two and two ASCII
/// digits, any punctuation mark as either separator ("2021/02/03", "2021–02–03"), and after the
/// tenth character anything but a digit ("2021-02-03T12:00"). Nothing for a text that isn't
/// one or a day the calendar doesn't have; year 1 to 9999.
std::optional<CalendarDate> parseIsoDate(const std::string& text);

} // namespace servoprog
