// One program per adapter. Every open handle of a hidraw node gets a copy of each reply, and
// replies don't echo their command: with the window polling the adapter a servoctl WRITE took
// the window's poll answers into the block it wrote back, and reported success. Now a second
// program is turned away with the first one's pid, the window waits for the adapter, and the
// hand-over inside one program (the window's session and a production run's) still works.
#include "clirun.h"
#include "commands.h"
#include "devicelock.h"
#include "foreignlock.h"
#include "servosession.h"
#include "simcontroller.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

using Arrival = ServoSession::Arrival;

// The adapter path the simulator reports, which is also the name the lock is taken under.
const QString SimulatorPath = QStringLiteral("simulator");

QJsonObject jsonOf(const QStringList& out) {
    // The first output line parsed as a JSON object; with no output this is an empty object.
    return QJsonDocument::fromJson(out.value(0).toUtf8()).object();
}

struct AdapterLock : ::testing::Test {
    // Each test gets a fresh directory, and the settings file named in it is never created.
    QTemporaryDir dir;

    CliRun run(const QStringList& args, HidController* controller) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        return runCli(args, in);
    }
};

TEST_F(AdapterLock, ServoctlIsTurnedAwayWithTheHoldersPidAndListAndDoctorNameIt) {
    ForeignLockHolder other(SimulatorPath);
    ASSERT_TRUE(other.locked());
    // The same holder text is expected from info, write, list and doctor alike.
    const QString inUse = QStringLiteral("in use by another program (pid %1, %2)")
                              .arg(other.pid())
                              .arg(ownProgramName());

    // A read-only command and a write are turned away in the same way.
    for (const QString& command : {QStringLiteral("info"), QStringLiteral("write")}) {
        SimController sim;
        QStringList args{command};
        if (command == QLatin1String("write"))
            args << QStringLiteral(SERVOPROG_TEST_DATA "/cli/settings.svo");
        const CliRun r = run(args, &sim);
        EXPECT_EQ(r.rc, ExitFailed) << command.toStdString();
        // Exactly two lines: the error and its hint.
        ASSERT_EQ(r.err.size(), 2) << r.err.join('\n').toStdString();
        EXPECT_EQ(r.err[0],
                  QStringLiteral("servoctl: Adapter at simulator ") + inUse + QLatin1Char('.'))
            << command.toStdString();
        // What to do about it, as for every warning.
        EXPECT_TRUE(r.err[1].startsWith(QStringLiteral("hint: Another program")))
            << r.err[1].toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // An empty wire log shows the refusal came before any report was sent.
        EXPECT_TRUE(sim.wireLog().empty()) << "not one report to an adapter in use";
    }

    SimController listed;
    const CliRun list = run({QStringLiteral("list")}, &listed);
    // list still succeeds and adds the holder to the adapter's line.
    EXPECT_EQ(list.rc, ExitOk);
    EXPECT_EQ(list.out, QStringList{QStringLiteral("simulator  SIM1  Servo Programmer  ") + inUse});
    SimController listedJson;
    const QJsonObject entry =
        jsonOf(run({QStringLiteral("list"), QStringLiteral("--json")}, &listedJson).out)
            .value(QStringLiteral("adapters"))
            .toArray()
            .at(0)
            .toObject();
    // In JSON the holder is an object with pid and program.
    EXPECT_EQ(entry.value(QStringLiteral("inUseBy")).toObject(),
              (QJsonObject{{QStringLiteral("pid"), other.pid()},
                           {QStringLiteral("program"), ownProgramName()}}));

    SimController doctored;
    const CliRun doctor = run({QStringLiteral("doctor")}, &doctored);
    EXPECT_EQ(doctor.rc, ExitFailed);
    EXPECT_TRUE(doctor.out.contains(QStringLiteral("  open: failed: ") + inUse +
                                    QStringLiteral("; close it and run doctor again")))
        << doctor.out.join('\n').toStdString();
    // doctor also stops at open and sends nothing.
    EXPECT_TRUE(doctored.wireLog().empty());

    // Free again: list says so, and the command goes through.
    other.kill();
    SimController freed;
    const CliRun again = run({QStringLiteral("list")}, &freed);
    EXPECT_EQ(again.out,
              QStringList{QStringLiteral("simulator  SIM1  Servo Programmer  can be opened")});
    // The freed controller is reused; info must now succeed.
    const CliRun info = run({QStringLiteral("info")}, &freed);
    EXPECT_EQ(info.rc, ExitOk) << info.err.join('\n').toStdString();
}

TEST_F(AdapterLock, TheWindowsSessionSaysItOnceAndTakesTheAdapterWhenItIsFree) {
    ForeignLockHolder other(SimulatorPath);
    ASSERT_TRUE(other.locked());
    SimController sim;
    // The session keeps checking for the adapter, so refusals repeat.
    ServoSession session(&sim, ToolSettings()); // polls, as the window's does
    QStringList problems;
    QStringList lines;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&](const QString& text, ServoSession::LineKind kind) {
                         (kind == ServoSession::LineKind::Problem ? problems : lines) << text;
                     });
    QSignalSpy arrivals(&session, &ServoSession::adapterArrivalChecked);
    session.start();

    // The first refusal, then two more tries: still one line.
    while (arrivals.size() < 3)
        ASSERT_TRUE(arrivals.wait(5000));
    for (const QList<QVariant>& arrival : arrivals)
        EXPECT_EQ(arrival.at(0).value<Arrival>(), Arrival::CheckOutFailed);
    // One problem line for three refusals: a repeated refusal is reported only once.
    EXPECT_EQ(problems, QStringList{QStringLiteral("Adapter at simulator in use by another "
                                                   "program (pid %1, %2); it is taken as soon "
                                                   "as it is free.")
                                        .arg(other.pid())
                                        .arg(ownProgramName())});
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(session.adapterReady());

    other.kill();
    arrivals.clear();
    // Checks that failed before the kill took effect are skipped until a check that did not fail
    // comes in.
    while (arrivals.isEmpty() || arrivals.last().at(0).value<Arrival>() == Arrival::CheckOutFailed)
        ASSERT_TRUE(arrivals.wait(5000));
    EXPECT_EQ(arrivals.last().at(0).value<Arrival>(), Arrival::Ready);
    EXPECT_TRUE(session.adapterReady());
    EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("Info:Servo Programmer"),
                                            QStringLiteral("Adapter plug-in!")}));
    // Taking the adapter adds no second problem line.
    EXPECT_EQ(problems.size(), 1);
}

