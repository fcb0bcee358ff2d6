// Production runs: the record each unit leaves, one lane driving its session servo by servo
// (passes, wrong kinds, failed verifies, a paused adapter), and lanes on several adapters at
// once, each on its own thread and its own wire.
#include "aescipher.h"
#include "backupstore.h"
#include "commands.h"
#include "firmwaresave.h"
#include "manualcontroller.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "production.h"
#include "productionrun.h"
#include "sessionaccess.h"
#include "simcontroller.h"
#include "testfirmware.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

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
    std::string error;
    auto j = ProductionJob::fromProfile(writeProfile(dir, "p.svo", angle).toStdString(), &error);
    EXPECT_TRUE(j) << error;
    return j.value_or(ProductionJob());
}

Scenario parseScenario(const char* json) {
    std::string error;
    const std::optional<Scenario> scenario = Scenario::parse(json, "case", std::string(), &error);
    EXPECT_TRUE(scenario) << error;
    return scenario.value_or(Scenario());
}

/// A unit as the record has it, but for its time: "NAME|MADE|BEFORE|AFTER|pass" or
/// "...|fail: REASON".
std::string unitText(const UnitRecord& r) {
    return trimmedText(r.servoName) + '|' + r.made + '|' + r.firmwareBefore + '|' +
           r.firmwareAfter + '|' + (r.passed ? "pass" : "fail: " + r.reason);
}

// ------------------------------------------------------------------------------ records

TEST(ProductionRecord, ANewFileGetsOneHeaderAndWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    UnitRecord r;
    r.time = std::chrono::system_clock::now();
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
    EXPECT_EQ(lines[0], QString::fromStdString(UnitRecord::csvHeader()));
    EXPECT_EQ(lines[1], QString::fromStdString(r.csvLine()));
    EXPECT_EQ(lines[2], QString::fromStdString(r.csvLine()));
    EXPECT_TRUE(lines[3].isEmpty());

    ProductionRecord folder;
    QString error;
    EXPECT_FALSE(folder.open(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ------------------------------------------------------------------------------ one lane

/// A session on the test's thread with a fast poll, and a lane on it.
struct LaneRig {
    /// arrange runs before the session and the lane start.
    explicit LaneRig(const Scenario& scenario, ProductionJob job,
                     const std::function<void(LaneRig&)>& arrange = {},
                     const ToolSettings& settings = ToolSettings())
        : sim(scenario) {
        ServoSession::Options options;
        options.pollInterval = std::chrono::milliseconds(5);
        options.goOnWithoutBackup = false;
        session = std::make_unique<ServoSession>(&sim, settings, options);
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
    EXPECT_TRUE(u.passed) << u.reason;
    EXPECT_EQ(u.adapter, "A1");
    EXPECT_EQ(trimmedText(u.servoName), "GOLD");
    EXPECT_EQ(u.made, "2021/6/1");
    EXPECT_EQ(u.firmwareBefore, "V010F03");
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
        UnitOutcome outcome;
    };
    const Case cases[] = {
        {"wrongKind", [](Scenario& s) { s.kind = 4; }, "a kind-4 servo; the profile is for kind 3",
         UnitOutcome::WrongKind},
        {"dropsWrites", [](Scenario& s) { s.stores = false; }, "Verify failed: 2 of 95 bytes",
         UnitOutcome::VerifyFailed},
        {"writeFails",
         [](Scenario& s) {
             s.faults = {{CmdWriteBlock, 1, FaultEffect::NoReply}};
         },
         "Error 06:Can't write parameter!", UnitOutcome::WriteFailed},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        c.tweak(scenario);
        LaneRig rig(scenario, job(dir));
        ASSERT_TRUE(rig.waitForUnits(1)) << c.name;
        EXPECT_FALSE(rig.units[0].passed) << c.name;
        EXPECT_EQ(rig.units[0].reason.rfind(c.reason, 0), 0u)
            << c.name << ": " << rig.units[0].reason;
        EXPECT_EQ(rig.units[0].outcome, c.outcome) << c.name;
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
        EXPECT_EQ(rig.units[0].reason, c.reason) << c.name;
        EXPECT_EQ(rig.units[0].outcome, UnitOutcome::ServoTakenOut) << c.name;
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
        std::string error;
        const std::optional<Scenario> scenario =
            Scenario::parse(c.scenario, "case", std::string(), &error);
        ASSERT_TRUE(scenario) << c.name << ": " << error;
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
    std::string error;
    const std::optional<Scenario> pending =
        Scenario::parse(R"({"events": [{"after_ms": 600000, "do": "remove-servo"}]})", "pending",
                        std::string(), &error);
    ASSERT_TRUE(pending) << error;
    LaneRig rig(*pending, job(dir), [](LaneRig& r) { r.lane->setEndWhenScenarioPlayedOut(true); });
    ASSERT_TRUE(rig.waitForUnits(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.lane->step() == ProductionLane::Step::WaitingForRemoval; }, 2000));
    EXPECT_TRUE(SessionTestAccess::pollTimer(*rig.session).isActive()) << "it waits on the poll";
}

// Fault: an adapter pulled and plugged in again with its finished servo still in made that
// servo a second unit. The lane pauses while the adapter is out; back, it waits for that
// servo to be taken out, and takes at once a servo that was swapped in meanwhile.
TEST(ProductionLane, AnAdapterRemovedPausesTheLaneAndItsReturnTakesNoServoTwice) {
    QTemporaryDir dir;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "another servo put in meanwhile" : "the finished servo left in");
        Scenario scenario;
        scenario.block = Scenario::defaultBlock("GOLD", 2021, 6, 1);
        LaneRig rig(scenario, job(dir));
        ASSERT_TRUE(rig.waitForUnits(1));
        rig.sim.unplugAdapter();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rig.lane->step() == ProductionLane::Step::Paused; }, 2000));
        if (swapped)
            rig.sim.adapter().setServoMemory(Scenario::defaultBlock("SILVER", 2021, 6, 2));
        const std::uint64_t polls = rig.session->pollsSent();
        rig.sim.plugAdapter();
        if (swapped) {
            ASSERT_TRUE(rig.waitForUnits(2)) << "the lane goes on after the adapter's return";
            EXPECT_EQ(unitText(rig.units[1]), "SILVER|2021/6/2|V010F03|V010F03|pass");
            continue;
        }
        // Many polls later the servo is still the one already done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.session->pollsSent() > polls + 20; }, 5000));
        EXPECT_EQ(rig.units.size(), 1u);
        EXPECT_EQ(rig.lane->step(), ProductionLane::Step::WaitingForRemoval);
        rig.sim.removeServo();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rig.lane->step() == ProductionLane::Step::WaitingForServo; }, 2000));
        rig.sim.insertServo();
        ASSERT_TRUE(rig.waitForUnits(2)) << "taken out and put back: the next unit";
    }
}

