// servoctl keeps the servo's block before it changes it, lists what it kept, writes one back,
// and reads back what it wrote when asked: every path a script depends on for its exit status.
#include "clirun.h"

#include "backupstore.h"
#include "commands.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// Every test keeps its backups in a folder of its own.
class ServoctlBackups : public ::testing::Test {
protected:
    // The previous XDG_DATA_HOME is saved, and the variable is pointed at the temporary folder.
    // That way the backups the CLI keeps land under `home`, in the folder `backupDir()` names.
    // TearDown puts the saved value back.
    void SetUp() override {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    QString backupDir() const { return home.filePath(QStringLiteral("servoprog/backups")); }
    // A new BackupStore is built on each call, so the list reflects what is on disk at that
    // moment.
    std::vector<BackupEntry> backups() const { return BackupStore(backupDir()).list(); }

    CliRun run(const QStringList& args, HidController* controller) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = home.filePath(QStringLiteral("servoprog.ini"));
        return runCli(args, in);
    }

    // Writes a .svo profile that copies the simulated servo's current memory, with the angle byte
    // and its copy both set to `angle`. The file is named after the angle, e.g. `p90.svo`, so
    // calling it twice with the same angle rewrites the same file.
    QString profile(std::uint8_t angle) {
        ServoParams block{};
        std::copy(sim.adapter().servoMemory().begin(), sim.adapter().servoMemory().end(),
                  block.begin());
        block[ParamOffset::Angle] = angle;
        block[ParamOffset::AngleCopy] = angle;
        const QString path = home.filePath(QStringLiteral("p%1.svo").arg(angle));
        ParameterFileWriter file(path);
        QString error;
        EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
        return path;
    }

    // Collects byte 1 of every report sent to the adapter. That is where the command sits, so the
    // tests can compare against CmdWriteBlock and CmdRestoreDefaults.
    static std::vector<int> commands(const SimController& s) {
        std::vector<int> out;
        for (const auto& entry : s.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    QTemporaryDir home;
    // One simulator serves every run within a test, so servo memory written by one run is what the
    // next run sees.
    SimController sim{Scenario(), ToolSettings()};

private:
    QByteArray m_savedDataHome;
};

// Writes angle 90, which keeps one "write" backup. The test then finds that backup through
// `backups --json` and writes it back as a profile. This must return the memory to the original
// and keep a second backup of the angle-90 block.
TEST_F(ServoctlBackups, WriteKeepsTheOldBlockAndWritingItBackRestores) {
    const Scenario::Block original = sim.adapter().servoMemory();
    ASSERT_EQ(run({"write", profile(90)}, &sim).rc, 0);
    ASSERT_EQ(sim.adapter().servoMemory()[ParamOffset::Angle], 90);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].action, QStringLiteral("write"));

    const CliRun listed = run({"backups", "--json"}, &sim);
    ASSERT_EQ(listed.rc, 0);
    // The JSON output may span several lines, so they are joined into one document before parsing.
    const QJsonObject doc = QJsonDocument::fromJson(listed.out.join('\n').toUtf8()).object();
    const QJsonArray list = doc.value(QStringLiteral("backups")).toArray();
    ASSERT_EQ(list.size(), 1);
    const QString file = list[0].toObject().value(QStringLiteral("file")).toString();
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("servo")).toString(),
              QStringLiteral("SERVO"));

    ASSERT_EQ(run({"write", file}, &sim).rc, 0);
    EXPECT_EQ(sim.adapter().servoMemory(), original) << "the backup restored every setting";
    EXPECT_EQ(backups().size(), 2u) << "the restore kept what it replaced";
}

TEST_F(ServoctlBackups, DefaultKeepsTheBlockItReplaces) {
    const Scenario::Block original = sim.adapter().servoMemory();
    // A different factory block is installed through an immediately invoked lambda, so that
    // `default` really changes the memory.
    sim.adapter().setFactoryBlock([] {
        Scenario::Block b = Scenario::defaultBlock("FACTORY", 2021, 5, 3);
        return b;
    }());
    ASSERT_EQ(run({"default"}, &sim).rc, 0);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].action, QStringLiteral("default"));
    // The backup file holds exactly the raw bytes of the block that was replaced, nothing more.
    QFile f(backups()[0].path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(original.data()),
                                      qsizetype(original.size())));
}

