// servoctl batch and its record: a unit that can't be recorded ends the run with status 1
// before another servo is taken, a torn record is repaired, and a servo's name, whatever its
// bytes, is one field of one line.
#include "clirun.h"

#include "fullfilesystem.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "production.h"
#include "scenario.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

std::string joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

class BatchRecord : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    /// One adapter with these servos put in one after the other.
    QString queue(const QStringList& names) {
        QStringList servos;
        for (const QString& name : names)
            servos << QStringLiteral("{\"name\": \"%1\"}").arg(name);
        return scenario(QStringLiteral("{\"servos\": [%1]}").arg(servos.join(QLatin1Char(','))));
    }
    QString scenario(const QString& json) {
        const QString path = dir.filePath(QStringLiteral("scenario%1.json").arg(++m_scenarios));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json.toUtf8());
        return path;
    }
    QString profile() {
        ServoParams block{};
        const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
        std::copy(def.begin(), def.end(), block.begin());
        const QString path = dir.filePath(QStringLiteral("profile.svo"));
        ParameterFileWriter file(path);
        QString error;
        EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
        return path;
    }
    CliRun run(const QStringList& args) {
        CliInput in;
        in.settingsPath = dir.filePath(QStringLiteral("servoprog.ini"));
        return runCli(args, in);
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    /// The unit lines servoctl told (PASS or FAIL first).
    static QStringList unitLines(const CliRun& r) {
        QStringList units;
        for (const QString& line : r.out + r.err)
            if (line.startsWith(QStringLiteral("PASS  ")) ||
                line.startsWith(QStringLiteral("FAIL  ")))
                units << line;
        return units;
    }

    QTemporaryDir dir;
    QByteArray m_savedDataHome;
    int m_scenarios = 0;
};

// ------------------------------------------------------------------------ a full disk

enum class Room { FileSizeLimit, TinyTmpfs };

class BatchOnAFullDisk : public BatchRecord, public ::testing::WithParamInterface<Room> {};

// Three servos wait; the first unit's line finds no room. That unit ends and is told, with its
// line, on standard error; no second servo is taken; the status is 1; the record holds what it
// held, without a torn line. With room again, the next run's first line follows whole.
TEST_P(BatchOnAFullDisk, StopsBeforeTheNextServoWithStatus1AndLeavesWholeLines) {
    const QByteArray earlier =
        (QString::fromStdString(UnitRecord::csvHeader()) + QStringLiteral("\n2024-03-01T08:00:00Z,simulator,OLD,2022/1/1,"
                                                  "V010F03,V010F03,3,pass,\n"))
            .toUtf8();
    QString csv;
    std::unique_ptr<FileSizeLimit> limit;
    TinyTmpfs tmpfs;
    if (GetParam() == Room::TinyTmpfs) {
        QString reason;
        if (!tmpfs.mount(dir.filePath(QStringLiteral("tiny")), &reason))
            GTEST_SKIP() << reason.toStdString();
        csv = tmpfs.folder() + QStringLiteral("/run.csv");
        // A record that ends at a page's end: the next line needs a page the disk hasn't got.
        QByteArray padded = earlier;
        padded.insert(padded.size() - 1, QByteArray(::sysconf(_SC_PAGESIZE) - earlier.size(), 'x'));
        writeFile(csv, padded);
        ASSERT_TRUE(tmpfs.fill());
    } else {
        csv = dir.filePath(QStringLiteral("run.csv"));
        writeFile(csv, earlier);
    }
    const QByteArray before = readAll(csv);
    if (GetParam() == Room::FileSizeLimit) {
        // Room for part of a line; a backup (95 bytes) still fits.
        limit = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(before.size() + 20));
        ASSERT_TRUE(limit->ok());
    }
    const CliRun r =
        run({"batch", "--simulate", queue({"FIRST", "SECOND", "THIRD"}), "--csv", csv, profile()});
    limit.reset();
    EXPECT_EQ(r.rc, 1) << joined(r.err);
    const QStringList units = unitLines(r);
    ASSERT_EQ(units.size(), 1) << joined(r.out + r.err);
    EXPECT_TRUE(units[0].startsWith(QStringLiteral("PASS  simulator  FIRST"))) << joined(units);
    const QStringList told = r.err.filter(QStringLiteral("This unit is not in the record: "));
    ASSERT_EQ(told.size(), 1) << joined(r.err);
    EXPECT_TRUE(told[0].contains(QStringLiteral("Can't write to \"") + csv)) << joined(told);
    EXPECT_TRUE(told[0].contains(QStringLiteral(",simulator,FIRST,2021/5/3,"))) << joined(told);
    EXPECT_TRUE(told[0].contains(QStringLiteral("takes no further servo"))) << joined(told);
    // The summary counts the unit: the run ended after it, not before.
    EXPECT_EQ(r.err.filter(QStringLiteral("1 unit, 1 passed, 0 failed")).size(), 1)
        << joined(r.err);
    EXPECT_EQ(text(readAll(csv)), text(before));

    tmpfs.freeRoom();
    const CliRun again =
        run({"batch", "--simulate", queue({"FOURTH"}), "--count", "1", "--csv", csv, profile()});
    EXPECT_EQ(again.rc, 0) << joined(again.err);
    const QByteArray after = readAll(csv);
    ASSERT_TRUE(after.startsWith(before)) << text(after);
    const QList<QByteArray> added = after.mid(before.size()).split('\n');
    ASSERT_EQ(added.size(), 2) << text(after);
    EXPECT_TRUE(added[0].contains(",simulator,FOURTH,")) << text(after);
    EXPECT_TRUE(added[1].isEmpty());
    EXPECT_TRUE(again.err.filter(QStringLiteral("repaired")).isEmpty()) << joined(again.err);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchOnAFullDisk,
                         ::testing::Values(Room::FileSizeLimit, Room::TinyTmpfs),
                         [](const ::testing::TestParamInfo<Room>& info) {
                             return info.param == Room::TinyTmpfs ? "TinyTmpfs" : "FileSizeLimit";
                         });

