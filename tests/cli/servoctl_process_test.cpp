// The servoctl program itself: its output streams and exit statuses as a shell sees them.
#include "qtprinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Outcome {
    int exitCode = -1;
    QStringList out;
    QString err;
};

Outcome runProgram(const QStringList& args) {
    QTemporaryDir config; // no settings file: the built-in values
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SERVOCTL_PATH), args);
    Outcome o;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return o;
    o.exitCode = process.exitCode();
    o.out = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    o.err = QString::fromLocal8Bit(process.readAllStandardError());
    return o;
}

TEST(ServoctlProgram, SimulatedInfoOnStandardOutput) {
    const Outcome o =
        runProgram({QStringLiteral("--simulate"),
                    QStringLiteral(SERVOPROG_TEST_DATA "/cli/servo.json"), QStringLiteral("info")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, (QStringList{"Info:Servo Programmer", "Adapter plug-in!", "Servo kind: 3",
                                  "Firmware: V010F03", "Servo Name: ALPHA   ",
                                  "Manufacture: 2021/6/1", "DEFAULT: available"}));
    // The one note that the adapter is the simulator, nothing else.
    EXPECT_EQ(o.err.count(QLatin1Char('\n')), 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("servoctl: SIMULATED: "))) << o.err.toStdString();
}

TEST(ServoctlProgram, ExitStatusesForFailureAndBadCommandLine) {
    const Outcome noAdapter = runProgram(
        {QStringLiteral("--simulate"), QStringLiteral(SERVOPROG_TEST_DATA "/cli/no-adapter.json"),
         QStringLiteral("--wait"), QStringLiteral("0"), QStringLiteral("default")});
    EXPECT_EQ(noAdapter.exitCode, 1);
    EXPECT_TRUE(noAdapter.out.isEmpty());
    EXPECT_TRUE(noAdapter.err.startsWith(QStringLiteral("servoctl: SIMULATED: ")))
        << noAdapter.err.toStdString();
    EXPECT_TRUE(noAdapter.err.contains(QStringLiteral("\nservoctl: no adapter")))
        << noAdapter.err.toStdString();

    const Outcome bad = runProgram({QStringLiteral("--bogus")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains(QStringLiteral("unknown option \"--bogus\"")));
}

// "servoctl --simulate read - > x.svo" used to leave 158 bytes in x.svo: the status lines
// went to standard output along with the block.
TEST(ServoctlProgram, ReadToStandardOutputCarriesOnlyTheBlock) {
    QTemporaryDir config;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(config.path());
    process.start(QStringLiteral(SERVOCTL_PATH),
                  {QStringLiteral("--simulate"),
                   QStringLiteral(SERVOPROG_TEST_DATA "/cli/servo.json"), QStringLiteral("read"),
                   QStringLiteral("-")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    QFile expected(QStringLiteral(SERVOPROG_TEST_DATA "/cli/servo.svo"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(process.readAllStandardOutput(), expected.readAll());
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                    .contains(QStringLiteral("Success read parameter!")));
    EXPECT_FALSE(QFile::exists(QDir(config.path()).filePath(QStringLiteral("-"))));
}

// A name that isn't valid UTF-8 used to turn into another name on the way in: decode said the
// file didn't exist, and read wrote its block under a different name and reported success.
TEST(ServoctlProgram, ANameThatIsNoValidUtf8IsRefusedNotReplaced) {
    QTemporaryDir dir;
    QProcess process;
    // The shell passes the byte 0xFF through unchanged, which QProcess's own arguments can't.
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" --simulate read \"$(printf '%s/\\377.svo' \"$1\")\""),
         QStringLiteral(SERVOCTL_PATH), dir.path()});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("not valid in this system's encoding")))
        << err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing written under any name";
}

// A signal used to kill servoctl wherever it was, a save half done or the boot loader left
// running; now the command ends at a safe point and the shell sees 128 + the signal.
TEST(ServoctlProgram, ATerminationSignalEndsTheCommandWithItsStatus) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        QTemporaryDir config;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        // No adapter ever comes: servoctl waits for one.
        process.start(QStringLiteral(SERVOCTL_PATH),
                      {QStringLiteral("--simulate"),
                       QStringLiteral(SERVOPROG_TEST_DATA "/cli/no-adapter.json"),
                       QStringLiteral("--wait"), QStringLiteral("60"), QStringLiteral("info")});
        ASSERT_TRUE(process.waitForStarted());
        // Long enough for the program to be waiting, whatever the machine's load.
        QThread::msleep(500);
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(20000)) << "the wait ends at once";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_FALSE(QString::fromLocal8Bit(process.readAllStandardError())
                         .contains(QStringLiteral("no adapter")));
    }
}

} // namespace