// A plain file is created where the backup folder should be, so the folder can't be made. Both
// `write` and `default` must then exit 1 and say "Backup failed: ". They must leave memory
// untouched and send neither the write command nor the restore command.
TEST_F(ServoctlBackups, ABackupThatCantBeStoredStopsTheCommandUnlessTold) {
    // A file where the folder should be.
    QDir().mkpath(home.filePath(QStringLiteral("servoprog")));
    QFile blocker(backupDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Scenario::Block original = sim.adapter().servoMemory();

    for (const char* command : {"write", "default"}) {
        // The wire log is cleared on each pass, so `commands()` sees only the current run's
        // reports.
        sim.clearWireLog();
        const CliRun refused = run(QString::fromLatin1(command) == QLatin1String("write")
                                       ? QStringList{"write", profile(90)}
                                       : QStringList{"default"},
                                   &sim);
        EXPECT_EQ(refused.rc, 1) << command;
        ASSERT_FALSE(refused.err.isEmpty()) << command;
        EXPECT_TRUE(refused.err.join('\n').contains(QStringLiteral("Backup failed: ")))
            << refused.err.join('\n').toStdString();
        EXPECT_EQ(sim.adapter().servoMemory(), original) << command;
        // Checks every command byte sent in this run. Refusing must happen before either changing
        // command goes out.
        for (int c : commands(sim)) {
            EXPECT_NE(c, CmdWriteBlock) << command;
            EXPECT_NE(c, CmdRestoreDefaults) << command;
        }
    }
    // The blocking file is still in place, yet `--no-backup` lets the write go through and set the
    // angle.
    EXPECT_EQ(run({"--no-backup", "write", profile(90)}, &sim).rc, 0);
    EXPECT_EQ(sim.adapter().servoMemory()[ParamOffset::Angle], 90);
}

TEST_F(ServoctlBackups, VerifyFailsTheWriteOnAServoThatDropsIt) {
    // With `setStores(false)` the simulated servo does not keep what is written. A plain write
    // still returns 0, because only acknowledgements are checked.
    sim.adapter().setStores(false);
    const CliRun unverified = run({"write", profile(90)}, &sim);
    EXPECT_EQ(unverified.rc, 0) << "the acknowledgements alone look like success";

    sim.clearWireLog();
    // With `--verify` the block is read back after writing. The mismatch turns into exit 1 and the
    // exact message checked below, printed on standard output.
    const CliRun verified = run({"write", "--verify", profile(90)}, &sim);
    EXPECT_EQ(verified.rc, 1);
    EXPECT_TRUE(verified.out.contains(
        QStringLiteral("Verify failed: 2 of 95 bytes differ from what was written, the first at "
                       "offset 4.")))
        << verified.out.join('\n').toStdString();

    sim.adapter().setStores(true);
    // A different angle is used once storing is back on. The read-back then matches, and the
    // success line appears.
    const CliRun good = run({"write", "--verify", profile(91)}, &sim);
    EXPECT_EQ(good.rc, 0);
    EXPECT_TRUE(good.out.contains(QStringLiteral("Verify: the servo holds the block as written.")));
}

TEST_F(ServoctlBackups, TheVerifySettingTurnsItOnForEveryWrite) {
    // A settings file with `[write]` `verify=true` turns verification on without the flag. Against
    // the servo that drops writes, the write therefore exits 1.
    QFile ini(home.filePath(QStringLiteral("servoprog.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[write]\nverify=true\n");
    ini.close();
    sim.adapter().setStores(false);
    EXPECT_EQ(run({"write", profile(90)}, &sim).rc, 1);
}

TEST_F(ServoctlBackups, OptionsApplyOnlyWhereTheyMeanSomething) {
    // Options given to commands that don't take them exit 2: `--verify` on read, `--no-backup` on
    // info, and a file argument on backups. A null controller is enough for these.
    EXPECT_EQ(run({"read", "--verify", "x.svo"}, nullptr).rc, 2);
    EXPECT_EQ(run({"info", "--no-backup"}, nullptr).rc, 2);
    EXPECT_EQ(run({"backups", "x"}, nullptr).rc, 2);
    // With no backups, `backups` exits 0 and prints nothing on standard output, but names the
    // folder it looked in on standard error.
    const CliRun none = run({"backups"}, nullptr);
    EXPECT_EQ(none.rc, 0);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.join('\n').contains(backupDir())) << "says where it looked";
}

} // namespace

namespace {

// A simulated adapter says so once, for people only, and its servo's backups never join the
// real servos' list.
TEST_F(ServoctlBackups, SimulatedBackupsGoToTheirOwnFolderAndAreListedOnlyUnderSimulate) {
    // The first write goes through the fixture's simulator into the real backup folder. The second
    // run has no controller and uses `--simulate`.
    ASSERT_EQ(run({"write", profile(90)}, &sim).rc, 0) << "a real servo's backup";
    const CliRun simulated = run({"--simulate", "write", profile(100)}, nullptr);
    ASSERT_EQ(simulated.rc, 0) << simulated.err.join('\n').toStdString();
    // Counts the standard error lines that carry the SIMULATED mark. Exactly one is allowed, and
    // standard output must carry none.
    int marks = 0;
    for (const QString& line : simulated.err)
        marks += line.contains(QStringLiteral("SIMULATED")) ? 1 : 0;
    EXPECT_EQ(marks, 1) << "said once, on standard error";
    EXPECT_FALSE(simulated.out.join('\n').contains(QStringLiteral("SIMULATED")));

    ASSERT_EQ(backups().size(), 1u) << "the real list holds the real servo's backup alone";
    // Simulated backups go to a "simulated" folder inside the backup folder, and the real list
    // does not include them.
    const QString simulatedDir = backupDir() + QStringLiteral("/simulated");
    ASSERT_EQ(BackupStore(simulatedDir).list().size(), 1u);

    // A plain `backups --json` lists only the real backup and reports the real folder as
    // "directory".
    const CliRun real = run({"backups", "--json"}, nullptr);
    const QJsonObject realDoc = QJsonDocument::fromJson(real.out.join('\n').toUtf8()).object();
    EXPECT_EQ(realDoc.value(QStringLiteral("backups")).toArray().size(), 1);
    EXPECT_EQ(realDoc.value(QStringLiteral("directory")).toString(), backupDir());

    // With `--simulate`, the listing covers the simulated folder instead. With `--json`, no
    // SIMULATED mark goes to standard error.
    const CliRun listed = run({"--simulate", "--json", "backups"}, nullptr);
    const QJsonObject doc = QJsonDocument::fromJson(listed.out.join('\n').toUtf8()).object();
    const QJsonArray list = doc.value(QStringLiteral("backups")).toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0]
                    .toObject()
                    .value(QStringLiteral("file"))
                    .toString()
                    .startsWith(simulatedDir + QLatin1Char('/')));
    for (const QString& line : listed.err)
        EXPECT_FALSE(line.contains(QStringLiteral("SIMULATED"))) << "not with --json";
}

} // namespace

