// servoctl keeps the servo's block before it changes it, lists what it kept, writes one back,
// and reads back what it wrote when asked: every path a script depends on for its exit status.
#include "clirun.h"

#include "backupstore.h"
#include "commands.h"
#include "parameterfile.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// Every test keeps its backups in a folder of its own.
class ServoctlBackups : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    QString backupDir() const { return home.filePath(QStringLiteral("servoprog/backups")); }
    std::vector<BackupEntry> backups() const { return BackupStore(backupDir()).list(); }

    CliRun run(const QStringList& args, HidController* controller) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = home.filePath(QStringLiteral("servoprog.ini"));
        return runCli(args, in);
    }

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

    static std::vector<int> commands(const SimController& s) {
        std::vector<int> out;
        for (const auto& entry : s.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    QTemporaryDir home;
    SimController sim{Scenario(), ToolSettings()};

private:
    QByteArray m_savedDataHome;
};

TEST_F(ServoctlBackups, WriteKeepsTheOldBlockAndWritingItBackRestores) {
    const Scenario::Block original = sim.adapter().servoMemory();
    ASSERT_EQ(run({"write", profile(90)}, &sim).rc, 0);
    ASSERT_EQ(sim.adapter().servoMemory()[ParamOffset::Angle], 90);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].action, QStringLiteral("write"));

    const CliRun listed = run({"backups", "--json"}, &sim);
    ASSERT_EQ(listed.rc, 0);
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
    sim.adapter().setFactoryBlock([] {
        Scenario::Block b = Scenario::defaultBlock("FACTORY", 2021, 5, 3);
        return b;
    }());
    ASSERT_EQ(run({"default"}, &sim).rc, 0);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].action, QStringLiteral("default"));
    QFile f(backups()[0].path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(original.data()),
                                      qsizetype(original.size())));
}

TEST_F(ServoctlBackups, ABackupThatCantBeStoredStopsTheCommandUnlessTold) {
    // A file where the folder should be.
    QDir().mkpath(home.filePath(QStringLiteral("servoprog")));
    QFile blocker(backupDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Scenario::Block original = sim.adapter().servoMemory();

    for (const char* command : {"write", "default"}) {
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
        for (int c : commands(sim)) {
            EXPECT_NE(c, CmdWriteBlock) << command;
            EXPECT_NE(c, CmdRestoreDefaults) << command;
        }
    }
    EXPECT_EQ(run({"--no-backup", "write", profile(90)}, &sim).rc, 0);
    EXPECT_EQ(sim.adapter().servoMemory()[ParamOffset::Angle], 90);
}

TEST_F(ServoctlBackups, VerifyFailsTheWriteOnAServoThatDropsIt) {
    sim.adapter().setStores(false);
    const CliRun unverified = run({"write", profile(90)}, &sim);
    EXPECT_EQ(unverified.rc, 0) << "the acknowledgements alone look like success";

    sim.clearWireLog();
    const CliRun verified = run({"write", "--verify", profile(90)}, &sim);
    EXPECT_EQ(verified.rc, 1);
    EXPECT_TRUE(verified.out.contains(
        QStringLiteral("Verify failed: 2 of 95 bytes differ from what was written, the first at "
                       "offset 4.")))
        << verified.out.join('\n').toStdString();

    sim.adapter().setStores(true);
    const CliRun good = run({"write", "--verify", profile(91)}, &sim);
    EXPECT_EQ(good.rc, 0);
    EXPECT_TRUE(good.out.contains(QStringLiteral("Verify: the servo holds the block as written.")));
}

TEST_F(ServoctlBackups, TheVerifySettingTurnsItOnForEveryWrite) {
    QFile ini(home.filePath(QStringLiteral("servoprog.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[write]\nverify=true\n");
    ini.close();
    sim.adapter().setStores(false);
    EXPECT_EQ(run({"write", profile(90)}, &sim).rc, 1);
}

TEST_F(ServoctlBackups, OptionsApplyOnlyWhereTheyMeanSomething) {
    EXPECT_EQ(run({"read", "--verify", "x.svo"}, nullptr).rc, 2);
    EXPECT_EQ(run({"info", "--no-backup"}, nullptr).rc, 2);
    EXPECT_EQ(run({"backups", "x"}, nullptr).rc, 2);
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
    ASSERT_EQ(run({"write", profile(90)}, &sim).rc, 0) << "a real servo's backup";
    const CliRun simulated = run({"--simulate", "write", profile(100)}, nullptr);
    ASSERT_EQ(simulated.rc, 0) << simulated.err.join('\n').toStdString();
    int marks = 0;
    for (const QString& line : simulated.err)
        marks += line.contains(QStringLiteral("SIMULATED")) ? 1 : 0;
    EXPECT_EQ(marks, 1) << "said once, on standard error";
    EXPECT_FALSE(simulated.out.join('\n').contains(QStringLiteral("SIMULATED")));

    ASSERT_EQ(backups().size(), 1u) << "the real list holds the real servo's backup alone";
    const QString simulatedDir = backupDir() + QStringLiteral("/simulated");
    ASSERT_EQ(BackupStore(simulatedDir).list().size(), 1u);

    const CliRun real = run({"backups", "--json"}, nullptr);
    const QJsonObject realDoc = QJsonDocument::fromJson(real.out.join('\n').toUtf8()).object();
    EXPECT_EQ(realDoc.value(QStringLiteral("backups")).toArray().size(), 1);
    EXPECT_EQ(realDoc.value(QStringLiteral("directory")).toString(), backupDir());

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
