// What a backup is called, which names are backups, the order they were stored in and which are
// let go.
#include "backupnames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace servoprog;

namespace {

// The stem is date-time, servo part and action joined by dashes. The year is zero-padded to four
// digits, so 999 gives "0999". The servo name passes through backupNamePart, so an empty name
// becomes "servo". A file name adds ".svo", with a "-N" before it only from 2 on.
TEST(BackupNames, StemHoldsTimeSafeServoNameAndAction) {
    const BackupTime time{2024, 3, 5, 14, 7, 9};
    EXPECT_EQ(backupStem(time, "GO/LD ../*", BackupAction::Write), "20240305-140709-GOLD-write");
    EXPECT_EQ(backupStem(time, "", BackupAction::Default), "20240305-140709-servo-default");
    EXPECT_EQ(backupStem({999, 12, 31, 23, 59, 59}, "S", BackupAction::Update),
              "09991231-235959-S-update");
    EXPECT_EQ(backupFileName("STEM", 1), "STEM.svo");
    EXPECT_EQ(backupFileName("STEM", 2), "STEM-2.svo");
}

TEST(BackupNames, NamePartKeepsOnlySafeCharacters) {
    // Per these cases, letters, digits, '-' and '_' survive, while spaces, slashes, dots, '$',
    // parentheses and bytes above ASCII are dropped. When nothing survives, the result is "servo",
    // as for "..". For example, "$(rm -rf)" loses '$', the parentheses and the space, leaving
    // "rm-rf".
    const std::pair<const char*, const char*> cases[] = {
        {"SERVO***", "SERVO"},
        {"GOLD    ", "GOLD"},
        {"a/b\\c", "abc"},
        {"..", "servo"},
        {"", "servo"},
        {"x-1_y", "x-1_y"},
        {"\xC3\x84\xC3\x96*", "servo"},
        {"$(rm -rf)", "rm-rf"},
        {"a-b_c.9", "a-b_c9"},
        {"\xC3\xA9t\xC3\xA9", "t"},
    };
    // Streaming the input into the expectation puts it in the failure message, so a failing row
    // can be found.
    for (const auto& [name, part] : cases)
        EXPECT_EQ(backupNamePart(name), part) << name;
}

TEST(BackupNames, OnlyNamesOfTheStoresFormAreBackups) {
    // The rows show that the date must exist: 2024-02-29 parses, but 2023-02-29, month 13 and hour
    // 24 do not. The action "erase" is refused, and the name may itself hold a dash: in
    // "A-write-default" the action is taken from the end, leaving servo "A-write". Without a "-N",
    // the number is 1.
    const struct {
        const char* name;
        bool backup;
        const char* servo;
        const char* action;
        int number;
    } cases[] = {
        {"20240305-140709-GOLD-write.svo", true, "GOLD", "write", 1},
        {"20240305-140709-A-write-default.svo", true, "A-write", "default", 1},
        {"20240305-140709-GOLD-update-12.svo", true, "GOLD", "update", 12},
        {"20240229-000000-S-write.svo", true, "S", "write", 1},
        {"20230229-000000-S-write.svo", false, "", "", 0},
        {"20241301-000000-S-write.svo", false, "", "", 0},
        {"20240305-240000-S-write.svo", false, "", "", 0},
        {"20240305-140709-S-erase.svo", false, "", "", 0},
        {"20240305-140709-S-write.svo.bak", false, "", "", 0},
        {"20240305-140709--write.svo", false, "", "", 0},
        {"2024035-140709-S-write.svo", false, "", "", 0},
        {".order", false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BackupName> parsed = parseBackupName(c.name);
        // An ASSERT ends the whole test on mismatch, so parsed is never dereferenced when it is
        // empty.
        ASSERT_EQ(parsed.has_value(), c.backup);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->servoName, c.servo);
        EXPECT_EQ(parsed->action, c.action);
        EXPECT_EQ(parsed->number, c.number);
    }
    // The time fields are checked once, apart from the table.
    const std::optional<BackupName> parsed = parseBackupName("20240305-140709-GOLD-write.svo");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->time, (BackupTime{2024, 3, 5, 14, 7, 9}));
}

TEST(BackupNames, PruningLetsTheOldestGoButNeverTheOneJustStored) {
    // The list is newest first, so the oldest names sit at the end.
    const std::vector<std::string> lastFirst = {"e", "d", "c", "b", "a"};
    std::vector<std::string> removed;
    // This remover records each name and always reports success.
    auto remove = [&removed](const std::string& name) {
        removed.push_back(name);
        return true;
    };
    // Five names, keep 3, "e" just stored: the two oldest, "a" then "b", go. The return is the
    // count left.
    EXPECT_EQ(pruneBackups(lastFirst, 3, "e", remove), 3u);
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b"}));

    // A clock set back made the one just stored look oldest.
    removed.clear();
    // "a" is skipped as the one just stored, so the next two oldest, "b" and "c", go instead.
    EXPECT_EQ(pruneBackups(lastFirst, 3, "a", remove), 3u);
    EXPECT_EQ(removed, (std::vector<std::string>{"b", "c"}));

    // A backup that can't be removed stays counted; the next oldest goes instead.
    removed.clear();
    // The removal of "a" fails, so it still counts toward the five. "b" and "c" are then removed:
    // five minus two successful removals leaves 3.
    EXPECT_EQ(pruneBackups(lastFirst, 3, "e",
                           [&removed](const std::string& name) {
                               removed.push_back(name);
                               return name != "a";
                           }),
              3u);
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));

    removed.clear();
    // Keeping 5 of 5 removes nothing.
    EXPECT_EQ(pruneBackups(lastFirst, 5, "e", remove), 5u);
    EXPECT_TRUE(removed.empty());
}

TEST(BackupNames, OrderIsTheStoresRecordThenTheTimesInTheNames) {
    // The second field is the name's place in the store's record, where a higher number means
    // stored later, and -1 means not recorded.
    std::vector<OrderedBackupName> names = {
        {"20240101-000000-S-write.svo", -1},   {"20230101-000000-S-write.svo", 0},
        {"20240101-000000-S-write-2.svo", -1}, {"20250101-000000-S-write.svo", -1},
        {"20200101-000000-S-write.svo", 1},    {"20240101-000000-S-write-10.svo", -1},
    };
    sortBackupNames(names);
    std::vector<std::string> order;
    for (const OrderedBackupName& name : names)
        order.push_back(name.name);
    // Recorded names come first, highest record first. The rest follow newest time first. Within
    // one second, "-N" is compared as a number, so -10 precedes -2, and the bare name, numbered 1,
    // comes last.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "20200101-000000-S-write.svo",    // stored last, whatever its clock said
                         "20230101-000000-S-write.svo",    // stored before it
                         "20250101-000000-S-write.svo",    // not recorded: by time
                         "20240101-000000-S-write-10.svo", // a later -N later in its second
                         "20240101-000000-S-write-2.svo",
                         "20240101-000000-S-write.svo",
                     }));
}

} // namespace