// The record on standard output: a pipe that stops taking lines ends the run the same way.
TEST_F(BatchRecord, StandardOutputThatStopsTakingTheRecordEndsTheRunWithStatus1) {
    ServoctlEnvironment env;
    QStringList out;
    QStringList err;
    int writes = 0;
    env.out = [&out](const QString& line) { out << line; };
    env.err = [&err](const QString& line) { err << line; };
    env.writeOutput = [&writes](const QByteArray&) { return ++writes == 1; }; // the header only
    env.settingsPath = dir.filePath(QStringLiteral("servoprog.ini"));
    env.sleeper = [](std::chrono::milliseconds) {};
    const int rc = runServoctl(
        {"batch", "--simulate", queue({"FIRST", "SECOND", "THIRD"}), "--csv", "-", profile()}, env);
    EXPECT_EQ(rc, 1) << joined(err);
    EXPECT_EQ(writes, 2);
    CliRun r;
    r.out = out;
    r.err = err;
    EXPECT_EQ(unitLines(r).size(), 1) << joined(out + err);
    const QStringList told = err.filter(QStringLiteral("This unit is not in the record: "));
    ASSERT_EQ(told.size(), 1) << joined(err);
    EXPECT_TRUE(told[0].contains(QStringLiteral("Can't write the record to standard output.")))
        << joined(told);
    EXPECT_TRUE(
        told[0].endsWith(QStringLiteral(",simulator,FIRST,2021/5/3,V010F03,V010F03,3,pass,")))
        << joined(told);
}

// ------------------------------------------------------------------- a torn last line

TEST_F(BatchRecord, ATornLastLineIsEndedAndTheRunSaysItRepairedTheRecord) {
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const QByteArray torn =
        (QString::fromStdString(UnitRecord::csvHeader()) + QStringLiteral("\n2024-03-01T08:00:00Z,simulator,OL")).toUtf8();
    writeFile(csv, torn);
    const CliRun r =
        run({"batch", "--simulate", queue({"NEXT"}), "--count", "1", "--csv", csv, profile()});
    EXPECT_EQ(r.rc, 0) << joined(r.err);
    const QStringList repaired = r.err.filter(QStringLiteral("repaired"));
    ASSERT_EQ(repaired.size(), 1) << joined(r.err);
    EXPECT_TRUE(repaired[0].contains(csv));
    const QByteArray after = readAll(csv);
    ASSERT_TRUE(after.startsWith(torn + '\n')) << text(after);
    const QList<QByteArray> added = after.mid(torn.size() + 1).split('\n');
    ASSERT_EQ(added.size(), 2) << text(after);
    EXPECT_TRUE(added[0].startsWith("20")) << text(after);
    EXPECT_TRUE(added[0].contains(",simulator,NEXT,2021/5/3,")) << text(after);
}

// ---------------------------------------------------------- a name with control bytes

// A servo whose name holds a line break, an escape sequence and a backslash: its unit is one
// line of the record with the bytes escaped, and its backup keeps them as they are.
TEST_F(BatchRecord, ANameWithControlBytesIsOneLineOfTheRecordAndRawInTheBackup) {
    Scenario::Block block = Scenario::defaultBlock("X", 2022, 1, 1);
    const QByteArray name("A\nB\x1b[2J\\", 8);
    std::copy(name.begin(), name.end(), block.begin() + 64);
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(block.data()),
                                      static_cast<qsizetype>(block.size()))
                               .toHex();
    const CliRun r =
        run({"batch", "--simulate",
             scenario(QStringLiteral("{\"servo\": {\"block\": \"%1\"}}").arg(QLatin1String(hex))),
             "--count", "1", "--csv", csv, profile()});
    EXPECT_EQ(r.rc, 0) << joined(r.out + r.err);
    const QByteArray bytes = readAll(csv);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3) << text(bytes);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_EQ(lines[1].split(',').value(2).toStdString(), "A\\nB\\x1b[2J\\\\") << text(bytes);
    for (const char c : bytes)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text(bytes);

    QStringList backups;
    QDirIterator it(dir.filePath(QStringLiteral("data")), {QStringLiteral("*.svo")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        backups << it.next();
    ASSERT_EQ(backups.size(), 1) << joined(backups);
    EXPECT_EQ(text(readAll(backups[0]).mid(64, 8)), text(name));
}

} // namespace
