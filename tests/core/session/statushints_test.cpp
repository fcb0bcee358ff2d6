// Every error and warning the programs log stands out and says what to do: the table that
// explains them, the facts an update's outcome adds, and that explanations stay out of the
// status log and its file.
#include "aescipher.h"
#include "backupstore.h"
#include "devicelock.h"
#include "devicesetup.h"
#include "firmwarefile.h"
#include "firmwaresave.h"
#include "firmwareupdate.h"
#include "hidapicontroller.h"
#include "servoflows.h"
#include "servosession.h"
#include "sessionthread.h"
#include "simcontroller.h"
#include "statushints.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace servoprog;

namespace {

struct Case {
    QString line;
    LineSeverity severity;
};

std::string show(const Case& c) {
    return c.line.toStdString() + " (" + severityName(c.severity).toStdString() + ")";
}

/// Lines as the code that logs them makes them, each with the severity it must show as.
std::vector<Case> systemLines() {
    using S = LineSeverity;
    QTemporaryDir dir;
    std::vector<Case> cases = {
        {QStringLiteral("Error 01:Please check connect of module!"), S::Error},
        {QLatin1String(FlowText::ReadIdentityError), S::Error},
        {QLatin1String(FlowText::ReadBlockError), S::Error},
        {QLatin1String(FlowText::WriteReadError), S::Error},
        {QLatin1String(FlowText::WriteNoServo), S::Error},
        {QLatin1String(FlowText::WriteError), S::Error},
        {QLatin1String(FlowText::DefaultError), S::Error},
        {QLatin1String(FlowText::DefaultReadBackError), S::Warning},
        {QLatin1String(FlowText::VerifyReadError), S::Error},
        {QString::fromLatin1(FlowText::VerifyMismatch).arg(3).arg(95).arg(52), S::Error},
        {QLatin1String(MsgUpdateRefused), S::Error},
        {QLatin1String(MsgBootVersionError), S::Error},
        {QLatin1String(MsgBootTooOld), S::Error},
        {QLatin1String(MsgChallengeFailed), S::Error},
        {QLatin1String(MsgFirmwareWrongTarget), S::Error},
        {QLatin1String(MsgFirmwareWrongModel), S::Error},
        {QLatin1String(MsgFirmwareTerminated), S::Warning},
        {QLatin1String(MsgEraseError), S::Error},
        {QLatin1String(MsgWriteError), S::Error},
        {QString::fromStdString(FirmwareUpdate::writeErrorText(0x3c, 17)), S::Error},
        {QLatin1String(MsgUpdateAborted), S::Error},
        {BackupStore::failureText(QStringLiteral("disk full"), BackupAction::Write, true),
         S::Warning},
        {BackupStore::failureText(QStringLiteral("disk full"), BackupAction::Update, false),
         S::Error},
        {HidapiController::openFailureText(QStringLiteral("/dev/hidraw3"), EACCES), S::Error},
        {HidapiController::openFailureText(QStringLiteral("/dev/hidraw3"), EBUSY), S::Error},
        {QStringLiteral("Adapter at /dev/hidraw3 %1; it is taken as soon as it is free.")
             .arg(DeviceLock::inUseText(LockHolder{4242, QStringLiteral("servoctl")})),
         S::Warning},
        {QStringLiteral("Adapter at /dev/hidraw3: other programs can't be kept off it (%1).")
             .arg(QStringLiteral("Read-only file system")),
         S::Warning},
    };
    // A firmware file that can't be read.
    FirmwareText missing;
    missing.path = dir.filePath(QStringLiteral("gone.sfw")).toStdString();
    missing.decryptResult = AesCipher::DecCantOpen;
    cases.push_back({QString::fromStdString(preflightFirmware(missing).message), S::Error});
    // A settings file with a value out of range.
    const QString ini = dir.filePath(QStringLiteral("bad.ini"));
    QFile f(ini);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[boot]\nreplyTimeoutMs=nonsense\n[backups]\nkeep=-4\n[firmware]\nkeyByte=x\n");
    f.close();
    QStringList problems;
    ToolSettings::load(ini, &problems);
    EXPECT_FALSE(problems.isEmpty()) << "the fixture must make a settings problem";
    for (const QString& problem : problems)
        cases.push_back({problem, S::Warning});
    // A --log file that can't be opened.
    DeviceOptions options;
    options.simulate = true;
    options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    const SessionThread::Parts parts =
        SessionThread::makeParts(options, dir.filePath(QStringLiteral("no/such/dir/log.txt")));
    EXPECT_EQ(parts.startupProblems.size(), 1);
    for (const QString& problem : parts.startupProblems)
        cases.push_back({problem, S::Warning});
    cases.push_back(
        {QStringLiteral("Simulator: can't write the flash image to /x: denied"), S::Warning});
    cases.push_back({QStringLiteral("The trace file /x can't be written any more (disk full); "
                                    "the trace stops here."),
                     S::Warning});
    // A trace that reached its size limit: told as the trace told it.
    {
        ReportTrace trace;
        QStringList told;
        trace.setFailureHandler(
            [&told](const std::string& text) { told << QString::fromStdString(text); });
        EXPECT_TRUE(
            trace.open(dir.filePath(QStringLiteral("limited.trace")).toStdString(), nullptr));
        trace.setLimit(10);
        const std::uint8_t report[64] = {4, 205};
        trace.out(report);
        EXPECT_EQ(told.size(), 1) << "the fixture must reach the limit";
        for (const QString& line : told)
            cases.push_back({line, S::Warning});
    }
    return cases;
}

TEST(StatusHints, EveryErrorAndWarningOfTheSystemHasItsKindAndAHint) {
    for (const Case& c : systemLines()) {
        const LineHint hint = explainStatusLine(c.line);
        EXPECT_EQ(hint.severity, c.severity) << show(c);
        EXPECT_GE(hint.text.size(), 40) << show(c) << ": a hint in plain words";
    }
}

TEST(StatusHints, InfoLinesStayPlain) {
    for (const char* line :
         {"V0.1", "Initial read parameter!", "Info:Servo Programmer", "Adapter plug-in!",
          "Adapter remove!", "Servo plug-in!", "Servo remove!", FlowText::ReadOk, FlowText::WriteOk,
          FlowText::DefaultOk, FlowText::DefaultReadBackOk, FlowText::VerifyOk, "Boot Version:V1.3",
          MsgUpdating, MsgUpdateDone, "Test",
          // Prefixes of error rows are not errors on their own.
          "Error", "Boot Version:", "Firmware: V010F02"}) {
        const LineHint hint = explainStatusLine(QLatin1String(line));
        EXPECT_EQ(hint.severity, LineSeverity::Info) << line;
        EXPECT_TRUE(hint.text.isEmpty()) << line;
    }
}

// A row hidden behind an earlier one would never give its own hint.
TEST(StatusHints, EveryRowIsReachedByItsOwnLine) {
    for (const StatusLineRule& rule : statusLineRules()) {
        QString line = QLatin1String(rule.line);
        if (rule.match == StatusLineRule::Match::Prefix)
            line += QStringLiteral(" details");
        if (rule.alsoHolds)
            line += QLatin1String(rule.alsoHolds);
        const LineHint hint = explainStatusLine(line);
        EXPECT_EQ(hint.severity, rule.severity) << rule.line;
        EXPECT_EQ(hint.text, QString::fromUtf8(rule.hint)) << rule.line;
        EXPECT_NE(rule.severity, LineSeverity::Info) << rule.line;
    }
}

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
        QString line;
        QStringList holds;
    };
    const std::vector<Expect> expects = {
        {QLatin1String(MsgFirmwareWrongModel),
         {"servo model SV1270", "the servo in the adapter is SV0815"}},
        {QLatin1String(MsgFirmwareWrongTarget), {"target 1A 2B", "boot loader is 01 02"}},
        {QLatin1String(MsgFirmwareTerminated), {"SV1270", "answered No"}},
        {QLatin1String(MsgBootTooOld), {"version V102"}},
        {QString::fromStdString(FirmwareUpdate::writeErrorText(0x00, 17)),
         {"0x00", "line 17", "0x3c"}},
        {QLatin1String(MsgUpdateAborted), {"before anything was erased"}},
    };
    for (const Expect& e : expects) {
        const LineHint hint = explainStatusLine(e.line, &facts);
        for (const QString& part : e.holds)
            EXPECT_TRUE(hint.text.contains(part, Qt::CaseInsensitive))
                << e.line.toStdString() << ": " << hint.text.toStdString();
    }
    facts.erased = true;
    EXPECT_TRUE(explainStatusLine(QLatin1String(MsgUpdateAborted), &facts)
                    .text.contains(QStringLiteral("incomplete")));
    // A servo that reports no name is said to, not shown as an empty model.
    facts.servoModel.clear();
    EXPECT_TRUE(explainStatusLine(QLatin1String(MsgFirmwareWrongModel), &facts)
                    .text.contains(QStringLiteral("reports no model name")));
}

