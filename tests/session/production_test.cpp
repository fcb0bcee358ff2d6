// Production runs: the record each unit leaves, one lane driving its session servo by servo
// (passes, wrong kinds, failed verifies, a paused adapter), and lanes on several adapters at
// once, each on its own thread and its own wire.
#include "backupstore.h"
#include "commands.h"
#include "parameterfile.h"
#include "production.h"
#include "productionrun.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

QString writeProfile(const QTemporaryDir& dir, const char* name, std::uint8_t angle) {
    ServoParams block{};
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
    std::copy(def.begin(), def.end(), block.begin());
    block[ParamOffset::Angle] = angle;
    block[ParamOffset::AngleCopy] = angle;
    const QString path = dir.filePath(QLatin1String(name));
    ParameterFileWriter file(path);
    QString error;
    EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
    return path;
}

ProductionJob job(const QTemporaryDir& dir, std::uint8_t angle = 99) {
    QString error;
    auto j = ProductionJob::fromProfile(writeProfile(dir, "p.svo", angle), &error);
    EXPECT_TRUE(j) << error.toStdString();
    return j.value_or(ProductionJob());
}

// ------------------------------------------------------------------------------ records

TEST(ProductionRecord, CsvFieldsAreQuotedAndNeverFormulas) {
    UnitRecord r;
    r.time = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0), Qt::UTC);
    r.adapter = QStringLiteral("/dev/hidraw3");
    r.servoName = QStringLiteral("=CMD()  ");
    r.made = QStringLiteral("2021/5/3");
    r.firmwareBefore = QStringLiteral("V010F03");
    r.firmwareAfter = QStringLiteral("V010F04");
    r.kind = 3;
    r.passed = false;
    r.reason = QStringLiteral("Verify failed: 2 of 95 bytes differ, \"first\" at 4");
    EXPECT_EQ(r.csvLine(),
              QStringLiteral("2026-12-13T10:00:00Z,/dev/hidraw3,'=CMD(),2021/5/3,V010F03,V010F04,"
                             "3,fail,\"Verify failed: 2 of 95 bytes differ, \"\"first\"\" at "
                             "4\""));
    EXPECT_EQ(
        UnitRecord::csvHeader().count(QLatin1Char(',')),
        r.csvLine().count(QRegularExpression(QStringLiteral(",(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)"))));
}

