// Every error and warning the programs log stands out and says what to do: the table that
// explains them and the facts an update's outcome adds.
#include "aescipher.h"
#include "coretest.h"
#include "firmwarefile.h"
#include "firmwareupdate.h"
#include "messages.h"
#include "reporttrace.h"
#include "statushints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace servoprog;

namespace {

// One line as the core logs it, paired with the severity explainStatusLine must give it.
struct Case {
    std::string line;
    LineSeverity severity;
};

// Labels a failed expectation with the line and the expected severity, so a failing case inside
// the loops says which line it was.
std::string show(const Case& c) {
    return c.line + " (" + severityName(c.severity) + ")";
}

// Takes both strings by value so lowering them leaves the caller's text alone; the lambda converts
// through unsigned char because std::tolower is undefined for negative char values, which bytes
// above 0x7F would be.
bool containsNoCase(std::string text, std::string part) {
    const auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(text);
    lower(part);
    return text.find(part) != std::string::npos;
}

/// Lines as the core code that logs them makes them, each with the severity it must show as.
/// (The lines the desktop adds, about backups, devices, settings and the log file, are held to
/// the same table by the session's tests.)
std::vector<Case> systemLines() {
    using S = LineSeverity;
    // The directory only supplies paths for the unreadable firmware file and the trace file, and
    // lives until the list is returned.
    coretest::TempDir dir;
    // Each text comes from the same builder the core code logs with, so a change of wording there
    // is checked against the hint table here; adapterInUseText appears with both values of its
    // flag, and each must be a warning.
    std::vector<Case> cases = {
        {messageText(SessionMessage::AdapterNotReady), S::Error},
        {messageText(SessionMessage::ReadIdentityFailed), S::Error},
        {messageText(SessionMessage::ReadBlockFailed), S::Error},
        {messageText(SessionMessage::WriteCurrentUnread), S::Error},
        {messageText(SessionMessage::WriteNoServo), S::Error},
        {messageText(SessionMessage::WriteFailed), S::Error},
        {messageText(SessionMessage::DefaultRefused), S::Error},
        {messageText(SessionMessage::DefaultReadBackFailed), S::Warning},
        {messageText(SessionMessage::VerifyReadBackFailed), S::Error},
        {verifyMismatchText(3, 95, 52), S::Error},
        {MsgUpdateRefused, S::Error},
        {MsgBootVersionError, S::Error},
        {MsgBootTooOld, S::Error},
        {MsgChallengeFailed, S::Error},
        {MsgFirmwareWrongTarget, S::Error},
        {MsgFirmwareWrongModel, S::Error},
        {MsgFirmwareTerminated, S::Warning},
        {MsgEraseError, S::Error},
        {MsgWriteError, S::Error},
        {FirmwareUpdate::writeErrorText(0x3c, 17), S::Error},
        {MsgUpdateAborted, S::Error},
        {adapterInUseText("/dev/hidraw3", "in use by another program (servoctl, process 4242)",
                          true),
         S::Warning},
        {adapterInUseText("/dev/hidraw3", "in use by another program (servoctl, process 4242)",
                          false),
         S::Warning},
    };
    // A firmware file that can't be read.
    FirmwareText missing;
    // The file is never created in the temporary directory, and DecCantOpen makes
    // preflightFirmware produce its can't-open message.
    missing.path = dir.filePath("gone.sfw");
    missing.decryptResult = AesCipher::DecCantOpen;
    cases.push_back({preflightFirmware(missing).message, S::Error});
    // These two lines are written out as literal text; the simulator line has the same shape the
    // boot loader test expects for an unwritable flash image.
    cases.push_back({"Simulator: can't write the flash image to /x: denied", S::Warning});
    cases.push_back({"The trace file /x can't be written any more (disk full); "
                     "the trace stops here.",
                     S::Warning});
    // A trace that reached its size limit: told as the trace told it.
    {
        ReportTrace trace;
        std::vector<std::string> told;
        // The handler collects every failure text the trace reports, so the test gets the exact
        // line the trace produced rather than a copy of its wording.
        trace.setFailureHandler([&told](const std::string& text) { told.push_back(text); });
        // Checked here so that a trace that fails to open shows up as this failure rather than as
        // a missing case later.
        EXPECT_TRUE(trace.open(dir.filePath("limited.trace"), nullptr));
        // The limit is set small so that the single report below reaches it, as the check after it
        // demands.
        trace.setLimit(10);
        // The first two bytes are given; aggregate initialisation zeroes the other 62.
        const std::uint8_t report[64] = {4, 205};
        trace.out(report);
        // Without this check, a fixture that never reached the limit would leave told empty and
        // add no case at all, so the hint test would pass without checking this line.
        EXPECT_EQ(told.size(), 1u) << "the fixture must reach the limit";
        for (const std::string& line : told)
            cases.push_back({line, S::Warning});
    }
    return cases;
}

// The 40-character floor rejects an empty or one-word hint; the exact wording is left to the
// table.
TEST(StatusHints, EveryErrorAndWarningOfTheCoreHasItsKindAndAHint) {
    for (const Case& c : systemLines()) {
        const LineHint hint = explainStatusLine(c.line);
        EXPECT_EQ(hint.severity, c.severity) << show(c);
        EXPECT_GE(hint.text.size(), 40u) << show(c) << ": a hint in plain words";
    }
}

// Every line here must come back as Info with an empty hint, the opposite of the error lines
// above.
TEST(StatusHints, InfoLinesStayPlain) {
    std::vector<std::string> lines = {"V0.1", "Info:Servo Programmer", "Boot Version:V1.3",
                                      MsgUpdating, MsgUpdateDone, "Test",
                                      // Prefixes of error rows are not errors on their own.
                                      "Error", "Boot Version:", "Firmware: V010F02"};
    // These session messages report progress or success, so like the literal lines they must stay
    // Info.
    for (SessionMessage m :
         {SessionMessage::AdapterInitialised, SessionMessage::AdapterPlugIn,
          SessionMessage::AdapterRemove, SessionMessage::ServoPlugIn, SessionMessage::ServoRemove,
          SessionMessage::ReadDone, SessionMessage::WriteDone, SessionMessage::DefaultDone,
          SessionMessage::DefaultReadBackDone, SessionMessage::VerifyDone})
        lines.push_back(messageText(m));
    // The adapter's information line is built with a plain name and must not be mistaken for a
    // problem.
    lines.push_back(adapterInfoText("Servo Programmer"));
    for (const std::string& line : lines) {
        const LineHint hint = explainStatusLine(line);
        EXPECT_EQ(hint.severity, LineSeverity::Info) << line;
        EXPECT_TRUE(hint.text.empty()) << line;
    }
}

// A row hidden behind an earlier one would never give its own hint.
TEST(StatusHints, EveryRowIsReachedByItsOwnLine) {
    // Each row gets a line built to match it, and the hint that comes back must be that row's own
    // hint; if an earlier row caught the line first, the hint would differ and this row would
    // fail.
    for (const StatusLineRule& rule : statusLineRules()) {
        std::string line = rule.line;
        // Prefix rows are tested on a longer line, so a prefix row that matched only its exact
        // text would fail here.
        if (rule.match == StatusLineRule::Match::Prefix)
            line += " details";
        // alsoHolds may be null; when it is set, its text is appended so the line also carries it.
        if (rule.alsoHolds)
            line += rule.alsoHolds;
        const LineHint hint = explainStatusLine(line);
        EXPECT_EQ(hint.severity, rule.severity) << rule.line;
        EXPECT_EQ(hint.text, std::string(rule.hint)) << rule.line;
        // No row may be Info, because the Info test requires Info lines to come back with an empty
        // hint.
        EXPECT_NE(rule.severity, LineSeverity::Info) << rule.line;
    }
}

// Shows how LineFacts values appear in the hints, for example target {0x1a, 0x2b} as "1A 2B",
// answered 0x00 as "No" in the terminated hint but as "0x00" in the write error, and expected 0x3c
// as "0x3c".
TEST(StatusHints, FactsSharpenTheHint) {
    LineFacts facts;
    facts.firmwareModel = "SV1270";
    facts.servoModel = "SV0815";
    facts.firmwareTarget = {0x1a, 0x2b};
    facts.bootTarget = {0x01, 0x02};
    facts.bootVersion = "V102";
    facts.line = 17;
    facts.expected = 0x3c;
    facts.answered = 0x00;
    struct Expect {
        std::string line;
        std::vector<std::string> holds;
    };
    // The write error line is built with the same answer (0x00) and line (17) as the facts, so the
    // hint can be checked against both.
    const std::vector<Expect> expects = {
        {MsgFirmwareWrongModel, {"servo model SV1270", "the servo in the adapter is SV0815"}},
        {MsgFirmwareWrongTarget, {"target 1A 2B", "boot loader is 01 02"}},
        {MsgFirmwareTerminated, {"SV1270", "answered No"}},
        {MsgBootTooOld, {"version V102"}},
        {FirmwareUpdate::writeErrorText(0x00, 17), {"0x00", "line 17", "0x3c"}},
        {MsgUpdateAborted, {"before anything was erased"}},
    };
    // The fragments are compared without regard to case, so capitalising one at the start of a
    // sentence doesn't break the check.
    for (const Expect& e : expects) {
        const LineHint hint = explainStatusLine(e.line, &facts);
        for (const std::string& part : e.holds)
            EXPECT_TRUE(containsNoCase(hint.text, part)) << e.line << ": " << hint.text;
    }
    // With erased unset, the aborted hint said nothing was erased; once it is set, the same line
    // must say the result is incomplete.
    facts.erased = true;
    EXPECT_NE(explainStatusLine(MsgUpdateAborted, &facts).text.find("incomplete"),
              std::string::npos);
    // A servo that reports no name is said to, not shown as an empty model.
    facts.servoModel.clear();
    EXPECT_NE(explainStatusLine(MsgFirmwareWrongModel, &facts).text.find("reports no model name"),
              std::string::npos);
}

} // namespace
