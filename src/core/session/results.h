#pragma once

#include <optional>
#include <string>

namespace servoprog {

// How the session's operations end, as values: a caller that records why (a production unit,
// servoctl's exit code) looks at the outcome, never at the text of a line.

/// A WRITE's or DEFAULT's read-back: whether the servo holds what it should.
struct VerifyResult {
    bool ok = false;
    /// The bytes that differ, the first of them; both 0 and -1 when the block could not be
    /// read back.
    int differing = 0;
    int firstOffset = -1;
};

/// How a WRITE ended. The status-log lines are logged as ever; line is the one that tells the
/// outcome, for a caller that records why (a production unit).
struct WriteResult {
    enum class Outcome {
        /// Written and acknowledged, and read back alike when verify is on.
        Written,
        /// Another operation was running; nothing was done.
        NotStarted,
        /// No ready adapter or no recognised servo.
        NoServo,
        /// The servo's current block could not be read first; nothing was written.
        CurrentUnread,
        /// No backup could be kept and the session may not go on without one.
        BackupRefused,
        WriteFailed,
        /// Verify: the block could not be read back.
        ReadBackFailed,
        /// Verify: the servo holds other bytes than were written.
        ReadBackDiffers
    };
    Outcome outcome = Outcome::NotStarted;
    /// The line that tells the outcome: the error, the backup's refusal, the verify's verdict;
    /// for Written the last line logged. Empty for NotStarted.
    std::string line;
    /// The read-back, when verify is on and the write went through.
    std::optional<VerifyResult> verify;

    bool ok() const { return outcome == Outcome::Written; }
};

/// How a DEFAULT ended.
struct DefaultResult {
    enum class Outcome {
        Restored,
        /// Another operation was running, or no adapter is ready; nothing was sent.
        NotStarted,
        BackupRefused,
        /// The servo did not confirm the restore.
        Refused,
        /// Restored, but the verify's read-back of the block failed.
        ReadBackFailed
    };
    Outcome outcome = Outcome::NotStarted;
    std::string line;

    bool ok() const { return outcome == Outcome::Restored; }
};

/// How a firmware update ended.
struct UpdateResult {
    enum class Outcome { Updated, DryRunPassed, NotStarted, BackupRefused, Failed };
    Outcome outcome = Outcome::NotStarted;
    /// Why it failed: the last error or warning the update logged (for BackupRefused the
    /// backup's line), else its last line; empty when it logged none.
    std::string line;

    bool ok() const { return outcome == Outcome::Updated || outcome == Outcome::DryRunPassed; }
};

} // namespace servoprog
