/*
 * Builds the names of backup files, reads them back and keeps a folder of them in order.
 * backupStem joins a local time stamp, the servo's name cut to safe characters and the action;
 * backupFileName adds ".svo", with a counter from 2 on when a second backup comes within the same
 * second. parseBackupName undoes this and rejects impossible times; sortBackupNames and
 * pruneBackups use the parsed times to put the newest first and drop the oldest.
 */
#include "backupnames.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <tuple>

namespace servoprog {

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, or the table is read out of range.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

bool validTime(const BackupTime& t) {
    // The month is checked before daysInMonth is called, so the && short-circuit keeps its table
    // index in range.
    return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// Expects count ASCII digits at from; the regex has already made sure of this.
int digits(const std::string& text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

const std::regex& backupPattern() {
    // TIME-NAME-ACTION.svo, or TIME-NAME-ACTION-N.svo for a second backup within one second.
    static const std::regex pattern(
        R"(^(\d{8}-\d{6})-([A-Za-z0-9_-]+)-(write|default|update)(?:-(\d+))?\.svo$)");
    return pattern;
}

// Tuples compare field by field, so times order by year first, then down to the second.
auto timeKey(const BackupTime& t) {
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

} // namespace

bool BackupTime::operator==(const BackupTime& other) const {
    return timeKey(*this) == timeKey(other);
}

bool BackupTime::operator<(const BackupTime& other) const {
    return timeKey(*this) < timeKey(other);
}

BackupTime localBackupTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0; both are corrected below.
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string backupActionName(BackupAction action) {
    switch (action) {
    case BackupAction::Write:
        return "write";
    case BackupAction::Default:
        return "default";
    case BackupAction::Update:
        return "update";
    }
    return std::string();
}

std::string backupNamePart(const std::string& servoName) {
    std::string part;
    // Bytes of letters outside ASCII are all 0x80 or above: they go, as the letters do.
    for (const char c : servoName)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-')
            part += c;
    // A name with no usable character still gives a non-empty part, as the pattern's name group
    // needs.
    return part.empty() ? std::string("servo") : part;
}

std::string backupStem(const BackupTime& time, const std::string& servoName, BackupAction action) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return std::string(stamp) + '-' + backupNamePart(servoName) + '-' + backupActionName(action);
}

std::string backupFileName(const std::string& stem, int n) {
    return n == 1 ? stem + ".svo" : stem + '-' + std::to_string(n) + ".svo";
}

std::optional<BackupName> parseBackupName(const std::string& name) {
    std::smatch match;
    if (!std::regex_match(name, match, backupPattern()))
        return std::nullopt;
    const std::string stamp = match[1].str();
    BackupName parsed;
    // The stamp is YYYYMMDD-HHMMSS, and index 8 is the dash, so the hour starts at 9.
    parsed.time = {digits(stamp, 0, 4), digits(stamp, 4, 2),  digits(stamp, 6, 2),
                   digits(stamp, 9, 2), digits(stamp, 11, 2), digits(stamp, 13, 2)};
    if (!validTime(parsed.time))
        return std::nullopt;
    parsed.servoName = match[2].str();
    parsed.action = match[3].str();
    if (match[4].matched) {
        const std::string n = match[4].str();
        // A number past any a bench could make stays a number, just not a meaningful one.
        parsed.number = n.size() > 9 ? 1000000000 : std::stoi(n);
    }
    return parsed;
}

std::size_t pruneBackups(const std::vector<std::string>& lastFirst, int keep,
                         const std::string& justStored,
                         const std::function<bool(const std::string&)>& remove) {
    // keep below 1 counts as 1. lastFirst is newest first, so the reverse walk removes the oldest
    // first. With 5 names and keep 3, the two oldest go if their removals succeed.
    const std::size_t limit = static_cast<std::size_t>(std::max(1, keep));
    std::size_t kept = lastFirst.size();
    for (auto it = lastFirst.rbegin(); it != lastFirst.rend() && kept > limit; ++it) {
        // The backup just made is never removed, even when it is among the oldest.
        if (*it == justStored)
            continue;
        // A failed removal still counts as kept, so the loop tries the next older one.
        if (remove(*it))
            --kept;
    }
    return kept;
}

void sortBackupNames(std::vector<OrderedBackupName>& names) {
    struct Keyed {
        OrderedBackupName item;
        BackupTime time;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (OrderedBackupName& item : names) {
        const std::optional<BackupName> parsed = parseBackupName(item.name);
        // A name that doesn't parse gets a default time and sorts by place and name only.
        keyed.push_back({std::move(item), parsed ? parsed->time : BackupTime{}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.item.place != b.item.place)
            return a.item.place > b.item.place;
        if (a.time != b.time)
            return b.time < a.time;
        // The longer name comes first, so "stem-10.svo" sorts before "stem-2.svo" and "stem-2.svo"
        // before "stem.svo". The highest counter in a second sorts as the newest.
        if (a.item.name.size() != b.item.name.size())
            return a.item.name.size() > b.item.name.size();
        return a.item.name > b.item.name;
    });
    names.clear();
    for (Keyed& k : keyed)
        names.push_back(std::move(k.item));
}

} // namespace servoprog
