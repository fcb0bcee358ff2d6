// The session's lines are the programs' own texts: the window's users, servoctl's scripts and
// the --log files read them, so each stays exactly as it is.
#include "messages.h"

#include <gtest/gtest.h>

#include <set>

using namespace servoprog;

namespace {

TEST(Messages, EachLineReadsExactlyAsTheProgramsHaveAlwaysWrittenIt) {
    using M = SessionMessage;
    // Each SessionMessage is paired with its exact line, down to the missing space after "Error
    // 01:"; a message left out of this table goes unchecked, so a new one needs a row here.
    const std::pair<M, const char*> lines[] = {
        {M::AdapterNotReady, "Error 01:Please check connect of module!"},
        {M::AdapterInitialised, "Initial read parameter!"},
        {M::AdapterPlugIn, "Adapter plug-in!"},
        {M::AdapterRemove, "Adapter remove!"},
        {M::ServoPlugIn, "Servo plug-in!"},
        {M::ServoRemove, "Servo remove!"},
        {M::ReadIdentityFailed, "Error 02:Please check connect of module!"},
        {M::ReadBlockFailed, "Error 03:Can't read parameter!"},
        {M::ReadDone, "Success read parameter!"},
        {M::WriteNoServo, "Error 05:Please check connect or module"},
        {M::WriteCurrentUnread, "Error 04:Can't read parameter!"},
        {M::WriteFailed, "Error 06:Can't write parameter!"},
        {M::WriteDone, "Success write parameter!"},
        {M::DefaultDone, "Success to default!"},
        {M::DefaultRefused, "Error! Can't set default!"},
        {M::DefaultReadBackDone, "Verify: the factory settings were read back."},
        {M::DefaultReadBackFailed,
         "The servo's block could not be read back after DEFAULT: the editor still shows the "
         "settings from before. Press READ before the next WRITE."},
        {M::VerifyDone, "Verify: the servo holds the block as written."},
        {M::VerifyReadBackFailed, "Verify failed: the block could not be read back."},
    };
    // The set collects each text as it is checked; insert's second member is false on a repeat, so
    // two messages given the same line fail here even when each matches its own row.
    std::set<std::string> seen;
    for (const auto& [message, text] : lines) {
        EXPECT_EQ(messageText(message), text);
        EXPECT_TRUE(seen.insert(messageText(message)).second) << text << " told twice";
    }
}

TEST(Messages, LinesWithDataPutItInItsPlace) {
    // The arguments are the count of differing bytes, the total and the first offset, in that
    // order; here 3 of 95 starting at 52.
    EXPECT_EQ(verifyMismatchText(3, 95, 52),
              "Verify failed: 3 of 95 bytes differ from what was written, the first at offset 52.");
    // Offset 0 is printed as 0, and a count of 1 still reads "bytes", so the wording does not
    // change with the count.
    EXPECT_EQ(verifyMismatchText(1, 95, 0),
              "Verify failed: 1 of 95 bytes differ from what was written, the first at offset 0.");
    EXPECT_EQ(adapterInfoText("Servo Programmer"), "Info:Servo Programmer");
    // The last argument decides whether the promise to take the adapter once it is free is added;
    // the holder text is passed through exactly as given.
    EXPECT_EQ(adapterInUseText("/dev/hidraw3", "in use by servoctl (process 42)", true),
              "Adapter at /dev/hidraw3 in use by servoctl (process 42); it is taken as soon as "
              "it is free.");
    // With false, the line ends straight after the holder text with a full stop.
    EXPECT_EQ(adapterInUseText("/dev/hidraw3", "in use by servoctl (process 42)", false),
              "Adapter at /dev/hidraw3 in use by servoctl (process 42).");
}

// Who holds an adapter, as far as the system says: the pid alone when the name can't be read,
// nothing when even the pid is unknown.
TEST(Messages, TheHolderOfAnAdapterIsNamedAsFarAsItIsKnown) {
    // Each row pairs a pid and a program name with the exact phrase expected from inUseText.
    const struct {
        long long pid;
        const char* program;
        const char* text;
    } cases[] = {
        {4242, "servoctl", "in use by another program (pid 4242, servoctl)"},
        {4242, "", "in use by another program (pid 4242)"},
        {0, "servoctl", "in use by another program"},
        {-1, "", "in use by another program"},
    };
    // Rows with pid 0 and -1 show that a pid at or below zero drops the program name even when one
    // is given, while a positive pid with an empty name still gives the pid.
    for (const auto& c : cases)
        EXPECT_EQ(inUseText(c.pid, c.program), c.text) << c.pid << " " << c.program;
}

// Every line about a backup that couldn't be made, word for word: what reached the servo, and
// only advice the reader can take.
TEST(Messages, BackupLinesSayWhatWasSentAndWhatCanBeDone) {
    // The reason is the same for every row, so the rows differ only in the action and whether that
    // action goes on.
    const std::string r = "disk full";
    // Each row holds the text actually produced beside the expected one; the two advice lines sit
    // in the same table so both loops below cover them.
    const std::pair<std::string, const char*> rows[] = {
        {backupFailureText(r, BackupAction::Write, true),
         "Backup failed: disk full. WRITE goes on without a backup of the servo's settings."},
        {backupFailureText(r, BackupAction::Default, true),
         "Backup failed: disk full. DEFAULT goes on without a backup of the servo's settings."},
        {backupFailureText(r, BackupAction::Update, true),
         "Backup failed: disk full. The firmware update goes on without a backup of the servo's "
         "settings."},
        {backupFailureText(r, BackupAction::Write, false),
         "Backup failed: disk full. Nothing was sent: WRITE needs a backup first."},
        {backupFailureText(r, BackupAction::Default, false),
         "Backup failed: disk full. Nothing was sent: DEFAULT needs a backup first."},
        // The boot loader was entered, challenged and left before the backup is made.
        {backupFailureText(r, BackupAction::Update, false),
         "Backup failed: disk full. Nothing was erased or written: the firmware update needs a "
         "backup first; only the boot loader's entry, challenge and leave were sent."},
        {backupRefusalAdvice(BackupAdvice::CommandLine), "--no-backup goes on without a backup."},
        {backupRefusalAdvice(BackupAdvice::ProductionRun),
         "A production run never writes a servo without a backup: make the backups folder "
         "writable or free disk space, then start the run again."},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(text, expected);
    // A second pass over the same rows looks only at those whose expected line contains "Nothing
    // was", the three that stop without sending, and checks their produced text never names
    // --no-backup.
    for (const auto& [text, expected] : rows) {
        if (std::string(expected).find("Nothing was") != std::string::npos) {
            EXPECT_EQ(text.find("--no-backup"), std::string::npos)
                << "the line is shared by programs that don't all take --no-backup";
        }
    }
}

} // namespace
