// servoctl batch: a production run as a script sees it, one line per unit, the record, the
// summary and the exit status.
#include "clirun.h"

#include "parameterfile.h"
#include "scenario.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

class ServoctlBatch : public ::testing::Test {
protected:
    QString scenario(const char* name, const QByteArray& servo) {
        const QString path = dir.filePath(QLatin1String(name) + QStringLiteral(".json"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"servo\": " + servo + "}");
        return path;
    }
    QString profile() {
        ServoParams block{};
        const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
        std::copy(def.begin(), def.end(), block.begin());
        block[ParamOffset::Angle] = 120;
        block[ParamOffset::AngleCopy] = 120;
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

    QTemporaryDir dir;
};

TEST_F(ServoctlBatch, OneLinePerUnitARecordAndStatus1WhenOneFailed) {
    const QString good = scenario("good", R"({"name": "GOOD"})");
    const QString wrong = scenario("wrong", R"({"name": "WRONG", "kind": 4})");
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const CliRun r = run({"batch", "--simulate", good, "--simulate", wrong, "--count", "2", "--csv",
                          csv, "--json", profile()});
    EXPECT_EQ(r.rc, 1) << r.err.join('\n').toStdString();
    ASSERT_EQ(r.out.size(), 3) << r.out.join('\n').toStdString();
    int passed = 0;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject unit = QJsonDocument::fromJson(r.out[i].toUtf8()).object();
        const bool pass = unit.value(QStringLiteral("result")).toString() == QLatin1String("pass");
        passed += pass;
        EXPECT_EQ(unit.value(QStringLiteral("servo")).toString(),
                  pass ? QStringLiteral("GOOD") : QStringLiteral("WRONG"));
        EXPECT_EQ(unit.value(QStringLiteral("adapter")).toString(),
                  pass ? QStringLiteral("simulator:1") : QStringLiteral("simulator:2"));
        if (!pass) {
            EXPECT_EQ(unit.value(QStringLiteral("reason")).toString(),
                      QStringLiteral("a kind-4 servo; the profile is for kind 3"));
        }
    }
    EXPECT_EQ(passed, 1);
    const QJsonObject summary = QJsonDocument::fromJson(r.out[2].toUtf8())
                                    .object()
                                    .value(QStringLiteral("summary"))
                                    .toObject();
    EXPECT_EQ(summary.value(QStringLiteral("units")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 1);

    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time_utc,adapter,servo")));
}

// The example bench: 20 servos on 4 simulated adapters, three of them bad in different ways,
// told apart by their manufacture dates (every good one is of the example firmware's model).
// With the example firmware the same units pass: the example is consistent with it. Without
// --count the run ends once every queue has played out.
TEST_F(ServoctlBatch, TwentyServosOnFourAdaptersGiveExactlyTheRightRecord) {
    const QString docs = QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/");
    const QString sfw = dir.filePath(QStringLiteral("example.sfw"));
    ASSERT_EQ(run({"make-sfw", docs + QStringLiteral("firmware-example.txt"), sfw}).rc, 0);
    for (const bool withFirmware : {false, true}) {
        SCOPED_TRACE(withFirmware ? "with the example firmware" : "without firmware");
        const QString csv =
            dir.filePath(withFirmware ? QStringLiteral("fw.csv") : QStringLiteral("run.csv"));
        QStringList args = {
            "batch",  "--simulate", docs + QStringLiteral("scenarios/production-4-adapters.json"),
            "--csv",  csv,          "-q",
            profile()};
        if (withFirmware)
            args << "--firmware" << sfw;
        const CliRun r = run(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out.size(), 20);
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 21);
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("time_utc,adapter,servo,manufactured,"
                                                    "firmware_before,firmware_after,kind,result,"
                                                    "reason"));
        std::map<QString, QStringList> byDate;
        for (const QString& line : lines) {
            // The reason is last and may hold commas (then quoted).
            const QStringList fields = line.split(QLatin1Char(','));
            ASSERT_GE(fields.size(), 9) << line.toStdString();
            EXPECT_EQ(byDate.count(fields[3]), 0u) << "each servo once: " << line.toStdString();
            byDate[fields[3]] = fields;
        }
        ASSERT_EQ(byDate.size(), 20u);
        for (int unit = 1; unit <= 20; ++unit) {
            const QString made = QStringLiteral("2023/3/%1").arg(unit + 1);
            const QStringList& fields = byDate[made];
            ASSERT_FALSE(fields.isEmpty()) << made.toStdString();
            // Five servos queue on each adapter, in order: no lane took another's.
            EXPECT_EQ(fields[1], QStringLiteral("simulator:%1").arg((unit - 1) / 5 + 1))
                << made.toStdString();
            const QString reason = fields.mid(8).join(QLatin1Char(','));
            if (unit == 8) {
                EXPECT_EQ(fields[2], QStringLiteral("K4MINI"));
                EXPECT_EQ(fields[7], QStringLiteral("fail"));
                EXPECT_EQ(fields[6], QStringLiteral("4"));
                EXPECT_EQ(reason, QStringLiteral("a kind-4 servo; the profile is for kind 3"));
                continue;
            }
            EXPECT_EQ(fields[2], QStringLiteral("SERVO")) << made.toStdString();
            if (unit == 12) {
                // A pulled servo is not a bad one: the record names the step it was pulled in.
                EXPECT_EQ(fields[7], QStringLiteral("fail"));
                EXPECT_EQ(reason, withFirmware
                                      ? QStringLiteral("servo taken out during the firmware update")
                                      : QStringLiteral("servo taken out during WRITE"));
            } else if (unit == 19) {
                EXPECT_EQ(fields[7], QStringLiteral("fail")) << "keeps nothing written";
                EXPECT_TRUE(reason.startsWith(QStringLiteral("\"Verify failed: 2 of 95 bytes")))
                    << reason.toStdString();
            } else {
                EXPECT_EQ(fields[7], QStringLiteral("pass"))
                    << made.toStdString() << " " << reason.toStdString();
            }
        }
        EXPECT_TRUE(r.err.last().startsWith(QStringLiteral("20 units, 17 passed, 3 failed")))
            << r.err.join('\n').toStdString();
    }
}

