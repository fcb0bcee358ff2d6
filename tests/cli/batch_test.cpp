// servoctl batch: a production run as a script sees it, one line per unit, the record, the
// summary and the exit status.
#include "clirun.h"

#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "scenario.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Each test writes its scenario and profile files into a temporary folder of its own.
class ServoctlBatch : public ::testing::Test {
protected:
    // Writes `{"servo": …}` to `<name>.json` and returns its path. It is used for scenarios that
    // hold one servo.
    QString scenario(const char* name, const QByteArray& servo) {
        const QString path = dir.filePath(QLatin1String(name) + QStringLiteral(".json"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"servo\": " + servo + "}");
        return path;
    }
    // Builds the profile from the default "PROFILE" block with the angle and its copy set to 120.
    // Every call writes the same `profile.svo`.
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
    // No controller is set. Every batch here gets its adapters from `--simulate`.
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
    // Each `--simulate` adds one simulated adapter, numbered in the order given: the good scenario
    // becomes `simulator:1` and the kind-4 one `simulator:2`. The output is one JSON line per
    // unit, then the summary line.
    const CliRun r = run({"batch", "--simulate", good, "--simulate", wrong, "--count", "2", "--csv",
                          csv, "--json", profile()});
    EXPECT_EQ(r.rc, 1) << r.err.join('\n').toStdString();
    ASSERT_EQ(r.out.size(), 3) << r.out.join('\n').toStdString();
    int passed = 0;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject unit = QJsonDocument::fromJson(r.out[i].toUtf8()).object();
        const bool pass = unit.value(QStringLiteral("result")).toString() == QLatin1String("pass");
        // A bool adds 1 for a pass, so after two units `passed` counts the passing ones.
        passed += pass;
        EXPECT_EQ(unit.value(QStringLiteral("servo")).toString(),
                  pass ? QStringLiteral("GOOD") : QStringLiteral("WRONG"));
        EXPECT_EQ(unit.value(QStringLiteral("adapter")).toString(),
                  pass ? QStringLiteral("simulator:1") : QStringLiteral("simulator:2"));
        if (!pass) {
            // The wrong unit fails on its kind, and the reason names both the servo's kind and the
            // profile's.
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
    // Trimming drops the final newline, so the split gives exactly the header plus one line per
    // unit.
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
    // Builds an .sfw from the example text with `make-sfw`. It must exit 0 before either run.
    ASSERT_EQ(run({"make-sfw", docs + QStringLiteral("firmware-example.txt"), sfw}).rc, 0);
    // The same bench runs twice, without and with firmware. The same 17 units must pass both
    // times.
    for (const bool withFirmware : {false, true}) {
        SCOPED_TRACE(withFirmware ? "with the example firmware" : "without firmware");
        const QString csv =
            dir.filePath(withFirmware ? QStringLiteral("fw.csv") : QStringLiteral("run.csv"));
        // There is no `--count`, so the run ends when every scenario queue has played out. `-q` is
        // passed on every run, and standard output still holds one line per unit.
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
            // Manufacture dates are unique on this bench, so each date keys exactly one record
            // line.
            EXPECT_EQ(byDate.count(fields[3]), 0u) << "each servo once: " << line.toStdString();
            byDate[fields[3]] = fields;
        }
        ASSERT_EQ(byDate.size(), 20u);
        for (int unit = 1; unit <= 20; ++unit) {
            // Unit n was made on 2023/3/(n+1): unit 1 on 2023/3/2, unit 20 on 2023/3/21.
            const QString made = QStringLiteral("2023/3/%1").arg(unit + 1);
            const QStringList& fields = byDate[made];
            ASSERT_FALSE(fields.isEmpty()) << made.toStdString();
            // Five servos queue on each adapter, in order: no lane took another's.
            EXPECT_EQ(fields[1], QStringLiteral("simulator:%1").arg((unit - 1) / 5 + 1))
                << made.toStdString();
            const QString reason = fields.mid(8).join(QLatin1Char(','));
            // Unit 8 is a kind-4 "K4MINI". It fails on its kind before anything else is checked.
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
                // The verify reason contains commas, so in the CSV it is quoted and begins with a
                // double quote.
                EXPECT_TRUE(reason.startsWith(QStringLiteral("\"Verify failed: 2 of 95 bytes")))
                    << reason.toStdString();
            } else {
                EXPECT_EQ(fields[7], QStringLiteral("pass"))
                    << made.toStdString() << " " << reason.toStdString();
            }
        }
        // The last standard error line is the summary: 20 units, 17 passed, 3 failed.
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
    // One adapter gets a queue of two ALPHA servos; the second has its own manufacture date. The
    // other adapter gets one kind-4 BRAVO.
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
        // Output lines are sorted before checking, so the check does not depend on which adapter's
        // line came first.
        out.sort();
        ASSERT_EQ(out.size(), 3) << r.out.join('\n').toStdString();
        EXPECT_TRUE(out[0].startsWith(
            QStringLiteral("FAIL  simulator:2  BRAVO     V010F03  2021/5/3  a kind-4 servo")));
        EXPECT_EQ(out[1], QStringLiteral("PASS  simulator:1  ALPHA     V010F03  2021/5/3"));
        EXPECT_EQ(out[2], QStringLiteral("PASS  simulator:1  ALPHA     V010F03  2021/5/4"));
        // Without `--count`, the run ends by saying "no further servo comes", exactly twice on
        // standard error.
        if (!count) {
            EXPECT_EQ(r.err.filter(QStringLiteral("no further servo comes")).size(), 2)
                << r.err.join('\n').toStdString();
        }
    }
    // With a bare `--simulate` and `--count 3`, the lone servo is programmed once. The run then
    // exits 0 with a one-unit summary.
    const CliRun lone = run({"--simulate", "batch", profile(), "--count", "3"});
    EXPECT_EQ(lone.rc, 0) << lone.err.join('\n').toStdString();
    EXPECT_EQ(lone.out.size(), 1);
    EXPECT_TRUE(lone.err.last().startsWith(QStringLiteral("1 unit, 1 passed, 0 failed")));
}