namespace {

/// The built servoctl with its own settings and data folders under home.
QProcess* startServoctl(const QString& home, const QStringList& args, QObject* parent,
                        const QStringList& prefix = {}, const QString& runtimeDir = QString()) {
    // The QProcess is parented to `parent`, so it is deleted with it. The child's config, data and
    // home folders all point under `home`. XDG_RUNTIME_DIR is replaced only when a runtime folder
    // is given.
    auto* process = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!runtimeDir.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), home);
    process->setProcessEnvironment(env);
    // With a prefix, its first entry is the program to start, and its other entries come before
    // the servoctl path and the arguments. For example, the setpriv prefix runs `setpriv
    // --reuid=65534 … servoctl backups`.
    if (prefix.isEmpty()) {
        process->start(QStringLiteral(SERVOCTL_PATH), args);
    } else {
        process->start(prefix.front(),
                       prefix.mid(1) + QStringList{QStringLiteral(SERVOCTL_PATH)} + args);
    }
    return process;
}

// Two servoctl processes, each with its own (simulated) adapter, writing the same servo in the
// same second: every WRITE that names its backup has it, complete, and no file holds another
// WRITE's backup. A backup that is claimed and missing is worse than none.
TEST(ServoctlBackupRace, TwoProgramsWritingAtOnceEachHaveTheBackupTheyClaim) {
    QTemporaryDir home;
    ServoParams block{};
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
    std::copy(def.begin(), def.end(), block.begin());
    // The profile sets the angle to 77. A backup showing 77 would therefore hold the written block
    // rather than the block from before the write.
    block[ParamOffset::Angle] = 77;
    block[ParamOffset::AngleCopy] = 77;
    const QString profile = home.filePath(QStringLiteral("p.svo"));
    {
        ParameterFileWriter file(profile);
        QString error;
        ASSERT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
    }
    const QString folder = home.filePath(QStringLiteral("data/servoprog/backups/simulated"));
    QSet<QString> claimed;
    // Five rounds of two processes should leave ten distinct backup files, all claimed.
    constexpr int Rounds = 5;
    for (int round = 0; round < Rounds; ++round) {
        // `owner` lives for one round only, so both processes of that round are deleted when it
        // ends.
        QObject owner;
        QProcess* both[2];
        // Every simulated adapter is at the path "simulator": each program gets a lock folder
        // of its own, so the two stand for two adapters rather than queueing for one.
        for (int i = 0; i < 2; ++i) {
            // `run0` and `run1` serve as the two programs' separate runtime folders, reused in
            // every round.
            const QString runtime = home.filePath(QStringLiteral("run%1").arg(i));
            QDir().mkpath(runtime);
            both[i] = startServoctl(home.path(), {"--simulate", "--json", "write", profile}, &owner,
                                    {}, runtime);
        }
        for (QProcess* p : both) {
            // Each process gets up to 60 s to finish before the test gives up.
            ASSERT_TRUE(p->waitForFinished(60000));
            const QByteArray out = p->readAllStandardOutput();
            ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            // The `--json` output of `write` names the backup file under "backup". An empty name
            // would mean no backup was claimed.
            const QString backup =
                QJsonDocument::fromJson(out).object().value(QStringLiteral("backup")).toString();
            ASSERT_FALSE(backup.isEmpty()) << out.toStdString();
            // `claimed` spans all rounds. A name seen twice means two writes claim the same file,
            // even across rounds.
            EXPECT_FALSE(claimed.contains(backup)) << "two WRITEs claim " << backup.toStdString();
            claimed.insert(backup);
            QFile f(backup);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << backup.toStdString();
            const QByteArray bytes = f.readAll();
            // A backup must hold exactly ServoBlockLength bytes. A shorter file would be one read
            // while still being written.
            ASSERT_EQ(bytes.size(), qsizetype(ServoBlockLength)) << "complete";
            EXPECT_NE(static_cast<std::uint8_t>(bytes[ParamOffset::Angle]), 77)
                << "the block from before the WRITE";
        }
    }
    // The folder must hold exactly ten .svo files. If two writes had shared a file, there would be
    // fewer.
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.svo")}, QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_EQ(files.size(), 2 * Rounds) << files.join(' ').toStdString();
    EXPECT_EQ(claimed.size(), 2 * Rounds);
}

