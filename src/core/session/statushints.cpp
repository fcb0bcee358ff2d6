/*
 * Maps status-log lines to a severity and a hint that tells the user what the line means and what
 * to do. statusLineRules holds an ordered table: each rule matches a line exactly or by its start,
 * may also need a substring somewhere in it, and may carry a function that builds a fuller hint
 * from LineFacts. explainStatusLine walks the table in order and answers with the first rule that
 * matches, so where two rules share a prefix, the one that needs a substring must come first.
 * severityName gives a severity's name for output.
 */
#include "statushints.h"

#include "firmwarefile.h"
#include "firmwareupdate.h"
#include "messages.h"

#include <cstdio>

namespace servoprog {

namespace {

using Match = StatusLineRule::Match;
// Short names keep the table's rows compact.
constexpr LineSeverity Error = LineSeverity::Error;
constexpr LineSeverity Warning = LineSeverity::Warning;

// Two bytes as upper-case hex pairs with a space, e.g. 0x1A and 0x05 give "1A 05"; the buffer
// holds those five characters and the terminator.
std::string hex2(std::uint8_t a, std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", a, b);
    return text;
}

/// A byte as two lower-case hex digits, as the refused record's line shows it; an unknown one
/// (-1) as itself.
std::string hexByte(int value) {
    // 7 gives "07" and 255 gives "ff"; -1 gives "-1", so an unknown byte shows as "0x-1" in the
    // line. Values above 255 print more digits, and 16 bytes hold any int either way.
    char text[16];
    if (value < 0)
        std::snprintf(text, sizeof text, "-%x", static_cast<unsigned>(-value));
    else
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
    return text;
}

/// A servo that reports no name can't be told by it.
std::string servoModel(const LineFacts& facts) {
    // An empty model name is replaced by a description, so the sentences built from it stay
    // readable.
    return facts.servoModel.empty() ? "a servo that reports no model name" : facts.servoModel;
}

// Adds the words "servo model" only before a name the file gives.
std::string firmwareModel(const LineFacts& facts) {
    return facts.firmwareModel.empty() ? "a servo model the file doesn't name"
                                       : "servo model " + facts.firmwareModel;
}

// The fact-based hint for MsgFirmwareWrongModel: both models are named, and each falls back to a
// description when it is empty.
std::string wrongModel(const LineFacts& facts) {
    return "This firmware is for " + firmwareModel(facts) + "; the servo in the adapter is " +
           servoModel(facts) +
           ". Nothing was erased: choose the firmware made for the servo in the adapter, or put "
           "in the servo this firmware is for.";
}

// The fact-based hint for MsgFirmwareWrongTarget: the file's target and the boot loader's, each
// shown from its first two bytes.
std::string wrongTarget(const LineFacts& facts) {
    return "This firmware is built for another boot loader (target " +
           hex2(facts.firmwareTarget[0], facts.firmwareTarget[1]) +
           "; the servo's boot loader is " + hex2(facts.bootTarget[0], facts.bootTarget[1]) +
           "): it belongs to another family of servos. Nothing was erased: choose the firmware "
           "made for this servo.";
}

// The fact-based hint for MsgFirmwareTerminated; only the firmware's model can be named here.
std::string terminated(const LineFacts& facts) {
    return "The servo's model couldn't be determined and the question whether this firmware "
           "(for " +
           firmwareModel(facts) +
           ") fits it was answered No. Nothing was erased; the servo keeps its firmware.";
}

// The boot loader's version is inserted as the text the facts hold.
std::string bootTooOld(const LineFacts& facts) {
    return "This servo's boot loader (version " + facts.bootVersion +
           ") is older than the update protocol this program speaks, so its firmware can't be "
           "replaced here. Nothing was changed; the servo keeps its firmware.";
}

std::string refusedRecord(const LineFacts& facts) {
    return "The servo answered 0x" + hexByte(facts.answered) + " where line " +
           std::to_string(facts.line) + "'s checksum 0x" + hexByte(facts.expected) +
           " was expected: it refused that line. The firmware is incomplete; run the update "
           "again with the same file before using the servo.";
}

// Which of the two texts applies depends only on facts.erased: once erasing happened, an early end
// leaves the firmware incomplete.
std::string aborted(const LineFacts& facts) {
    return facts.erased
               ? "The update ended while the firmware was being written: the servo's firmware is "
                 "incomplete. Keep the servo in the adapter, check the adapter's cable and run "
                 "the update again with the same file before using the servo."
               : "The update ended before anything was erased (no firmware file was chosen, or "
                 "the run was stopped): the servo keeps its firmware. Press UPF again to choose a "
                 "file.";
}

// A text shorter than the prefix compares unequal, so it never matches. An empty prefix matches
// any text.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const std::vector<StatusLineRule>& statusLineRules() {
    // Built once on the first call. Order matters: the "Backup failed:", "Adapter at " and "The
    // trace file " rows that need a substring come before the general row of the same prefix,
    // which would otherwise catch their lines first. A row with a fact function still carries the
    // plain hint used when no facts are given.
    static const std::vector<StatusLineRule> rules = {
        // READ, WRITE and DEFAULT.
        {messageText(SessionMessage::AdapterNotReady), Match::Exact, nullptr, Error,
         "No adapter is ready, or its last look for the servo failed. Check the adapter's USB "
         "cable (the indicator at the bottom left is green when it is connected), wait a "
         "moment and press READ again.",
         nullptr},
        {messageText(SessionMessage::ReadIdentityFailed), Match::Exact, nullptr, Error,
         "No servo answered in the adapter, or it answered as no servo this program knows. "
         "Push the servo's plug fully into the adapter and press READ again.",
         nullptr},
        {messageText(SessionMessage::ReadBlockFailed), Match::Exact, nullptr, Error,
         "The servo was recognised but its settings could not be read. Check that its plug "
         "sits firmly and press READ again.",
         nullptr},
        {messageText(SessionMessage::WriteCurrentUnread), Match::Exact, nullptr, Error,
         "WRITE reads the servo's settings before it changes them, and that read failed: "
         "nothing was written. Check the servo's plug and press WRITE again.",
         nullptr},
        {messageText(SessionMessage::WriteNoServo), Match::Exact, nullptr, Error,
         "WRITE needs a recognised servo in a ready adapter. Put the servo in, wait for "
         "\"Servo plug-in!\" and press WRITE again.",
         nullptr},
        {messageText(SessionMessage::WriteFailed), Match::Exact, nullptr, Error,
         "Writing the settings failed part-way: the servo may hold a mix of old and new "
         "settings. Check the servo's plug, press WRITE again, then READ to see what it holds.",
         nullptr},
        {messageText(SessionMessage::DefaultRefused), Match::Exact, nullptr, Error,
         "The servo did not confirm that it restored its factory settings. Press READ to see "
         "what it holds, and try DEFAULT again with the servo firmly plugged in.",
         nullptr},
        {messageText(SessionMessage::DefaultReadBackFailed), Match::Exact, nullptr, Warning,
         "The servo restored its factory settings, but the editor couldn't show them. Press "
         "READ before changing anything, or the next WRITE sends the old settings back.",
         nullptr},
        {MessagePrefix::VerifyFailed, Match::Prefix, nullptr, Error,
         "The servo doesn't hold what was just written. Press WRITE again; if the same bytes "
         "differ every time, the servo doesn't store its settings and needs service.",
         nullptr},

        // The firmware update.
        {MsgUpdateRefused, Match::Exact, nullptr, Error,
         "The firmware update needs a ready adapter. Check the adapter's USB cable, wait until "
         "the indicator at the bottom left turns green, then press UPF again.",
         nullptr},
        {MsgBootVersionError, Match::Exact, nullptr, Error,
         "No servo answered in the adapter: its boot loader did not reply. Put the servo in "
         "(firmly), wait for \"Servo plug-in!\" and start the update again.",
         nullptr},
        {MsgBootTooOld, Match::Exact, nullptr, Error,
         "This servo's boot loader is older than the update protocol this program speaks, so "
         "its firmware can't be replaced here. Nothing was changed; the servo keeps its "
         "firmware.",
         bootTooOld},
        {MsgChallengeFailed, Match::Exact, nullptr, Error,
         "The servo's boot loader stopped answering before anything was erased; the servo "
         "keeps its firmware. Check the servo's plug and the adapter's cable, then start the "
         "update again.",
         nullptr},
        {MsgFirmwareWrongTarget, Match::Exact, nullptr, Error,
         "This firmware is built for another boot loader: it belongs to another family of "
         "servos. Nothing was erased: choose the firmware made for this servo.",
         wrongTarget},
        {MsgFirmwareWrongModel, Match::Exact, nullptr, Error,
         "This firmware is for another servo model than the one in the adapter. Nothing was "
         "erased: choose the firmware for this servo's model.",
         wrongModel},
        {MsgFirmwareTerminated, Match::Exact, nullptr, Warning,
         "The servo's model couldn't be determined and the question whether the firmware fits "
         "it was answered No. Nothing was erased; the servo keeps its firmware.",
         terminated},
        {MsgEraseError, Match::Exact, nullptr, Error,
         "The boot loader did not confirm erasing: the servo's firmware may be gone. Keep the "
         "servo in the adapter and run the update again with the same file right away.",
         nullptr},
        {MsgWriteError, Match::Exact, nullptr, Error,
         "The boot loader refused a line of the firmware (the next line tells which): the "
         "servo's firmware is incomplete. Run the update again with the same file before using "
         "the servo.",
         nullptr},
        {"-->0x", Match::Prefix, nullptr, Error,
         "The byte the servo answered and the firmware line it refused (line 0 is the header). "
         "Run the update again with the same file before using the servo.",
         refusedRecord},
        {MsgUpdateAborted, Match::Exact, nullptr, Error,
         "The update ended early. If it got past \"Update....Don't Remove device!\" the servo's "
         "firmware is incomplete: keep the servo in the adapter and run the update again "
         "before using it; otherwise the servo keeps its firmware.",
         aborted},
        {"Firmware file ", Match::Prefix, nullptr, Error,
         "The firmware file was refused before anything was sent; the servo keeps its "
         "firmware. Choose an intact firmware file made for this servo.",
         nullptr},

        // What the programs add around the servo.
        {"Backup failed:", Match::Prefix, "needs a backup first", Error,
         "The servo's settings and firmware are as they were. Make the backup folder named "
         "writable (or free disk space) and try again.",
         nullptr},
        {"Backup failed:", Match::Prefix, nullptr, Warning,
         "The operation went on, but no copy of the servo's settings from before it was kept. "
         "Make the backup folder named writable, or free disk space.",
         nullptr},
        {"Adapter at ", Match::Prefix, "in use by another program", Warning,
         "Another program (named in the line) has this adapter open, and two programs on one "
         "adapter would read each other's replies. Close that program; the window takes the "
         "adapter as soon as it is free, servoctl can simply be run again.",
         nullptr},
        {"Adapter at ", Match::Prefix, "can't be kept off", Warning,
         "The adapter is used, but other programs are not kept off it while this one runs. Make "
         "sure no other program uses it at the same time.",
         nullptr},
        {"Adapter found at ", Match::Prefix, nullptr, Error,
         "The adapter is plugged in but this program can't use it until the cause named is "
         "mended; then unplug it and plug it in again.",
         nullptr},
        {"Simulator:", Match::Prefix, nullptr, Warning,
         "Only the simulated adapter is affected. Mend the scenario or the path named.", nullptr},
        {"The trace file ", Match::Prefix, "reached its limit", Warning,
         "Reports from here on are not traced; the servo is not affected. Raise [trace] maxMiB in "
         "the settings for a longer trace, or start again with a new --trace file just before "
         "the fault shows.",
         nullptr},
        {"The trace file ", Match::Prefix, nullptr, Warning,
         "Reports are no longer traced; the servo is not affected. Free disk space, or start "
         "again with another --trace file.",
         nullptr},
        {"Settings:", Match::Prefix, nullptr, Warning,
         "The setting named falls back to its default. Correct it in the settings file and "
         "start the program again.",
         nullptr},
        {"Can't write the log file ", Match::Prefix, nullptr, Warning,
         "The status log is not kept in that file; everything else works. Start again with a "
         "--log path that can be written.",
         nullptr},
    };
    // A reference to the static table, valid for the rest of the program.
    return rules;
}

// A line that matches nothing gets a default LineHint; a caller with no facts gets each rule's
// plain hint.
LineHint explainStatusLine(const std::string& line, const LineFacts* facts) {
    for (const StatusLineRule& rule : statusLineRules()) {
        // Exact compares the whole line; Prefix only its start.
        const bool matches =
            rule.match == Match::Exact ? line == rule.line : startsWith(line, rule.line);
        // A null alsoHolds adds no condition; otherwise the substring must occur anywhere in the
        // line, or the next rule is tried.
        if (!matches || (rule.alsoHolds && line.find(rule.alsoHolds) == std::string::npos))
            continue;
        LineHint hint;
        hint.severity = rule.severity;
        // The fact function is used only when facts were given and the rule has one, so the same
        // line can get a general hint or a precise one.
        hint.text = facts && rule.withFacts ? rule.withFacts(*facts) : std::string(rule.hint);
        return hint;
    }
    // No rule matched: the caller gets no explanation.
    return LineHint();
}

// Info breaks out to the shared return at the end, which also answers "info" for any value outside
// the three named ones.
std::string severityName(LineSeverity severity) {
    switch (severity) {
    case LineSeverity::Info:
        break;
    case LineSeverity::Warning:
        return "warning";
    case LineSeverity::Error:
        return "error";
    }
    return "info";
}

} // namespace servoprog