// The README's example as it stands, and the same files without --count: a simulated bench
// that has nothing more to bring ends the run instead of waiting for ever (a lone servo that no
// one takes out is programmed once).
TEST_F(ServoctlBatch, TheReadmeExampleEndsWithAndWithoutCount) {
    QFile a(dir.filePath(QStringLiteral("a.json")));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(R"({"servos": [{"name": "ALPHA"}, {"name": "ALPHA", "made": [2021, 5, 4]}]})");
    a.close();
    const QString b = scenario("b", R"({"name": "BRAVO", "kind": 4})");
    for (const bool count : {true, false}) {
        QStringList args = {"--simulate", a.fileName(), "--simulate", b, "batch", profile()};
        if (count)
            args << "--count"
                 << "3";
        const CliRun r = run(args);
        EXPECT_EQ(r.rc, 1) << r.err.join('\n').toStdString();
        QStringList out = r.out;
        out.sort();
        ASSERT_EQ(out.size(), 3) << r.out.join('\n').toStdString();
        EXPECT_TRUE(out[0].startsWith(
            QStringLiteral("FAIL  simulator:2  BRAVO     V010F03  2021/5/3  a kind-4 servo")));
        EXPECT_EQ(out[1], QStringLiteral("PASS  simulator:1  ALPHA     V010F03  2021/5/3"));
        EXPECT_EQ(out[2], QStringLiteral("PASS  simulator:1  ALPHA     V010F03  2021/5/4"));
        if (!count) {
            EXPECT_EQ(r.err.filter(QStringLiteral("no further servo comes")).size(), 2)
                << r.err.join('\n').toStdString();
        }
    }
    const CliRun lone = run({"--simulate", "batch", profile(), "--count", "3"});
    EXPECT_EQ(lone.rc, 0) << lone.err.join('\n').toStdString();
    EXPECT_EQ(lone.out.size(), 1);
    EXPECT_TRUE(lone.err.last().startsWith(QStringLiteral("1 unit, 1 passed, 0 failed")));
}

TEST_F(ServoctlBatch, AllPassedIsStatus0AndTextLines) {
    const CliRun r = run({"batch", "--simulate", "--count", "1", profile()});
    EXPECT_EQ(r.rc, 0) << r.err.join('\n').toStdString();
    ASSERT_EQ(r.out.size(), 1);
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("PASS  simulator  SERVO")))
        << r.out[0].toStdString();
    EXPECT_TRUE(r.err.last().startsWith(QStringLiteral("1 unit, 1 passed, 0 failed, ")))
        << r.err.join('\n').toStdString();
}

TEST_F(ServoctlBatch, BadInputIsRefusedBeforeAnyServo) {
    EXPECT_EQ(run({"batch", dir.filePath(QStringLiteral("none.svo")), "--simulate"}).rc, 1);
    EXPECT_EQ(run({"batch", "--simulate", "--count", "0", profile()}).rc, 2);
    EXPECT_EQ(run({"write", "--count", "2", profile()}).rc, 2);
    EXPECT_EQ(run({"info", "--simulate", "--simulate"}).rc, 2);
    QFile bad(dir.filePath(QStringLiteral("bad.sfw")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a firmware file");
    bad.close();
    const CliRun r = run({"batch", "--simulate", "--firmware", bad.fileName(), profile()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty()) << "no unit was taken";
}

} // namespace