// "No backups" with status 0 from a folder that can't be read would send someone looking for a
// restore away empty-handed: it says the folder can't be read and why, status 1.
TEST(ServoctlUnreadableBackups, AFolderInTheWayIsSaidAndFails) {
    QTemporaryDir home;
    // A plain file at `data/servoprog` sits where a folder is needed. Reading `backups` inside it
    // then fails with ENOTDIR.
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    QFile blocker(home.filePath(QStringLiteral("data/servoprog")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = home.filePath(QStringLiteral("data/servoprog/backups"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    // No controller is set, which `backups` does not need. The same input serves both the plain
    // run and the JSON run.
    CliInput in;
    in.settingsPath = home.filePath(QStringLiteral("none.ini"));
    const CliRun plain = runCli({"backups"}, in);
    const CliRun json = runCli({"backups", "--json"}, in);
    // XDG_DATA_HOME is restored right after the two runs, before any check.
    qputenv("XDG_DATA_HOME", saved);

    // The expected line is the "servoctl: " prefix plus BackupStore's unreadable text, built with
    // the system's ENOTDIR message.
    const QString said =
        QStringLiteral("servoctl: ") +
        BackupStore::unreadableText(folder, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_EQ(plain.rc, 1);
    EXPECT_EQ(plain.err, QStringList{said});
    EXPECT_TRUE(plain.out.isEmpty());
    EXPECT_EQ(json.rc, 1);
    const QJsonObject doc = QJsonDocument::fromJson(json.out.join('\n').toUtf8()).object();
    // In JSON the "error" field carries the same text without the "servoctl: " prefix, which is
    // removed here by its length.
    EXPECT_EQ(doc.value(QStringLiteral("error")).toString(),
              said.mid(int(std::strlen("servoctl: "))));
}

// Permissions: run as a user who may not read the folder (root reads any folder).
TEST(ServoctlUnreadableBackups, AFolderWithoutPermissionIsSaidAndFails) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("data/servoprog/backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList prefix;
    // As root, the folder is unreadable only to another user. setpriv runs servoctl as uid and gid
    // 65534 with no supplementary groups.
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "running as root without setpriv: no user here is denied a folder";
        prefix = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups")};
        // The other user reaches the folder but may not read it.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther;
        for (const QString& dir : {home.path(), home.filePath(QStringLiteral("data")),
                                   home.filePath(QStringLiteral("data/servoprog"))})
            ASSERT_TRUE(QFile::setPermissions(dir, open));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    } else {
        // For an ordinary user, clearing every permission on the folder is enough to make it
        // unreadable.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
    }
    QObject owner;
    QProcess* p = startServoctl(home.path(), {"backups"}, &owner, prefix);
    ASSERT_TRUE(p->waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    // Owner access is given back before the checks, so the folder can be listed and removed when
    // `home` is cleaned up.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(p->exitCode(), 1) << err.toStdString();
    // The expected message is built from the system's EACCES text. Nothing may appear on standard
    // output.
    EXPECT_TRUE(err.contains(
        QStringLiteral("servoctl: ") +
        BackupStore::unreadableText(folder, QString::fromLocal8Bit(std::strerror(EACCES)))))
        << err.toStdString();
    EXPECT_TRUE(p->readAllStandardOutput().isEmpty());
}

// What each program says when the backup a change needs can't be made: the line, then how to
// go on in words that program accepts. batch has no --no-backup; its reason says what to mend.
TEST_F(ServoctlBackups, RefusalsSayWhyAndOnlyAdviseWhatTheProgramTakes) {
    // The same blocking file makes backup-folder creation fail. `notFolder` and `cantMake` rebuild
    // the exact reason the CLI gives.
    QDir().mkpath(home.filePath(QStringLiteral("servoprog")));
    QFile blocker(backupDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString notFolder = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const QString cantMake = QStringLiteral("can't create the folder \"%1\": %2");

    struct Row {
        const char* name;
        QStringList args;
        bool simulated;
        BackupAction action;
    };
    const Row rows[] = {
        {"write", {"write", profile(90)}, false, BackupAction::Write},
        {"default", {"default"}, false, BackupAction::Default},
    };
    // A factory block is installed, so the `default` row has a change that needs a backup.
    sim.adapter().setFactoryBlock(Scenario::defaultBlock("FACTORY", 2021, 5, 3));
    for (const Row& row : rows) {
        const CliRun r = run(row.args, &sim);
        EXPECT_EQ(r.rc, 1) << row.name;
        // Standard error must be exactly two lines. First the failure text for that action,
        // prefixed "servoctl: ". Then the command-line advice, prefixed "hint: ".
        const QString line = QString::fromStdString(backupFailureText(
            cantMake.arg(backupDir(), notFolder).toStdString(), row.action, false));
        EXPECT_EQ(r.err, (QStringList{QStringLiteral("servoctl: ") + line,
                                      QStringLiteral("hint: ") +
                                          QString::fromStdString(
                                              backupRefusalAdvice(BackupAdvice::CommandLine))}))
            << row.name;
    }

    const QString simulatedDir = backupDir() + QStringLiteral("/simulated");
    // A simulated batch writes its backups under "simulated". The failing folder in its reason is
    // therefore the simulated one.
    const CliRun batch =
        run({"batch", "--simulate", "--count", "1", "--json", profile(91)}, nullptr);
    EXPECT_EQ(batch.rc, 1) << batch.err.join('\n').toStdString();
    ASSERT_FALSE(batch.out.isEmpty());
    const QJsonObject unit = QJsonDocument::fromJson(batch.out.front().toUtf8()).object();
    EXPECT_EQ(unit.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    const QString reason = unit.value(QStringLiteral("reason")).toString();
    // The unit's reason is the failure text, a space, then the production-run advice, all on one
    // JSON line.
    EXPECT_EQ(reason, QString::fromStdString(
                          backupFailureText(cantMake.arg(simulatedDir, notFolder).toStdString(),
                                            BackupAction::Write, false)) +
                          QLatin1Char(' ') +
                          QString::fromStdString(backupRefusalAdvice(BackupAdvice::ProductionRun)));
    // Neither the reason nor any output line may offer `--no-backup`.
    EXPECT_FALSE(reason.contains(QStringLiteral("--no-backup"))) << "batch refuses it";
    EXPECT_FALSE((batch.err + batch.out).join('\n').contains(QStringLiteral("--no-backup")));
}

} // namespace