// Every servo one unit, recorded once under its own identity, the run asked for N units starting
// N on all adapters together: the record as a whole, for the faults that broke it (a presence
// glitch took a finished servo again; an adapter unplugged and plugged in with a finished servo
// in took it again and ended --count 3 before the third servo; a servo swapped in after an
// update got the other's profile under its unit; Ctrl+C while a pulled servo was waited for
// left no record; --count 1 on four adapters programmed four).
TEST_F(ServoctlBatch, TheRecordHoldsEachServoOnceUnderItsOwnName) {
    const QString docs = QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/");
    const QString sfw = dir.filePath(QStringLiteral("example.sfw"));
    ASSERT_EQ(run({"make-sfw", docs + QStringLiteral("firmware-example.txt"), sfw}).rc, 0);
    const QByteArray queueOfThree = R"({"servos": [{"name": "A", "made": [2022, 1, 1]},
        {"name": "B", "made": [2022, 1, 2]}, {"name": "C", "made": [2022, 1, 3]}]})";
    struct Case {
        const char* name;
        QList<QByteArray> scenarios;
        QStringList args;
        int rc;
        /// The record's lines without their time, in order (one adapter), or empty when only
        /// their number counts (several adapters).
        QStringList lines;
        int units;
        /// The summary line, a pattern for its time per unit.
        QString summary;
        /// Raises SIGINT once standard error holds this.
        QString signalAfter;
    };
    // Each case gives its scenario files, extra arguments and expected status. The expected record
    // lines leave out the time column, and the summary pattern uses " T " for the time per unit.
    const Case cases[] = {
        {"glitch in presence",
         {R"({"servos": [{"name": "A", "made": [2022, 1, 1], "remove_after_reports": 26},
                         {"name": "B", "made": [2022, 1, 2]}],
              "faults": [{"command": 138, "nth": 3, "effect": "status-2"}]})"},
         {},
         0,
         {"simulator,A,2022/1/1,V010F03,V010F03,3,pass,",
          "simulator,B,2022/1/2,V010F03,V010F03,3,pass,"},
         2,
         "2 units, 2 passed, 0 failed, T s per unit",
         {}},
        {"adapter unplugged with a finished servo in, --count 3",
         {R"({"servos": [{"name": "A", "made": [2022, 1, 1], "remove_after_reports": 40},
                         {"name": "B", "made": [2022, 1, 2]}, {"name": "C", "made": [2022, 1, 3]}],
              "events": [{"after_reports": 14, "do": "remove-adapter"},
                         {"after_reports": 14, "do": "insert-adapter"}]})"},
         {"--count", "3"},
         0,
         {"simulator,A,2022/1/1,V010F03,V010F03,3,pass,",
          "simulator,B,2022/1/2,V010F03,V010F03,3,pass,",
          "simulator,C,2022/1/3,V010F03,V010F03,3,pass,"},
         3,
         "3 units, 3 passed, 0 failed, T s per unit (all 3 asked for)",
         {}},
        {"swap after update",
         {R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                         {"name": "SERVO", "made": [2023, 1, 2]}]})"},
         {"--firmware", sfw},
         1,
         {"simulator,SERVO,2023/1/1,V010F03,,3,fail,\"servo taken out after the update, before "
          "the profile\"",
          "simulator,SERVO,2023/1/2,V010F03,V010F03,3,pass,"},
         2,
         "2 units, 1 passed, 1 failed, T s per unit",
         {}},
        {"Ctrl+C while a servo pulled after its update is waited for",
         {R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                         {"name": "LATE", "insert_ms": 600000}]})"},
         {"--firmware", sfw},
         130,
         {"simulator,SERVO,2023/1/1,V010F03,,3,fail,the servo did not come back within 0.3 s "
          "after the update"},
         1,
         "1 unit, 0 passed, 1 failed, T s per unit",
         "Waiting for SERVO to restart"},
        {"--count 1 on four adapters",
         {queueOfThree, queueOfThree, queueOfThree, queueOfThree},
         {"--count", "1"},
         0,
         {},
         1,
         "1 unit, 1 passed, 0 failed, T s per unit (all 1 asked for)",
         {}},
        {"--count 5 on four adapters",
         {queueOfThree, queueOfThree, queueOfThree, queueOfThree},
         {"--count", "5"},
         0,
         {},
         5,
         "5 units, 5 passed, 0 failed, T s per unit (all 5 asked for)",
         {}},
    };
    QFile ini(dir.filePath(QStringLiteral("servoprog.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Sets the restart wait to 300 ms, which the Ctrl+C case's reason shows as "0.3 s".
    ini.write("[production]\nrestartTimeoutMs=300\n");
    ini.close();
    // `file` numbers scenario files across all cases. Each case's CSV is named after its last
    // scenario number, so no two cases share a record file.
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = {"batch", profile(), "-q"};
        for (const QByteArray& text : c.scenarios) {
            const QString path = dir.filePath(QStringLiteral("s%1.json").arg(++file));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            args << "--simulate" << path;
        }
        const QString csv = dir.filePath(QStringLiteral("r%1.csv").arg(file));
        args << "--csv" << csv << c.args;
        // `-q` is dropped when a signal is to be raised, because the hook watches standard error
        // for the waiting message.
        if (!c.signalAfter.isEmpty())
            args.removeAll(QStringLiteral("-q"));
        CliInput in;
        in.settingsPath = ini.fileName();
        const QString signalAfter = c.signalAfter;
        if (!signalAfter.isEmpty())
            in.signal = [signalAfter](const CliRun& r) {
                return r.err.contains(signalAfter) ? 2 : 0;
            };
        const CliRun r = runCli(args, in);
        EXPECT_EQ(r.rc, c.rc) << r.err.join('\n').toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
        ASSERT_FALSE(lines.isEmpty());
        // Drops the header. `section(',', 1)` then cuts off the time, the first field, so the
        // lines can be compared exactly.
        lines.removeFirst();
        for (QString& line : lines)
            line = line.section(QLatin1Char(','), 1);
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(lines, c.lines);
        } else {
            EXPECT_EQ(lines.size(), c.units);
            QStringList servos;
            for (const QString& line : lines)
                servos << line.section(QLatin1Char(','), 0, 2);
            servos.removeDuplicates();
            EXPECT_EQ(servos.size(), c.units) << "each servo once";
        }
        EXPECT_EQ(r.out.size(), c.units);
        ASSERT_FALSE(r.err.isEmpty());
        // The summary is split at " T ". The regex demands the text before it, one number with one
        // decimal, then the rest, for example "2 units, 2 passed, 0 failed, 1.4 s per unit".
        const QStringList around = c.summary.split(QStringLiteral(" T "));
        ASSERT_EQ(around.size(), 2);
        const QRegularExpression summary(QLatin1Char('^') + QRegularExpression::escape(around[0]) +
                                         QStringLiteral(" [0-9]+\\.[0-9] ") +
                                         QRegularExpression::escape(around[1]) + QLatin1Char('$'));
        EXPECT_TRUE(summary.match(r.err.last()).hasMatch()) << r.err.last().toStdString();
    }
}