// Every servo is one unit, recorded once under what that unit read from it, whatever happens
// around it: a glitch in one presence answer, the adapter pulled and plugged in with a finished
// servo in it, a servo pulled during its identity read, a servo swapped for another right
// after its update, pulled and never back, the adapter pulled after the update, and the run
// stopped meanwhile. Each row is played out on the simulator to its end, and the whole list of
// units is the assertion.
TEST(ProductionLane, EachServoIsOneUnitUnderItsOwnIdentity) {
    QTemporaryDir dir;
    const QString firmware = servoprog::testing::writeServoFirmware(dir);
    struct Case {
        const char* name;
        const char* scenario;
        bool withFirmware;
        std::vector<std::string> units;
        /// Acts on the lane's steps (pulls the adapter, stops the run); may be empty.
        std::function<void(LaneRig&, ProductionLane::Step)> onStep;
        /// Whether the lane is expected to end by a stop rather than by its scenario.
        bool stops = false;
    };
    const Case cases[] = {
        // The 3rd poll comes back with status 2 while A waits to be taken out: the session
        // says "Servo remove!" and reads A's identity again at the next poll. A is one unit.
        {"glitch in presence",
         R"({"servos": [{"name": "A", "made": [2022, 1, 1], "remove_after_reports": 26},
                        {"name": "B", "made": [2022, 1, 2]}],
             "faults": [{"command": 138, "nth": 3, "effect": "status-2"}]})",
         false,
         {"A|2022/1/1|V010F03|V010F03|pass", "B|2022/1/2|V010F03|V010F03|pass"},
         {}},
        // Pulled and plugged in again at once, with A done and still in.
        {"adapter unplugged with a finished servo in",
         R"({"servos": [{"name": "A", "made": [2022, 1, 1], "remove_after_reports": 40},
                        {"name": "B", "made": [2022, 1, 2]}],
             "events": [{"after_reports": 14, "do": "remove-adapter"},
                        {"after_reports": 14, "do": "insert-adapter"}]})",
         false,
         {"A|2022/1/1|V010F03|V010F03|pass", "B|2022/1/2|V010F03|V010F03|pass"},
         {}},
        // B answers the poll and the first half of its block, then is gone: its unit has no
        // name or date, never A's.
        {"pulled during the identity read",
         R"({"servos": [{"name": "A", "made": [2022, 1, 1]},
                        {"name": "B", "made": [2022, 1, 2], "remove_after_reports": 2}]})",
         false,
         {"A|2022/1/1|V010F03|V010F03|pass",
          "||V010F03|V010F03|fail: servo taken out during the identity read"},
         {}},
        // A comes out right after the boot loader's leave, B goes in: A failed, B is a unit of
        // its own with its own update.
        {"swap after update",
         R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                        {"name": "SERVO", "made": [2023, 1, 2]}]})",
         true,
         {"SERVO|2023/1/1|V010F03||fail: servo taken out after the update, before the profile",
          "SERVO|2023/1/2|V010F03|V010F03|pass"},
         {}},
        // Nothing comes back, and the scenario says so: the unit ends at once.
        {"pulled after update, played out",
         R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131}]})",
         true,
         {"SERVO|2023/1/1|V010F03||fail: servo taken out after the update, before the profile"},
         {}},
        // Nothing comes back for ten minutes, and the run is stopped meanwhile: the unit under
        // way ends at the bound and is recorded, then the lane stops.
        {"pulled after update, stopped, bound",
         R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                        {"name": "LATE", "insert_ms": 600000}]})",
         true,
         {"SERVO|2023/1/1|V010F03||fail: the servo did not come back within 0.3 s after the "
          "update"},
         [](LaneRig& rig, ProductionLane::Step step) {
             if (step == ProductionLane::Step::WaitingForRestart)
                 QTimer::singleShot(0, rig.lane.get(), &ProductionLane::stop);
         },
         true},
        {"adapter pulled after update",
         R"({"servo": {"name": "SERVO", "made": [2023, 1, 1]}})",
         true,
         {"SERVO|2023/1/1|V010F03||fail: adapter taken out after the update, before the "
          "profile"},
         [](LaneRig& rig, ProductionLane::Step step) {
             if (step == ProductionLane::Step::WaitingForRestart)
                 rig.sim.unplugAdapter();
         },
         false},
    };
    ToolSettings settings;
    settings.productionRestartTimeout = std::chrono::milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductionJob j = job(dir);
        if (c.withFirmware)
            j.firmwarePath = firmware.toStdString();
        LaneRig rig(
            parseScenario(c.scenario), j,
            [&c](LaneRig& r) {
                r.lane->setEndWhenScenarioPlayedOut(true);
                if (c.onStep)
                    QObject::connect(r.lane.get(), &ProductionLane::stepChanged,
                                     [&r, &c](ProductionLane::Step step) { c.onStep(r, step); });
            },
            settings);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.lane->step() == ProductionLane::Step::Stopped; }, 10000));
        std::vector<std::string> units;
        for (const UnitRecord& r : rig.units)
            units.push_back(unitText(r));
        EXPECT_EQ(units, c.units);
        EXPECT_EQ(rig.stoppedText.startsWith(QLatin1String("Stopped: no further servo")), !c.stops)
            << rig.stoppedText.toStdString();
    }
}

