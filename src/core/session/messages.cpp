/*
 * Builds every status-log line from what happened. messageText maps each SessionMessage to one
 * fixed line, and the other functions assemble lines from paths, reasons, counts and flags the
 * caller passes. Both verify-failure lines begin with MessagePrefix::VerifyFailed, so the
 * explanations can recognise them by one prefix. A value outside an enum's named cases yields an
 * empty line rather than a crash.
 */
#include "messages.h"

namespace servoprog {

std::string messageText(SessionMessage message) {
    switch (message) {
    case SessionMessage::AdapterNotReady:
        return "Error 01:Please check connect of module!";
    case SessionMessage::AdapterInitialised:
        return "Initial read parameter!";
    case SessionMessage::AdapterPlugIn:
        return "Adapter plug-in!";
    case SessionMessage::AdapterRemove:
        return "Adapter remove!";
    case SessionMessage::ServoPlugIn:
        return "Servo plug-in!";
    case SessionMessage::ServoRemove:
        return "Servo remove!";
    case SessionMessage::ReadIdentityFailed:
        return "Error 02:Please check connect of module!";
    case SessionMessage::ReadBlockFailed:
        return "Error 03:Can't read parameter!";
    case SessionMessage::ReadDone:
        return "Success read parameter!";
    case SessionMessage::WriteNoServo:
        return "Error 05:Please check connect or module";
    case SessionMessage::WriteCurrentUnread:
        return "Error 04:Can't read parameter!";
    case SessionMessage::WriteFailed:
        return "Error 06:Can't write parameter!";
    case SessionMessage::WriteDone:
        return "Success write parameter!";
    case SessionMessage::DefaultDone:
        return "Success to default!";
    case SessionMessage::DefaultRefused:
        return "Error! Can't set default!";
    case SessionMessage::DefaultReadBackDone:
        return "Verify: the factory settings were read back.";
    case SessionMessage::DefaultReadBackFailed:
        return "The servo's block could not be read back after DEFAULT: the editor still shows "
               "the settings from before. Press READ before the next WRITE.";
    case SessionMessage::VerifyDone:
        return "Verify: the servo holds the block as written.";
    case SessionMessage::VerifyReadBackFailed:
        // This line and verifyMismatchText share the prefix, so a single prefix match covers the
        // read-back failure and every mismatch count.
        return std::string(MessagePrefix::VerifyFailed) + " the block could not be read back.";
    }
    // Reached only for a SessionMessage value no case names, such as an integer cast to the enum,
    // because every named case returns.
    return std::string();
}

// The numbers come in as given, unchecked. For example, differing 3, total 95 and firstOffset 12
// give "Verify failed: 3 of 95 bytes differ from what was written, the first at offset 12."
std::string verifyMismatchText(int differing, int total, int firstOffset) {
    return std::string(MessagePrefix::VerifyFailed) + " " + std::to_string(differing) + " of " +
           std::to_string(total) + " bytes differ from what was written, the first at offset " +
           std::to_string(firstOffset) + ".";
}

std::string adapterInfoText(const std::string& productName) {
    return "Info:" + productName;
}

std::string adapterInUseText(const std::string& path, const std::string& holderText,
                             bool waitsForIt) {
    // holderText goes in unchanged, usually inUseText's result. With waitsForIt true the line
    // reads "Adapter at PATH in use by another program; it is taken as soon as it is free."
    return "Adapter at " + path + " " + holderText +
           (waitsForIt ? "; it is taken as soon as it is free." : ".");
}

std::string backupReasonText(BackupReason reason) {
    switch (reason) {
    case BackupReason::NoBlockRead:
        return "no block of this servo has been read";
    }
    // Empty for a BackupReason no case names.
    return std::string();
}

std::string backupFailureText(const std::string& reason, BackupAction action, bool goingOn) {
    // Update returns inside the switch with its own wording. Write and Default break out to one
    // shared template below that names the operation.
    switch (action) {
    case BackupAction::Write:
    case BackupAction::Default:
        break;
    case BackupAction::Update:
        // The boot loader has been entered, challenged and left again by now.
        if (!goingOn)
            return "Backup failed: " + reason +
                   ". Nothing was erased or written: the firmware update needs a backup first; "
                   "only the boot loader's entry, challenge and leave were sent.";
        return "Backup failed: " + reason +
               ". The firmware update goes on without a backup of the servo's settings.";
    }
    // Only Write and Default get here, so anything that is not Write is DEFAULT.
    const std::string operation = action == BackupAction::Write ? "WRITE" : "DEFAULT";
    // For example, reason "disk full" with Write and goingOn false gives "Backup failed: disk
    // full. Nothing was sent: WRITE needs a backup first."
    return goingOn ? "Backup failed: " + reason + ". " + operation +
                         " goes on without a backup of the servo's settings."
                   : "Backup failed: " + reason + ". Nothing was sent: " + operation +
                         " needs a backup first.";
}

std::string backupRefusalAdvice(BackupAdvice who) {
    switch (who) {
    case BackupAdvice::CommandLine:
        return "--no-backup goes on without a backup.";
    case BackupAdvice::ProductionRun:
        return "A production run never writes a servo without a backup: make the backups folder "
               "writable or free disk space, then start the run again.";
    }
    // Empty for a BackupAdvice no case names, so callers appending it get only a trailing space.
    return std::string();
}

std::string nothingToSaveText(const std::string& path) {
    return "Nothing to save to " + path +
           ": no servo is recognised, and no servo's settings have been read and no file "
           "opened. Put a servo into the adapter and READ it, or use \"Edit without a "
           "servo\xE2\x80\xA6\" "
           "in the window's right-click menu.";
}

std::string cannotCreateFileText(const std::string& path, const std::string& reason) {
    return "Can't create file \"" + path + "\": " + reason;
}

std::string cannotSaveFileText(const std::string& path, const std::string& reason) {
    return "Can't save file \"" + path + "\": " + reason;
}

std::string inUseText(long long pid, const std::string& program) {
    // A pid of zero or below means the system gave none, so no parenthesis is added and the
    // program name is dropped too.
    if (pid <= 0)
        return "in use by another program";
    // The program name is added only when known. For example, pid 4242 with an empty program gives
    // "in use by another program (pid 4242)".
    return "in use by another program (pid " + std::to_string(pid) +
           (program.empty() ? std::string() : ", " + program) + ")";
}

} // namespace servoprog
