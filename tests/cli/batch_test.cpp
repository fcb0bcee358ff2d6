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

// The example bench: 20 servos on 4 simulated adapters, three of them bad in different ways.
TEST_F(ServoctlBatch, TwentyServosOnFourAdaptersGiveExactlyTheRightRecord) {
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const CliRun r = run({"batch", "--simulate",
                          QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/scenarios/"
                                                             "production-4-adapters.json"),
                          "--count", "20", "--csv", csv, "-q", profile()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out.size(), 20);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("time_utc,adapter,servo,manufactured,"
                                                "firmware_before,firmware_after,kind,result,"
                                                "reason"));
    std::map<QString, QStringList> byServo;
    for (const QString& line : lines) {
        // The reason is last and may hold commas (then quoted).
        const QStringList fields = line.split(QLatin1Char(','));
        ASSERT_GE(fields.size(), 9) << line.toStdString();
        EXPECT_EQ(byServo.count(fields[2]), 0u) << "each servo once: " << line.toStdString();
        byServo[fields[2]] = fields;
    }
    ASSERT_EQ(byServo.size(), 20u);
    for (int unit = 1; unit <= 20; ++unit) {
        const QString name = QStringLiteral("UNIT%1").arg(unit, 2, 10, QLatin1Char('0'));
        const QStringList& fields = byServo[name];
        ASSERT_FALSE(fields.isEmpty()) << name.toStdString();
        // Five servos queue on each adapter, in order: no lane took another's.
        EXPECT_EQ(fields[1], QStringLiteral("simulator:%1").arg((unit - 1) / 5 + 1))
            << name.toStdString();
        const QString reason = fields.mid(8).join(QLatin1Char(','));
        if (unit == 8) {
            EXPECT_EQ(fields[7], QStringLiteral("fail"));
            EXPECT_EQ(fields[6], QStringLiteral("4"));
            EXPECT_EQ(reason, QStringLiteral("a kind-4 servo; the profile is for kind 3"));
        } else if (unit == 12) {
            EXPECT_EQ(fields[7], QStringLiteral("fail")) << "pulled in the middle of the write";
            EXPECT_EQ(reason, QStringLiteral("Error 06:Can't write parameter!"));
        } else if (unit == 19) {
            EXPECT_EQ(fields[7], QStringLiteral("fail")) << "keeps nothing written";
            EXPECT_TRUE(reason.startsWith(QStringLiteral("\"Verify failed: 2 of 95 bytes")))
                << reason.toStdString();
        } else {
            EXPECT_EQ(fields[7], QStringLiteral("pass"))
                << name.toStdString() << " " << reason.toStdString();
        }
    }
    EXPECT_TRUE(r.err.last().startsWith(QStringLiteral("20 units, 17 passed, 3 failed")))
        << r.err.join('\n').toStdString();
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