// The servo swapped in after an update gets its own update and the profile; the one taken out
// keeps its old settings: the profile went to no servo under another's unit.
TEST(ProductionLane, TheProfileGoesOnlyOntoTheServoThatWasUpdated) {
    QTemporaryDir dir;
    ProductionJob j = job(dir, 77);
    j.firmwarePath = servoprog::testing::writeServoFirmware(dir).toStdString();
    LaneRig rig(parseScenario(R"({"servos": [
                    {"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                    {"name": "SERVO", "made": [2023, 1, 2]}]})"),
                j, [](LaneRig& r) { r.lane->setEndWhenScenarioPlayedOut(true); });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.lane->step() == ProductionLane::Step::Stopped; }, 10000));
    ASSERT_EQ(rig.sim.queue().size(), 2u);
    EXPECT_NE(rig.sim.queue()[0].memory[ParamOffset::Angle], 77) << "A kept its settings";
    EXPECT_EQ(rig.sim.queue()[1].memory[ParamOffset::Angle], 77) << "B got the profile";
}

// The one wait inside a unit, for the servo to restart after its update, is bounded, and what
// comes back is checked: a servo of another name in the adapter then got no firmware, and it
// gets no profile under the first one's name; it is a unit of its own, with its own update.
TEST(ProductionLane, TheWaitForARestartIsBoundedAndChecksWhoCameBack) {
    QTemporaryDir dir;
    const QString firmware = servoprog::testing::writeServoFirmware(dir);
    struct Case {
        const char* name;
        const char* scenario;
        std::vector<std::string> units;
        std::vector<UnitOutcome> outcomes;
    };
    const Case cases[] = {
        {"another servo came back",
         R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                        {"name": "OTHER", "made": [2023, 1, 1]}]})",
         {"SERVO|2023/1/1|V010F03||fail: servo taken out after the update, before the profile",
          // Its own unit finds the firmware is for another model than it is.
          "OTHER|2023/1/1|V010F03|V010F03|fail: firmware update failed: Error 1031:Firmware is "
          "incorrect."},
         {UnitOutcome::AnotherServoAfterUpdate, UnitOutcome::UpdateFailed}},
        // The next servo comes only in ten minutes: the unit ends at the bound, not then.
        {"nothing came back",
         R"({"servos": [{"name": "SERVO", "made": [2023, 1, 1], "remove_after_command": 131},
                        {"name": "LATE", "insert_ms": 600000}]})",
         {"SERVO|2023/1/1|V010F03||fail: the servo did not come back within 0.3 s after the "
          "update"},
         {UnitOutcome::RestartOverdue}},
    };
    ToolSettings settings;
    settings.productionRestartTimeout = std::chrono::milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductionJob j = job(dir, 77);
        j.firmwarePath = firmware.toStdString();
        LaneRig rig(parseScenario(c.scenario), j, {}, settings);
        ASSERT_TRUE(rig.waitForUnits(c.units.size()));
        std::vector<std::string> units;
        std::vector<UnitOutcome> outcomes;
        for (const UnitRecord& r : rig.units) {
            units.push_back(unitText(r));
            outcomes.push_back(r.outcome);
        }
        EXPECT_EQ(units, c.units);
        EXPECT_EQ(outcomes, c.outcomes);
        // No servo got the profile: the first was gone before it, the other failed its own
        // update.
        for (const auto& servo : rig.sim.queue())
            EXPECT_NE(servo.memory[ParamOffset::Angle], 77);
    }
}

