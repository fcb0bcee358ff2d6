#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

// What a production run leaves behind: one record per unit, the run's counts, and the lines of
// the record file. Texts are UTF-8.

namespace servoprog {

/// How a unit ended: passed, or what failed it. The record's reason says it in words.
enum class UnitOutcome {
    Passed,
    /// The servo's block (its name and date) could not be read, before or after its update.
    IdentityUnread,
    /// The servo is of another kind than the profile is for.
    WrongKind,
    UpdateFailed,
    /// No backup of the servo could be kept; nothing was written.
    BackupRefused,
    /// The servo did not come back within the bound after its update.
    RestartOverdue,
    /// A servo of another name or date came back in the adapter after the update: it got no
    /// firmware and gets no profile under this unit.
    AnotherServoAfterUpdate,
    ServoTakenOut,
    AdapterTakenOut,
    WriteFailed,
    /// Written, but the read-back failed or differs.
    VerifyFailed
};

/// One unit: one line of the record.
struct UnitRecord {
    /// When the unit was finished.
    std::chrono::system_clock::time_point time{};
    std::string adapter;
    std::string servoName;
    std::string made;
    std::string firmwareBefore;
    std::string firmwareAfter;
    int kind = 0;
    bool passed = false;
    UnitOutcome outcome = UnitOutcome::Passed;
    /// Why it failed; empty when it passed.
    std::string reason;
    /// From the servo's detection to its result: the unit's own time, without the waits for
    /// the operator before and after it.
    std::chrono::milliseconds duration{0};

    static std::string csvHeader();
    /// The unit as one line of the record, without its line end.
    std::string csvLine() const;
    /// Keys time, adapter, servo, manufactured, firmwareBefore, firmwareAfter, kind, result,
    /// reason, seconds; written by jsonText as every JSON of the program is.
    nlohmann::json json() const;
};

/// Counts of a run and the time per unit.
struct ProductionSummary {
    int units = 0;
    int passed = 0;
    int failed = 0;
    /// The units the run was asked for (0: no limit); units never exceeds it.
    int count = 0;
    /// The run's time from its start, waits for the operator included.
    std::chrono::milliseconds elapsed{0};
    /// The units' own times together (UnitRecord::duration).
    std::chrono::milliseconds unitTime{0};

    void add(const UnitRecord& record);
    /// A unit's own time on average: what a servo takes once it is in, not how long the
    /// operator took to put it in or take it out. Zero before the first unit.
    double secondsPerUnit() const;
    /// "20 units, 18 passed, 2 failed, 1.4 s per unit", and with a count "(all 20 asked for)"
    /// or "(12 of 20 asked for)" after it.
    std::string text() const;
    nlohmann::json json() const;
};

/// A moment as the record writes it: UTC to the second, "2026-12-13T10:00:00Z".
std::string recordTime(std::chrono::system_clock::time_point time);

/// text without the blanks at either end, as people see blanks (spaces, tabs, line ends, the
/// no-break and other Unicode spaces).
std::string trimmedText(const std::string& text);

/// A text as the record holds it: every unit on one line of plain text, whatever bytes the
/// servo's name holds. Control characters are written as escapes ("\n", "\r", "\t", "\x1b",
/// "\x85"; "\u2028" for the line and paragraph separators) and a backslash as "\\", so the
/// escapes stay unambiguous and a terminal shows the record instead of acting on it. A byte
/// that is not UTF-8 becomes U+FFFD.
std::string recordText(const std::string& text);

/// One field of a record line: escaped as recordText does, quoted when it holds a comma or a
/// quote, and never read as a formula by a spreadsheet (a servo name comes from the servo,
/// not from us).
std::string csvField(const std::string& text);

/// The lines of a record file, each with its line end: the header a new file starts with, and
/// one unit.
std::string recordHeaderLine();
std::string recordLine(const UnitRecord& record);

} // namespace servoprog