/// A firmware file whose header names model for the simulated servo's boot loader.
QString firmwareFor(const QTemporaryDir& dir, const QByteArray& model) {
    const QString path = dir.filePath(QString::fromLatin1(model) + QStringLiteral(".sfw"));
    AesCipher aes;
    QString error;
    EXPECT_TRUE(makeFirmwareFile(aes, "@0102" + model.leftJustified(8, ' ') + "\r\n$0000\r\n", path,
                                 ToolSettings(), &error))
        << error.toStdString();
    return path;
}

struct FileQuestion : UpdateQuestions {
    QString path;
    std::string firmwareFile() override { return path.toStdString(); }
    bool confirmModel(const std::string&) override { return false; }
};

// The session the window runs, with its --log file: the line goes to the log and the log
// file as it always did, its explanation (naming both models) only beside it.
TEST(StatusHints, AnUpdateForAnotherModelNamesBothModelsBesideTheLineNotInTheLogFile) {
    QTemporaryDir dir;
    SimController sim;
    DeviceOptions options;
    options.controller = &sim;
    options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    const QString logPath = dir.filePath(QStringLiteral("status.log"));
    SessionThread::Parts parts = SessionThread::makeParts(options, logPath);
    ASSERT_TRUE(parts.session) << parts.error.toStdString();
    ServoSession& session = *parts.session;
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    QStringList lines;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&](const QString& text) { lines << text; });
    struct Explained {
        QString line;
        LineSeverity severity;
        QString hint;
        qsizetype after;
    };
    std::vector<Explained> explained;
    QObject::connect(&session, &ServoSession::lineExplained,
                     [&](const QString& text, LineSeverity severity, const QString& hint) {
                         explained.push_back({text, severity, hint, lines.size()});
                     });
    FileQuestion question;
    question.path = firmwareFor(dir, "OTHER");
    session.setQuestions(&question);
    session.start();
    QCoreApplication::processEvents();
    session.pollPresence();
    session.updateFirmware();

    ASSERT_EQ(lines.last(), QLatin1String(MsgFirmwareWrongModel));
    ASSERT_EQ(explained.size(), 1u) << "one error, one explanation";
    EXPECT_EQ(explained[0].line, lines.last());
    EXPECT_EQ(explained[0].after, lines.size()) << "told right after its line";
    EXPECT_EQ(explained[0].severity, LineSeverity::Error);
    EXPECT_TRUE(explained[0].hint.contains(QStringLiteral("servo model OTHER")))
        << explained[0].hint.toStdString();
    EXPECT_TRUE(explained[0].hint.contains(QStringLiteral("the servo in the adapter is SERVO")))
        << explained[0].hint.toStdString();

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_EQ(logged, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
        << "the file holds the log's lines and nothing else";
    EXPECT_FALSE(logged.contains(QStringLiteral("OTHER")));
}

TEST(StatusHints, AProblemOutsideTheTableStillShowsAsAWarning) {
    SimController sim;
    ServoSession session(&sim, ToolSettings());
    std::vector<LineSeverity> severities;
    QObject::connect(&session, &ServoSession::lineExplained,
                     [&](const QString&, LineSeverity severity, const QString&) {
                         severities.push_back(severity);
                     });
    session.reportProblem(QStringLiteral("Something new went wrong"));
    session.logStatus(QStringLiteral("Servo plug-in!"));
    EXPECT_EQ(severities, std::vector<LineSeverity>{LineSeverity::Warning});
}

} // namespace