TEST(ProductionRecord, ANewFileGetsOneHeaderAndWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    UnitRecord r;
    r.time = QDateTime::currentDateTimeUtc();
    r.passed = true;
    for (int round = 0; round < 2; ++round) {
        ProductionRecord record;
        QString error;
        ASSERT_TRUE(record.open(path, &error)) << error.toStdString();
        ASSERT_TRUE(record.append(r, &error));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << "header, two units, the final newline";
    EXPECT_EQ(lines[0], UnitRecord::csvHeader());
    EXPECT_EQ(lines[1], r.csvLine());
    EXPECT_EQ(lines[2], r.csvLine());
    EXPECT_TRUE(lines[3].isEmpty());

    ProductionRecord folder;
    QString error;
    EXPECT_FALSE(folder.open(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ProductionJob, ReadsParameterFilesAndProfilesWithTheirKind) {
    QTemporaryDir dir;
    QString error;
    const auto svo = ProductionJob::fromProfile(writeProfile(dir, "a.svo", 77), &error);
    ASSERT_TRUE(svo) << error.toStdString();
    EXPECT_EQ(svo->kind, KindMain);
    EXPECT_EQ(svo->profile[ParamOffset::Angle], 77);
    EXPECT_TRUE(svo->verify);

    QFile json(dir.filePath(QStringLiteral("b.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"kind": 4, "settings": {"pwmPercent": 50}})");
    json.close();
    const auto second = ProductionJob::fromProfile(json.fileName(), &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->kind, KindSecond);

    QFile shortFile(dir.filePath(QStringLiteral("c.svo")));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write("abc");
    shortFile.close();
    EXPECT_FALSE(ProductionJob::fromProfile(shortFile.fileName(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("3 bytes"))) << error.toStdString();
    EXPECT_FALSE(ProductionJob::fromProfile(dir.filePath(QStringLiteral("none.svo")), &error));
}

// ------------------------------------------------------------------------------ one lane

/// A session on the test's thread with a fast poll, and a lane on it.
struct LaneRig {
    /// arrange runs before the session and the lane start.
    explicit LaneRig(const Scenario& scenario, ProductionJob job,
                     const std::function<void(LaneRig&)>& arrange = {})
        : sim(scenario) {
        ServoSession::Options options;
        options.pollInterval = std::chrono::milliseconds(5);
        options.goOnWithoutBackup = false;
        session = std::make_unique<ServoSession>(&sim, ToolSettings(), options);
        session->exchange().setSleeper([](std::chrono::milliseconds) {});
        lane = std::make_unique<ProductionLane>(*session, std::move(job), QStringLiteral("A1"));
        QObject::connect(lane.get(), &ProductionLane::unitFinished,
                         [this](const UnitRecord& r) { units.push_back(r); });
        QObject::connect(lane.get(), &ProductionLane::stepChanged,
                         [this](ProductionLane::Step s, const QString& text) {
                             steps.push_back(s);
                             if (s == ProductionLane::Step::Stopped)
                                 stoppedText = text;
                         });
        if (arrange)
            arrange(*this);
        session->start();
        lane->start();
    }
    bool waitForUnits(std::size_t n) {
        return QTest::qWaitFor([&] { return units.size() >= n; }, 5000);
    }

    SimController sim;
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<ProductionLane> lane;
    std::vector<UnitRecord> units;
    std::vector<ProductionLane::Step> steps;
    QString stoppedText;
};

TEST(ProductionLane, WritesTheProfileVerifiesAndWaitsForRemoval) {
    QTemporaryDir dir;
    Scenario scenario;
    scenario.block = Scenario::defaultBlock("GOLD", 2021, 6, 1);
    LaneRig rig(scenario, job(dir, 99));
    ASSERT_TRUE(rig.waitForUnits(1));
    const UnitRecord& u = rig.units[0];
    EXPECT_TRUE(u.passed) << u.reason.toStdString();
    EXPECT_EQ(u.adapter, QStringLiteral("A1"));
    EXPECT_EQ(u.servoName.trimmed(), QStringLiteral("GOLD"));
    EXPECT_EQ(u.made, QStringLiteral("2021/6/1"));
    EXPECT_EQ(u.firmwareBefore, QStringLiteral("V010F03"));
    EXPECT_EQ(u.kind, 3);
    EXPECT_EQ(rig.sim.adapter().servoMemory()[ParamOffset::Angle], 99);
    // The overlay keeps the servo's own name.
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(rig.sim.adapter().servoMemory().data()) + 64, 4),
        QByteArray("GOLD"));
    EXPECT_EQ(rig.lane->step(), ProductionLane::Step::WaitingForRemoval);
    QTest::qWait(50);
    EXPECT_EQ(rig.units.size(), 1u) << "the same servo is not taken twice";

    rig.sim.removeServo();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rig.lane->step() == ProductionLane::Step::WaitingForServo; }, 2000));
    rig.sim.insertServo();
    ASSERT_TRUE(rig.waitForUnits(2)) << "the next servo is the next unit";
    EXPECT_TRUE(rig.units[1].passed);
}

TEST(ProductionLane, AFailedUnitSaysWhy) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(Scenario&)> tweak;
        const char* reason;
    };
    const Case cases[] = {
        {"wrongKind", [](Scenario& s) { s.kind = 4; }, "a kind-4 servo; the profile is for kind 3"},
        {"dropsWrites", [](Scenario& s) { s.stores = false; }, "Verify failed: 2 of 95 bytes"},
        {"writeFails",
         [](Scenario& s) {
             s.faults = {{CmdWriteBlock, 1, FaultEffect::NoReply}};
         },
         "Error 06:Can't write parameter!"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        c.tweak(scenario);
        LaneRig rig(scenario, job(dir));
        ASSERT_TRUE(rig.waitForUnits(1)) << c.name;
        EXPECT_FALSE(rig.units[0].passed) << c.name;
        EXPECT_TRUE(rig.units[0].reason.startsWith(QLatin1String(c.reason)))
            << c.name << ": " << rig.units[0].reason.toStdString();
    }
}

