#pragma once

#include <string>

namespace servoprog {

// Every status-log line the session and its flows write is made here, from what happened; the
// rest of the program passes the lines on and never reads them back. The explanations of these
// lines (statushints) match against the same texts.

/// What happened, for the lines that are whole in themselves.
enum class SessionMessage {
    /// READ or WRITE with no ready adapter, or while the poll's last look failed.
    AdapterNotReady,
    /// The adapter's memory was found blank and set up.
    AdapterInitialised,
    AdapterPlugIn,
    AdapterRemove,
    ServoPlugIn,
    ServoRemove,
    /// READ: no servo answered, or none this program knows.
    ReadIdentityFailed,
    /// READ: the servo was recognised but its block could not be read.
    ReadBlockFailed,
    ReadDone,
    /// WRITE with no recognised servo in a ready adapter.
    WriteNoServo,
    /// WRITE: the servo's current block could not be read first.
    WriteCurrentUnread,
    WriteFailed,
    WriteDone,
    DefaultDone,
    /// The servo did not confirm the factory restore.
    DefaultRefused,
    DefaultReadBackDone,
    /// Restored, but the block could not be read back for the editor.
    DefaultReadBackFailed,
    VerifyDone,
    VerifyReadBackFailed,
};

/// The line for message, exactly as the programs have always written it.
std::string messageText(SessionMessage message);

/// Verify: the servo holds other bytes than were written; differing of total bytes, the first
/// of them at firstOffset.
std::string verifyMismatchText(int differing, int total, int firstOffset);

/// The adapter's product name as it announces itself ("Info:" and the printable name).
std::string adapterInfoText(const std::string& productName);

/// Another program holds the adapter at path: holderText says who ("in use by ..."); a session
/// that waits for it says so.
std::string adapterInUseText(const std::string& path, const std::string& holderText,
                             bool waitsForIt);

/// What was about to change the servo when its block was kept.
enum class BackupAction { Write, Default, Update };

/// Who is told how to go on when a backup that is required can't be made.
enum class BackupAdvice {
    /// servoctl write, default and update: --no-backup.
    CommandLine,
    /// A production run: there is no way round it, the folder must be mended.
    ProductionRun,
};

/// Why no backup could be kept, where the session itself knows.
enum class BackupReason {
    /// The servo's block was never read, so there is nothing to keep.
    NoBlockRead,
};
std::string backupReasonText(BackupReason reason);

/// No backup of the servo's block could be kept before action, for reason; goingOn: the
/// operation goes on without one, else it was refused.
std::string backupFailureText(const std::string& reason, BackupAction action, bool goingOn);

/// How to go on after a refused backup, for those who have a way to.
std::string backupRefusalAdvice(BackupAdvice who);

/// SAVE with nothing to save: no servo is recognised and no block was read or opened.
std::string nothingToSaveText(const std::string& path);
/// A parameter file could not be created at path, or not written whole, for reason.
std::string cannotCreateFileText(const std::string& path, const std::string& reason);
std::string cannotSaveFileText(const std::string& path, const std::string& reason);

/// The beginnings the explanations match lines of several forms by.
namespace MessagePrefix {
inline constexpr char VerifyFailed[] = "Verify failed:";
} // namespace MessagePrefix

/// Who holds an adapter another program has locked, for the lines and lists that tell it:
/// "in use by another program (pid 4242, servoctl)". pid 0 when the system doesn't say; an
/// empty program when its name can't be read.
std::string inUseText(long long pid, const std::string& program);

} // namespace servoprog