TEST_F(AdapterLock, SuspendedTheSessionLetsGoAndSessionsOfOneProgramShareTheAdapter) {
    SimController windowSim;
    ServoSession window(&windowSim, ToolSettings());
    QSignalSpy ready(&window, &ServoSession::adapterArrivalChecked);
    window.start();
    ASSERT_TRUE(ready.wait(5000));
    ASSERT_TRUE(window.adapterReady());
    // Holding is seen from this program's side through DeviceLock::heldHere.
    EXPECT_TRUE(DeviceLock::heldHere(SimulatorPath));

    // A production run's session in the same program is not another program.
    SimController laneSim;
    ServoSession lane(&laneSim, ToolSettings());
    QSignalSpy laneReady(&lane, &ServoSession::adapterArrivalChecked);
    lane.start();
    ASSERT_TRUE(laneReady.wait(5000));
    EXPECT_EQ(laneReady.last().at(0).value<Arrival>(), Arrival::Ready);
    // Shutting the second session down leaves the lock held, since the window still uses it.
    lane.shutdown();
    EXPECT_TRUE(DeviceLock::heldHere(SimulatorPath)) << "the window's session still holds it";

    // Suspended, the window lets go for real: another program could take it meanwhile.
    window.setSuspended(true);
    // Suspending drops the lock at once, with no waiting.
    EXPECT_FALSE(DeviceLock::heldHere(SimulatorPath));
    {
        // Scoped, so this holder is gone before the window resumes.
        ForeignLockHolder other(SimulatorPath);
        EXPECT_TRUE(other.locked());
    }
    ready.clear();
    window.setSuspended(false);
    // No wait is needed: resuming checks the adapter before setSuspended returns.
    ASSERT_FALSE(ready.isEmpty());
    EXPECT_EQ(ready.last().at(0).value<Arrival>(), Arrival::Ready);
    EXPECT_TRUE(DeviceLock::heldHere(SimulatorPath));
    window.shutdown();
    // Shutting down releases the lock.
    EXPECT_FALSE(DeviceLock::heldHere(SimulatorPath));
}

struct Program {
    QProcess process;
    QByteArray out;
    QByteArray err;

    // Every servoctl of one test gets the same two directories, and none uses the user's own.
    explicit Program(const QString& runtimeDir, const QString& configDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        process.setProcessEnvironment(env);
    }
    int run(const QStringList& args) {
        process.start(QStringLiteral(SERVOCTL_PATH), args);
        // -1 marks a timeout or a crash, apart from any exit code.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        return process.exitCode();
    }
};

TEST_F(AdapterLock, TwoServoctlsOnOneSimulatedAdapterTakeTurns) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString config = dir.path();
    // Slow replies keep the first one's doctor at its 50 polls for half a minute.
    const QString slow = dir.filePath(QStringLiteral("slow.json"));
    {
        QFile file(slow);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"latency_ms": 500})");
    }
    Program first(runtime.path(), config);
    // Started without waiting, so it is still holding the adapter while the others run.
    first.process.start(QStringLiteral(SERVOCTL_PATH),
                        {QStringLiteral("--simulate"), slow, QStringLiteral("doctor")});
    ASSERT_TRUE(first.process.waitForStarted());
    const qint64 firstPid = first.process.processId();

    // list names the holder once the first one has the adapter.
    QDeadlineTimer deadline(60000);
    QJsonObject holder;
    // Polls list until it names a holder, the first servoctl exits, or 60 s pass.
    while (holder.isEmpty() && !deadline.hasExpired() &&
           first.process.state() == QProcess::Running) {
        Program list(runtime.path(), config);
        // list must exit 0 even while the adapter is held.
        ASSERT_EQ(list.run({QStringLiteral("--simulate"), QStringLiteral("list"),
                            QStringLiteral("--json")}),
                  0);
        holder = QJsonDocument::fromJson(list.out)
                     .object()
                     .value(QStringLiteral("adapters"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("inUseBy"))
                     .toObject();
    }
    ASSERT_EQ(holder.value(QStringLiteral("pid")).toInteger(), firstPid)
        << "the first servoctl never held the adapter";
    EXPECT_EQ(holder.value(QStringLiteral("program")).toString(), QStringLiteral("servoctl"));

    const QString out = dir.filePath(QStringLiteral("second.svo"));
    Program second(runtime.path(), config);
    // read is refused with exit code 1 and writes no file.
    EXPECT_EQ(second.run({QStringLiteral("--simulate"), QStringLiteral("read"), out}), 1);
    EXPECT_TRUE(second.err.contains(
        QStringLiteral("servoctl: Adapter at simulator in use by another program (pid %1, "
                       "servoctl).\n")
            .arg(firstPid)
            .toUtf8()))
        << second.err.toStdString();
    EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // The first one dies without letting go itself: the system does it for it.
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(60000));
    Program third(runtime.path(), config);
    EXPECT_EQ(third.run({QStringLiteral("--simulate"), QStringLiteral("read"), out}), 0)
        << third.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
}

} // namespace
