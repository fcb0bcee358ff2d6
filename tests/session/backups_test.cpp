// Backups before every change to a servo, and the read-back that proves a WRITE arrived: what
// they store, that they cost no exchange, and what happens when they can't be made.
#include "backupstore.h"
#include "commands.h"
#include "devicesetup.h"
#include "firmwaremaker.h"
#include "parameterfile.h"
#include "servosession.h"
#include "sessionthread.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

ServoParams blockOf(const QString& path) {
    ServoParams block{};
    QString error;
    EXPECT_TRUE(loadParameterFile(path, block, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), qint64(ServoBlockLength)) << "a plain 95-byte file";
    return block;
}

ServoParams asParams(const Scenario::Block& block) {
    ServoParams params{};
    std::copy(block.begin(), block.end(), params.begin());
    return params;
}

/// A session against the simulator whose backups go to a folder of the test's own.
struct BackupRig {
    explicit BackupRig(const Scenario& scenario = Scenario(), bool goOn = true,
                       const QString& directory = QString(), ToolSettings settings = {})
        : sim(scenario),
          session(&sim, settings, options(directory.isEmpty() ? dir.path() : directory, goOn)) {
        session.exchange().setSleeper([](std::chrono::milliseconds) {});
        QObject::connect(&session, &ServoSession::statusLine,
                         [this](const QString& text, ServoSession::LineKind) { lines << text; });
        session.setQuestions(&questions);
        session.start();
        QCoreApplication::processEvents();
        session.pollPresence(); // the servo's block is read at insertion
        sim.clearWireLog();
    }

    static ServoSession::Options options(const QString& directory, bool goOn) {
        ServoSession::Options o;
        o.presencePoll = false;
        o.backupDirectory = directory;
        o.goOnWithoutBackup = goOn;
        return o;
    }

    std::vector<BackupEntry> backups() const { return session.backupStore().list(); }

    std::vector<int> commands() const {
        std::vector<int> out;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    ServoSettings changedSettings() const {
        ServoSettings settings = decodeSettings(session.servoBlock().value());
        settings.main.angle = settings.main.angle == 90 ? 120 : 90;
        return settings;
    }

    struct Questions : UpdateQuestions {
        QString file;
        QString firmwareFile() override { return file; }
        bool confirmModel(const QString&) override { return true; }
    };

    QTemporaryDir dir;
    SimController sim;
    ServoSession session;
    Questions questions;
    QStringList lines;
};

QString makeFirmware(const QTemporaryDir& dir) {
    QByteArray text = "@0102SERVO   \r\n$0000\r\n";
    int sum = 0x10;
    QByteArray line = ":10000000";
    for (int i = 0; i < 16; ++i) {
        line += QByteArray::number(0x10 + i, 16).rightJustified(2, '0');
        sum += 0x10 + i;
    }
    line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
    text += line.toUpper() + "\r\n";
    const QString path = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher aes;
    QString error;
    EXPECT_TRUE(makeFirmwareFile(aes, text, path, ToolSettings(), &error)) << error.toStdString();
    return path;
}

// ------------------------------------------------------------------------------ the store

TEST(BackupStore, NamesFilesByTimeServoAndActionAndNeverOverwrites) {
    QTemporaryDir dir;
    const BackupStore store(dir.path());
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    ServoParams block{};
    block[0] = 0x3B;
    QString first, second, error;
    ASSERT_TRUE(
        store.store(block, QStringLiteral("GO/LD ../*"), BackupAction::Write, &first, &error, when))
        << error.toStdString();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("20260304-050607-GOLD-write.svo"));
    block[0] = 0x3C;
    ASSERT_TRUE(
        store.store(block, QStringLiteral("GOLD"), BackupAction::Write, &second, &error, when));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("20260304-050607-GOLD-write-2.svo"));
    EXPECT_EQ(blockOf(first)[0], 0x3B) << "the first backup is untouched";
    EXPECT_EQ(blockOf(second)[0], 0x3C);

    const std::vector<BackupEntry> list = store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, second) << "newest first";
    EXPECT_EQ(list[0].servoName, QStringLiteral("GOLD"));
    EXPECT_EQ(list[0].action, QStringLiteral("write"));
    EXPECT_EQ(list[0].time, when);
}