// A servo pulled out mid-way is no bad servo: the record says where it went, not that a write
// or a verify failed. The servo is pulled from inside the step itself, so the moment is exact.
TEST(ProductionLane, AServoPulledMidWayIsRecordedWithTheStep) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool verify;
        /// Pulls the servo at the step's moment.
        std::function<void(LaneRig&)> arm;
        const char* reason;
    };
    const Case cases[] = {
        // The backup is kept between WRITE's read and its block write.
        {"write", false,
         [](LaneRig& rig) {
             QObject::connect(rig.session.get(), &ServoSession::backupStored,
                              [&rig] { rig.sim.removeServo(); });
         },
         "servo taken out during WRITE"},
        // The write is acknowledged, then the read-back finds no servo.
        {"readBack", true,
         [](LaneRig& rig) {
             QObject::connect(rig.session.get(), &ServoSession::statusLine,
                              [&rig](const QString& line) {
                                  if (line == QLatin1String("Success write parameter!"))
                                      rig.sim.removeServo();
                              });
         },
         "servo taken out during the read-back"},
    };
    for (const Case& c : cases) {
        ProductionJob j = job(dir);
        j.verify = c.verify;
        LaneRig rig(Scenario(), j, [&c](LaneRig& r) { c.arm(r); });
        ASSERT_TRUE(rig.waitForUnits(1)) << c.name;
        EXPECT_FALSE(rig.units[0].passed) << c.name;
        EXPECT_EQ(rig.units[0].reason, QLatin1String(c.reason)) << c.name;
        // The lane saw the servo go and waits for the next one.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rig.lane->step() == ProductionLane::Step::WaitingForServo; }, 2000))
            << c.name;
        rig.sim.insertServo();
        ASSERT_TRUE(rig.waitForUnits(2)) << c.name;
    }
}

// servoctl batch on a simulated bench: a lane whose scenario has nothing more to bring ends,
// so the run does, instead of waiting for ever for a servo no one will take out.
TEST(ProductionLane, OnAPlayedOutScenarioTheLaneEndsAfterItsUnit) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* scenario;
        std::size_t units;
    };
    const Case cases[] = {
        {"lone servo", "{}", 1},
        {"queue", R"({"servos": [{"name": "A"}, {"name": "B"}]})", 2},
        {"empty adapter", R"({"servo": {"present": false}})", 0},
        {"no adapter", R"({"adapter": {"present": false}})", 0},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<Scenario> scenario =
            Scenario::parse(c.scenario, QStringLiteral("case"), QString(), &error);
        ASSERT_TRUE(scenario) << c.name << ": " << error.toStdString();
        LaneRig rig(*scenario, job(dir),
                    [](LaneRig& r) { r.lane->setEndWhenScenarioPlayedOut(true); });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.lane->step() == ProductionLane::Step::Stopped; }, 5000))
            << c.name;
        EXPECT_EQ(rig.units.size(), c.units) << c.name;
        EXPECT_EQ(rig.stoppedText,
                  QStringLiteral("Stopped: no further servo comes to this simulated adapter"))
            << c.name;
    }
    // What is still to come keeps it waiting: a removal due by an event.
    QString error;
    const std::optional<Scenario> pending =
        Scenario::parse(R"({"events": [{"after_ms": 600000, "do": "remove-servo"}]})",
                        QStringLiteral("pending"), QString(), &error);
    ASSERT_TRUE(pending) << error.toStdString();
    LaneRig rig(*pending, job(dir), [](LaneRig& r) { r.lane->setEndWhenScenarioPlayedOut(true); });
    ASSERT_TRUE(rig.waitForUnits(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.lane->step() == ProductionLane::Step::WaitingForRemoval; }, 2000));
    EXPECT_TRUE(rig.session->pollTimer().isActive()) << "it waits on the poll";
}

TEST(ProductionLane, AnAdapterRemovedPausesTheLaneAndItsReturnResumesIt) {
    QTemporaryDir dir;
    Scenario scenario;
    LaneRig rig(scenario, job(dir));
    ASSERT_TRUE(rig.waitForUnits(1));
    rig.sim.unplugAdapter();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rig.lane->step() == ProductionLane::Step::WaitingForAdapter; }, 2000));
    // A new servo in the re-plugged adapter.
    rig.sim.plugAdapter();
    ASSERT_TRUE(rig.waitForUnits(2)) << "the lane goes on after the adapter's return";
    EXPECT_TRUE(rig.units[1].passed);
}