TEST_F(ServoctlBatch, AllPassedIsStatus0AndTextLines) {
    // A single bare `--simulate` adapter is named plain "simulator", without a number.
    const CliRun r = run({"batch", "--simulate", "--count", "1", profile()});
    EXPECT_EQ(r.rc, 0) << r.err.join('\n').toStdString();
    ASSERT_EQ(r.out.size(), 1);
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("PASS  simulator  SERVO")))
        << r.out[0].toStdString();
    EXPECT_TRUE(r.err.last().startsWith(QStringLiteral("1 unit, 1 passed, 0 failed, ")))
        << r.err.join('\n').toStdString();
}

TEST_F(ServoctlBatch, BadInputIsRefusedBeforeAnyServo) {
    // Checks that each case is refused before any unit is taken. A missing profile exits 1, and
    // `--count 0` exits 2. `--count` on `write` and `--simulate` given twice to `info` also exit
    // 2.
    EXPECT_EQ(run({"batch", dir.filePath(QStringLiteral("none.svo")), "--simulate"}).rc, 1);
    EXPECT_EQ(run({"batch", "--simulate", "--count", "0", profile()}).rc, 2);
    EXPECT_EQ(run({"write", "--count", "2", profile()}).rc, 2);
    EXPECT_EQ(run({"info", "--simulate", "--simulate"}).rc, 2);
    QFile bad(dir.filePath(QStringLiteral("bad.sfw")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a firmware file");
    bad.close();
    // A file that isn't firmware fails the batch with exit 1 before any unit line is printed.
    const CliRun r = run({"batch", "--simulate", "--firmware", bad.fileName(), profile()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty()) << "no unit was taken";
}

} // namespace