TEST(BackupStore, FileNamePartKeepsOnlySafeCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"SERVO***", "SERVO"}, {"GOLD    ", "GOLD"}, {"a/b\\c", "abc"}, {"..", "servo"},
        {"", "servo"},         {"x-1_y", "x-1_y"},   {"ÄÖ*", "servo"},  {"$(rm -rf)", "rm-rf"},
    };
    for (const auto& [name, part] : cases)
        EXPECT_EQ(BackupStore::fileNamePart(QString::fromUtf8(name)), QLatin1String(part)) << name;
}

TEST(BackupStore, KeepsTheNewestAndLeavesOtherFilesAlone) {
    QTemporaryDir dir;
    const BackupStore store(dir.path(), 3);
    QFile other(dir.filePath(QStringLiteral("notes.svo")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0, 0));
    QString error;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Default, nullptr,
                                &error, start.addSecs(i)));
    const std::vector<BackupEntry> list = store.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().time, start.addSecs(4));
    EXPECT_EQ(list.back().time, start.addSecs(2));
    EXPECT_TRUE(other.exists());
}

TEST(BackupStore, AFolderThatCantBeMadeIsAnError) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const BackupStore store(dir.filePath(QStringLiteral("file/backups")));
    QString error;
    EXPECT_FALSE(
        store.store(ServoParams{}, QStringLiteral("S"), BackupAction::Write, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("file/backups"))) << error.toStdString();
}

// ---------------------------------------------------------------------- the session's use

TEST(SessionBackups, WriteKeepsTheBlockTheServoHeldAndCostsNoExchange) {
    Scenario scenario;
    BackupRig rig(scenario);
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.session.writeParameters(rig.changedSettings());
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Success write parameter!"));
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("write"));
    EXPECT_EQ(rig.backups()[0].servoName, QStringLiteral("SERVO"));
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
    EXPECT_NE(asParams(rig.sim.adapter().servoMemory()), before);
    EXPECT_EQ(rig.commands(),
              std::vector<int>({CmdReadBlock, CmdReadBlock, CmdWriteBlock, CmdWriteBlock}))
        << "verify off: WRITE's own read and write only";
}

TEST(SessionBackups, DefaultKeepsTheBlockLastRead) {
    BackupRig rig;
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.session.restoreDefaults();
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("default"));
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
    EXPECT_EQ(rig.commands().front(), CmdRestoreDefaults) << "the backup needed no read";
}

TEST(SessionBackups, AnUpdateKeepsTheBlockBeforeTheErase) {
    BackupRig rig;
    const ServoParams before = asParams(rig.sim.adapter().servoMemory());
    rig.questions.file = makeFirmware(rig.dir);
    rig.session.updateFirmware();
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("Success Update!")))
        << rig.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(rig.backups().size(), 1u);
    EXPECT_EQ(rig.backups()[0].action, QStringLiteral("update"));
    EXPECT_EQ(blockOf(rig.backups()[0].path), before);
}

TEST(SessionBackups, ABackupThatCantBeMadeIsSaidAndTheWindowGoesOn) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    BackupRig rig(Scenario(), true, dir.filePath(QStringLiteral("file/backups")));
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_GE(rig.lines.size(), 2);
    EXPECT_TRUE(rig.lines[rig.lines.size() - 2].startsWith(QStringLiteral("Backup failed: ")));
    EXPECT_TRUE(rig.lines[rig.lines.size() - 2].contains(QStringLiteral("WRITE goes on")));
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Success write parameter!"));
    EXPECT_FALSE(rig.session.backupRefused());
}