TEST(ProductionAdapters, ScenariosAndPluggedAdaptersBecomeLanes) {
    DeviceOptions devices;
    devices.settingsPath = QStringLiteral("/etc/s.ini");
    devices.tracePath = QStringLiteral("/tmp/wire");
    servoprog::testing::ManualController unused;
    devices.controller = &unused;

    auto one = simulatedRunAdapters(devices, {QString()});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, QStringLiteral("simulator"));
    EXPECT_TRUE(one[0].devices.simulate);
    EXPECT_TRUE(one[0].devices.scenarioPath.isEmpty()) << "the built-in scenario";
    EXPECT_EQ(one[0].devices.tracePath, QStringLiteral("/tmp/wire.1"))
        << "the window's own trace stays the window's";
    EXPECT_EQ(one[0].devices.controller, nullptr) << "a lane never shares the window's devices";

    auto three = simulatedRunAdapters(devices, {"a.json", "b.json", "c.json"});
    ASSERT_EQ(three.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i].name, QStringLiteral("simulator:%1").arg(i + 1));
        EXPECT_EQ(three[i].devices.scenarioPath, QStringList({"a.json", "b.json", "c.json"})[i]);
        EXPECT_EQ(three[i].devices.settingsPath, devices.settingsPath);
    }

    devices.tracePath.clear();
    auto plugged =
        pluggedRunAdapters(devices, {{"/dev/hidraw2", "A17"}, {"/dev/hidraw5", QString()}});
    ASSERT_EQ(plugged.size(), 2u);
    EXPECT_EQ(plugged[0].name, QStringLiteral("A17"));
    EXPECT_EQ(plugged[0].path, QStringLiteral("/dev/hidraw2"));
    EXPECT_EQ(plugged[1].name, QStringLiteral("/dev/hidraw5")) << "no serial number: the path";
    EXPECT_FALSE(plugged[1].devices.simulate);
    EXPECT_TRUE(plugged[1].devices.tracePath.isEmpty());
    EXPECT_EQ(plugged[1].devices.controller, nullptr);
    EXPECT_TRUE(pluggedRunAdapters(devices, {}).empty());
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
    HidDevice* other = sim.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_EQ(other, nullptr) << "in use";

    session.setSuspended(true);
    EXPECT_FALSE(session.adapterReady());
    other = sim.checkOutById(AdapterVendorId, AdapterProductId);
    EXPECT_NE(other, nullptr) << "free for a run";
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
        EXPECT_TRUE(record.passed) << record.reason;
        EXPECT_EQ(trimmedText(record.servoName), record.adapter) << "each lane its own servo";
        EXPECT_EQ(record.adapter, adapters[static_cast<std::size_t>(lane)].name.toStdString());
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

