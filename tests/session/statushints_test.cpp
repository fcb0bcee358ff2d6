// The lines the desktop adds around the servo (backups, devices, settings, the log file) are
// explained from the same table, and explanations stay out of the status log and its file.
#include "aescipher.h"
#include "backupstore.h"
#include "devicelock.h"
#include "devicesetup.h"
#include "firmwaresave.h"
#include "firmwareupdate.h"
#include "hidapicontroller.h"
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

// One status line paired with the severity that explainStatusLine must give it.
struct Case {
    QString line;
    LineSeverity severity;
};

// Formats a case as its line followed by its severity name in parentheses, so a failed expectation
// names the line that failed.
std::string show(const Case& c) {
    return c.line.toStdString() + " (" + severityName(c.severity) + ")";
}

/// Lines as the desktop code that logs them makes them, each with the severity it must show as.
std::vector<Case> desktopLines() {
    using S = LineSeverity;
    // Holds the bad settings file and the unreachable log path. The directory is removed when the
    // function returns, after every text has been built from it.
    QTemporaryDir dir;
    // The same reason, "disk full", passed to backupFailureText gives a Warning in one case and an
    // Error in the other. The table must therefore tell these two lines apart by their text alone.
    std::vector<Case> cases = {
        {QString::fromStdString(backupFailureText("disk full", BackupAction::Write, true)),
         S::Warning},
        {QString::fromStdString(backupFailureText("disk full", BackupAction::Update, false)),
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
    // A settings file with a value out of range.
    const QString ini = dir.filePath(QStringLiteral("bad.ini"));
    // The settings file holds three bad values: a timeout that is not a number, a negative keep
    // count and a key byte that is not a number.
    QFile f(ini);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[boot]\nreplyTimeoutMs=nonsense\n[backups]\nkeep=-4\n[firmware]\nkeyByte=x\n");
    f.close();
    QStringList problems;
    // Only the problems list is used. ToolSettings::load adds one entry to it for each problem it
    // reports.
    ToolSettings::load(ini, &problems);
    // Guards the fixture itself: if load accepted this file, no settings line would be tested.
    EXPECT_FALSE(problems.isEmpty()) << "the fixture must make a settings problem";
    for (const QString& problem : problems)
        cases.push_back({problem, S::Warning});
    // A --log file that can't be opened.
    DeviceOptions options;
    // Simulate, so no real adapter is needed. The settings path names a file that is never
    // created.
    options.simulate = true;
    options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    const SessionThread::Parts parts =
        SessionThread::makeParts(options, dir.filePath(QStringLiteral("no/such/dir/log.txt")));
    // The loop below still checks every problem that was made, even when the count differs.
    EXPECT_EQ(parts.startupProblems.size(), 1);
    for (const QString& problem : parts.startupProblems)
        cases.push_back({problem, S::Warning});
    return cases;
}

// Each desktop line must get the expected severity and a hint of at least 40 characters.
TEST(StatusHints, EveryErrorAndWarningOfTheDesktopHasItsKindAndAHint) {
    for (const Case& c : desktopLines()) {
        const LineHint hint = explainStatusLine(c.line.toStdString());
        EXPECT_EQ(hint.severity, c.severity) << show(c);
        // The floor of 40 characters rules out empty or one-word hints. The literal is unsigned to
        // match the size type of std::string.
        EXPECT_GE(hint.text.size(), 40u) << show(c) << ": a hint in plain words";
    }
}

/// A firmware file whose header names model for the simulated servo's boot loader.
QString firmwareFor(const QTemporaryDir& dir, const QByteArray& model) {
    // Named after the model, so "OTHER" gives OTHER.sfw in the temporary directory.
    const QString path = dir.filePath(QString::fromLatin1(model) + QStringLiteral(".sfw"));
    AesCipher aes;
    QString error;
    // Builds the header from "@0102", then the model padded with spaces to eight characters, then
    // CRLF and a "$0000" line. For example, "OTHER" becomes "OTHER" followed by three spaces.
    EXPECT_TRUE(makeFirmwareFile(aes, "@0102" + model.leftJustified(8, ' ') + "\r\n$0000\r\n", path,
                                 ToolSettings(), &error))
        << error.toStdString();
    return path;
}

// Answers the update's questions: it gives the firmware path and answers no to any model
// confirmation. A wrong model therefore ends the update.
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
    // A no-op sleeper, so waits inside the exchange cost no time.
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    QStringList lines;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&](const QString& text) { lines << text; });
    struct Explained {
        QString line;
        LineSeverity severity;
        QString hint;
        // The number of status lines already seen when the explanation arrived. It equals the
        // final count only if no line came after it.
        qsizetype after;
    };
    std::vector<Explained> explained;
    QObject::connect(&session, &ServoSession::lineExplained,
                     [&](const QString& text, LineSeverity severity, const QString& hint) {
                         explained.push_back({text, severity, hint, lines.size()});
                     });
    FileQuestion question;
    // The simulated servo reports SERVO, so a firmware file for OTHER is for another model.
    question.path = firmwareFor(dir, "OTHER");
    session.setQuestions(&question);
    session.start();
    // Lets the simulator announce its adapter through the event loop before the presence poll
    // looks for the servo.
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
    // The file must hold exactly the status lines, each ended by a newline. For example, lines "a"
    // and "b" give "a\nb\n".
    EXPECT_EQ(logged, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
        << "the file holds the log's lines and nothing else";
    // Only the hint names OTHER. Its absence from the file shows that the hint was never written
    // there.
    EXPECT_FALSE(logged.contains(QStringLiteral("OTHER")));
}

TEST(StatusHints, AProblemOutsideTheTableStillShowsAsAWarning) {
    SimController sim;
    // A bare session with default settings: no session thread parts and no log file.
    ServoSession session(&sim, ToolSettings());
    std::vector<LineSeverity> severities;
    QObject::connect(&session, &ServoSession::lineExplained,
                     [&](const QString&, LineSeverity severity, const QString&) {
                         severities.push_back(severity);
                     });
    // This text is not in the table, yet it must still be explained, as a Warning.
    session.reportProblem(QStringLiteral("Something new went wrong"));
    // A plain status line must not be explained, so only one severity is recorded.
    session.logStatus(QStringLiteral("Servo plug-in!"));
    EXPECT_EQ(severities, std::vector<LineSeverity>{LineSeverity::Warning});
}

} // namespace