TEST(SessionBackups, RefusingWithoutABackupSendsNothingThatChangesTheServo) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = dir.filePath(QStringLiteral("file/backups"));
    {
        BackupRig rig(Scenario(), false, unwritable);
        const auto memory = rig.sim.adapter().servoMemory();
        rig.session.writeParameters(rig.changedSettings());
        EXPECT_TRUE(rig.session.backupRefused());
        EXPECT_EQ(rig.sim.adapter().servoMemory(), memory);
        EXPECT_EQ(rig.commands(), std::vector<int>({CmdReadBlock, CmdReadBlock}));
        EXPECT_FALSE(rig.lines.contains(QStringLiteral("Success write parameter!")));
    }
    {
        Scenario scenario;
        scenario.factory[ParamOffset::Angle] = 7;
        BackupRig rig(scenario, false, unwritable);
        rig.session.restoreDefaults();
        EXPECT_TRUE(rig.session.backupRefused());
        EXPECT_TRUE(rig.commands().empty());
    }
    {
        BackupRig rig(Scenario(), false, unwritable);
        rig.questions.file = makeFirmware(rig.dir);
        rig.session.updateFirmware();
        EXPECT_TRUE(rig.session.backupRefused());
        EXPECT_FALSE(rig.lines.contains(QStringLiteral("Update....Don't Remove device!")));
        for (int command : rig.commands())
            EXPECT_NE(command, CmdBootData) << "nothing erased or written";
    }
}

TEST(SessionBackups, VerifyCatchesAServoThatDropsWrites) {
    Scenario scenario;
    scenario.stores = false;
    ToolSettings settings;
    settings.verifyWrites = true;
    BackupRig rig(scenario, true, QString(), settings);
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_TRUE(rig.session.lastVerify().has_value());
    EXPECT_FALSE(rig.session.lastVerify()->ok);
    EXPECT_EQ(rig.session.lastVerify()->differing, 2) << "the angle and its copy";
    EXPECT_EQ(rig.session.lastVerify()->firstOffset, ParamOffset::Angle);
    EXPECT_EQ(rig.lines.back(),
              QStringLiteral("Verify failed: 2 of 95 bytes differ from what was written, the "
                             "first at offset %1.")
                  .arg(ParamOffset::Angle));
    EXPECT_EQ(rig.session.servoBlock(), asParams(rig.sim.adapter().servoMemory()))
        << "what the servo really holds";
}

TEST(SessionBackups, VerifyPassesWhenTheServoStoresTheBlock) {
    BackupRig rig;
    rig.session.setVerify(true);
    rig.session.writeParameters(rig.changedSettings());
    ASSERT_TRUE(rig.session.lastVerify().has_value());
    EXPECT_TRUE(rig.session.lastVerify()->ok);
    EXPECT_EQ(rig.lines.back(), QStringLiteral("Verify: the servo holds the block as written."));
    EXPECT_EQ(rig.commands(), std::vector<int>({CmdReadBlock, CmdReadBlock, CmdWriteBlock,
                                                CmdWriteBlock, CmdReadBlock, CmdReadBlock}));
}

} // namespace

namespace {

// A simulated servo's backups must never be taken for a real servo's: the window's session and
// every lane of a production run on --simulate keep theirs apart, and the real list stays as
// it was.
TEST(SimulatedBackups, SessionsOnASimulatedAdapterKeepTheirBackupsApart) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString real = home.filePath(QStringLiteral("servoprog/backups"));
    const QString simulated = real + QStringLiteral("/simulated");
    EXPECT_EQ(BackupStore::defaultDirectory(), real);
    EXPECT_EQ(BackupStore::simulatedDirectory(), simulated);

    struct Case {
        bool simulate;
        bool scenario;
        QString directory;
    };
    for (const Case& c :
         {Case{true, false, simulated}, Case{false, true, simulated}, Case{false, false, real}}) {
        DeviceOptions options;
        options.simulate = c.simulate;
        if (c.scenario)
            options.scenario = Scenario();
        EXPECT_EQ(options.backupDirectory(), c.directory);
    }

    DeviceOptions options;
    options.simulate = true;
    options.settingsPath = home.filePath(QStringLiteral("none.ini"));
    SessionThread::Parts parts = SessionThread::makeParts(options, QString());
    ASSERT_TRUE(parts.session) << parts.error.toStdString();
    ServoSession& session = *parts.session;
    EXPECT_EQ(session.backupStore().directory(), simulated);
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    session.start();
    QCoreApplication::processEvents();
    session.pollPresence();
    session.writeParameters(decodeSettings(session.servoBlock().value()));
    ASSERT_TRUE(session.lastWriteOk());

    ASSERT_EQ(BackupStore(simulated).list().size(), 1u) << "kept, in the simulated folder";
    EXPECT_TRUE(BackupStore(real).list().empty()) << "not among the real servos' backups";
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