// Fault: --count 1 on four adapters programmed four servos, 5 programmed eight. The count is
// of units started on all adapters together; a lane takes a servo only while one is left.
TEST(ProductionRun, TheCountIsOfUnitsStartedOnAllAdaptersTogether) {
    QTemporaryDir dir;
    struct Case {
        int adapters;
        int count;
    };
    for (const Case c : {Case{4, 1}, Case{4, 5}, Case{2, 6}}) {
        SCOPED_TRACE(
            QStringLiteral("%1 adapters, count %2").arg(c.adapters).arg(c.count).toStdString());
        std::vector<ProductionRun::Adapter> adapters;
        for (int a = 0; a < c.adapters; ++a) {
            Scenario s;
            s.devicePath = "simulator:" + std::to_string(a + 1);
            s.serial = "SIM" + std::to_string(a + 1);
            std::vector<Scenario::QueuedServo> queue(3);
            for (int i = 0; i < 3; ++i) {
                queue[static_cast<std::size_t>(i)].block = Scenario::defaultBlock(
                    "L" + std::to_string(a) + "S" + std::to_string(i), 2022, 1, 1 + i);
                queue[static_cast<std::size_t>(i)].factory =
                    queue[static_cast<std::size_t>(i)].block;
            }
            s.servos = queue;
            ProductionRun::Adapter adapter;
            adapter.devices.simulate = true;
            adapter.devices.scenario = s;
            adapter.name = QString::fromStdString(s.devicePath);
            adapters.push_back(adapter);
        }
        ProductionRun run(job(dir), adapters);
        run.setCount(c.count);
        run.setEndWhenScenarioPlayedOut(true);
        QSignalSpy finished(&run, &ProductionRun::finished);
        std::vector<std::string> servos;
        QObject::connect(&run, &ProductionRun::unitFinished,
                         [&servos](int, const UnitRecord& r) { servos.push_back(r.servoName); });
        QString error;
        ASSERT_TRUE(run.start(&error)) << error.toStdString();
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(static_cast<int>(servos.size()), c.count);
        std::sort(servos.begin(), servos.end());
        EXPECT_EQ(std::unique(servos.begin(), servos.end()), servos.end()) << "each servo once";
        EXPECT_EQ(run.summary().units, c.count);
        EXPECT_EQ(run.summary().count, c.count);
        EXPECT_TRUE(QString::fromStdString(run.summary().text())
                        .endsWith(QStringLiteral("(all %1 asked for)").arg(c.count)))
            << run.summary().text();
        EXPECT_EQ(run.summary().json().at("count").get<int>(), c.count);
    }
}

} // namespace