TEST(ServoSession, ASuspendedSessionLetsGoOfItsAdapterAndTakesItBackOnResume) {
    Scenario scenario;
    SimController sim(scenario);
    ServoSession::Options options;
    options.presencePoll = false;
    ServoSession session(&sim, ToolSettings(), options);
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    session.start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(session.adapterReady());
    HidDevice* other = nullptr;
    EXPECT_FALSE(sim.checkOutById(other, AdapterVendorId, AdapterProductId)) << "in use";

    session.setSuspended(true);
    EXPECT_FALSE(session.adapterReady());
    EXPECT_TRUE(sim.checkOutById(other, AdapterVendorId, AdapterProductId)) << "free for a run";
    sim.release(other);

    session.setSuspended(false);
    EXPECT_TRUE(session.adapterReady());
}

// ---------------------------------------------------------------------- several adapters

TEST(ProductionRun, TwoAdaptersEachProgramTheirOwnServoOnTheirOwnWire) {
    QTemporaryDir dir;
    std::vector<ProductionRun::Adapter> adapters;
    for (const char* name : {"LEFT", "RIGHT"}) {
        QFile f(dir.filePath(QLatin1String(name) + QStringLiteral(".json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(R"({"servo": {"name": ")") + name + R"("}})");
        f.close();
        ProductionRun::Adapter a;
        a.devices.simulate = true;
        a.devices.scenarioPath = f.fileName();
        a.devices.tracePath = dir.filePath(QLatin1String(name) + QStringLiteral(".trace"));
        a.name = QLatin1String(name);
        adapters.push_back(a);
    }
    const std::size_t realBefore = BackupStore().list().size();
    const std::size_t simulatedBefore =
        BackupStore(BackupStore::simulatedDirectory()).list().size();
    ProductionRun run(job(dir), adapters);
    run.setCount(2);
    QString error;
    ASSERT_TRUE(run.setRecord(dir.filePath(QStringLiteral("run.csv")), &error));
    QSignalSpy finished(&run, &ProductionRun::finished);
    std::vector<std::pair<int, UnitRecord>> units;
    QObject::connect(&run, &ProductionRun::unitFinished,
                     [&units](int lane, const UnitRecord& r) { units.emplace_back(lane, r); });
    ASSERT_TRUE(run.start(&error)) << error.toStdString();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(units.size(), 2u);
    for (const auto& [lane, record] : units) {
        EXPECT_TRUE(record.passed) << record.reason.toStdString();
        EXPECT_EQ(record.servoName.trimmed(), record.adapter) << "each lane its own servo";
        EXPECT_EQ(record.adapter, adapters[static_cast<std::size_t>(lane)].name);
    }
    EXPECT_EQ(run.summary().units, 2);
    EXPECT_EQ(run.summary().passed, 2);
    // Simulated servos' backups stay out of the real servos' list.
    EXPECT_EQ(BackupStore(BackupStore::simulatedDirectory()).list().size(), simulatedBefore + 2);
    EXPECT_EQ(BackupStore().list().size(), realBefore);
    QFile csv(dir.filePath(QStringLiteral("run.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()).count(QLatin1Char('\n')), 3);
    // Every report in each trace belongs to that adapter's servo alone: the name written back
    // in a block is the lane's own.
    for (const char* name : {"LEFT", "RIGHT"}) {
        QFile trace(dir.filePath(QLatin1String(name) + QStringLiteral(".trace")));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QByteArray text = trace.readAll();
        EXPECT_FALSE(text.isEmpty());
        const QByteArray other = QByteArray(name) == "LEFT" ? "RIGHT" : "LEFT";
        EXPECT_FALSE(text.contains(other.toHex())) << name << " trace holds the other servo's name";
        EXPECT_TRUE(text.contains(QByteArray(name).toHex()))
            << name << " trace lacks its own servo's name";
    }
}

} // namespace
