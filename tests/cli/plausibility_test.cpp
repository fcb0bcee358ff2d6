// Settings outside what the editor can set: found by name, refused by write and batch before
// anything reaches a servo, sent only with --force. A block of 95 zero bytes (angle 0, PWM 0 %,
// made 2000/0/0) used to be written without a word.
#include "clirun.h"
#include "commands.h"
#include "paramcodec.h"
#include "plausibility.h"
#include "scenario.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Collects the names in the order implausibleSettings reports them, so comparing with a
// QStringList checks both which settings were found and their order.
QStringList settingsNamed(const std::vector<Implausible>& found) {
    QStringList names;
    for (const Implausible& i : found)
        names << QString::fromStdString(i.setting);
    return names;
}

// Every case starts from this default block (name SERVO, made 2021/5/3); the unchanged factory
// cases expect no finding, so only a case's own change can make a setting implausible.
ServoParams plausibleBlock() {
    return Scenario::defaultBlock("SERVO", 2021, 5, 3);
}

// One row of the table: the kind the block is checked as, the change made to a fresh plausible
// block, and the setting names expected, in order.
struct BlockCase {
    const char* name;
    int kind;
    std::function<void(ServoParams&)> change;
    QStringList implausible;
};

TEST(Plausibility, FindsExactlyTheSettingsTheEditorCouldNotSet) {
    const BlockCase cases[] = {
        {"factoryBlock", KindMain, [](ServoParams&) {}, {}},
        {"factoryBlockKind4", KindSecond, [](ServoParams&) {}, {}},
        {"zeros",
         KindMain,
         [](ServoParams& b) { b.fill(0); },
         {"Servo Angle", "Servo Neutral", "Damping Factor", "PWM Power", "Manufacture"}},
        // A kind-4 servo reads only PWM power, ProPTL and inversion; any ProPTL is one its bar
        // can show.
        {"zerosKind4", KindSecond, [](ServoParams& b) { b.fill(0); }, {"PWM Power", "Manufacture"}},
        {"dampingAbove600",
         KindMain,
         [](ServoParams& b) { writeWord(b, ParamOffset::Set1Damping, 601); },
         {"Damping Factor"}},
        {"displayedSetIsTheOneChecked",
         KindMain,
         [](ServoParams& b) {
             // Selecting the second set makes set 2 the one checked: set 1's PWM of 0 goes
             // unreported, while set 2's byte 99 reads as about 38.8 % (99/255), under the 39.2 %
             // floor.
             b[ParamOffset::SetSelect] |= SetSelectSecondSet;
             b[ParamOffset::Set1Pwm] = 0; // set 1 is not shown, so not what WRITE sends
             b[ParamOffset::Set2Pwm] = 99;
         },
         {"PWM Power"}},
        {"overloadLevelsCountOnlyWhileOn",
         KindMain,
         [](ServoParams& b) {
             // With protection off the levels are not checked, so out-of-range values in them
             // still give an empty list.
             b[ParamOffset::ModeFlags] &= std::uint8_t(~ModeFlag::OverloadProtection);
             b[ParamOffset::Level1Pwm] = 10;
             b[ParamOffset::Level3Time] = 200;
         },
         {}},
        {"overloadLevelsOutOfRange",
         KindMain,
         [](ServoParams& b) {
             // Protection must be on for the level values below to be checked at all.
             b[ParamOffset::ModeFlags] |= ModeFlag::OverloadProtection;
             b[ParamOffset::Level1Pwm] = 72;   // 28.2 %, below what 29 % encodes to
             b[ParamOffset::Level3Time] = 103; // 10.5 s encodes to 102
         },
         {"Level 1 PWM", "Level 3 time"}},
        {"februaryThirtieth",
         KindMain,
         [](ServoParams& b) {
             // A month and day that are each in range but form no real date are still caught, as
             // Manufacture alone.
             b[ParamOffset::MadeMonth] = 2;
             b[ParamOffset::MadeDay] = 30;
         },
         {"Manufacture"}},
        {"kind2HasNoSettings", KindReadOnly, [](ServoParams& b) { b.fill(0); }, {}},
    };
    // Each case gets its own copy of the plausible block, so one case's change never carries into
    // the next.
    for (const BlockCase& c : cases) {
        ServoParams block = plausibleBlock();
        c.change(block);
        // c.name labels which row failed, since all rows share this one assertion.
        EXPECT_EQ(settingsNamed(implausibleSettings(c.kind, block)), c.implausible) << c.name;
    }
}

// The editor's own limits, encoded, are plausible: 29 % encodes to a byte that reads back as
// 28.6 %, which must not count as below 29.
TEST(Plausibility, EveryLimitTheEditorSetsPasses) {
    // Two passes: every setting at its editor minimum, then every setting at its editor maximum.
    for (const bool high : {false, true}) {
        MainParams p;
        p.angle = int(high ? EditorRange::Angle.high : EditorRange::Angle.low);
        p.neutral = int(high ? EditorRange::Neutral.high : EditorRange::Neutral.low);
        p.damping = int(high ? EditorRange::Damping.high : EditorRange::Damping.low);
        p.pwm = int(high ? EditorRange::PwmPosition.high : EditorRange::PwmPosition.low);
        // Protection on, so the level limits below are actually checked rather than skipped.
        p.overloadProtection = true;
        // Every overload level gets the same limit, so each level's bounds are tested at both
        // ends.
        for (OverloadLevel& level : p.overload) {
            level.pwmPercent =
                high ? EditorRange::OverloadPercent.high : EditorRange::OverloadPercent.low;
            level.timeSeconds =
                high ? EditorRange::OverloadSeconds.high : EditorRange::OverloadSeconds.low;
        }
        ServoParams block = plausibleBlock();
        // The encoding's rounding is what is under test: 29 % encodes to a byte reading back as
        // 28.6 %, which the check must still accept.
        encodeMainParams(p, block);
        // implausibleText is only built for the failure message, to show which settings were
        // flagged.
        EXPECT_TRUE(implausibleSettings(KindMain, block).empty())
            << implausibleText(implausibleSettings(KindMain, block));
    }
}

// The documented examples must run without --force.
TEST(Plausibility, EveryExampleScenarioServoIsPlausible) {
    // The example scenarios ship under docs/scenarios, reached from the test data directory.
    const QDir examples(QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/scenarios"));
    for (const QString& name : examples.entryList({QStringLiteral("*.json")})) {
        std::string error;
        // loadAll returns every adapter a file describes; a file that fails to load stops the test
        // with the loader's error.
        const auto adapters = Scenario::loadAll(examples.filePath(name).toStdString(), &error);
        ASSERT_TRUE(adapters) << error;
        for (const Scenario& s : *adapters) {
            // The servo in the adapter comes first, then any servos queued to be plugged in after
            // it.
            std::vector<std::pair<int, Scenario::Block>> servos{{s.kind, s.block}};
            for (const auto& q : s.servos.value_or(std::vector<Scenario::QueuedServo>()))
                servos.emplace_back(q.kind, q.block);
            for (const auto& [kind, block] : servos) {
                // Only kinds 3 and 4 have settings to judge here; any other kind is skipped.
                if (kind != 3 && kind != 4)
                    continue;
                // Kind 3 is checked as KindMain and kind 4 as KindSecond.
                const auto found = implausibleSettings(kind == 3 ? KindMain : KindSecond, block);
                EXPECT_TRUE(found.empty()) << name.toStdString() << ": " << implausibleText(found);
            }
        }
    }
}

class WritePlausibility : public CliTest {
protected:
    // A 95-byte block of zeros, the size of a servo block, which the table above finds implausible
    // in five settings.
    QString zeroFile() { return writeFile("zero.svo", QByteArray(95, '\0')); }
    // Counts write-block commands the adapter received; report[1] holds the command byte and
    // answers from the adapter are ignored.
    static int writes(const SimController& sim) {
        int n = 0;
        for (const auto& entry : sim.wireLog())
            n += entry.toAdapter && entry.report[1] == CmdWriteBlock ? 1 : 0;
        return n;
    }
};

TEST_F(WritePlausibility, WriteRefusesNamingTheSettingsAndForceSendsThem) {
    const QString zero = zeroFile();
    // A default simulated servo; its memory is snapshotted to prove the refusal changed nothing.
    SimController refused;
    const auto before = refused.adapter().servoMemory();
    const CliRun r = run({"write", zero}, &refused);
    EXPECT_EQ(r.rc, ExitFailed);
    const QString err = r.err.join('\n');
    // The message must name each bad value with its allowed range, say nothing was written, and
    // point to --force.
    for (const char* part :
         {"Servo Angle 0 (allowed: 1 to 255)", "PWM Power 0.0 % (allowed: 39.2 % to 100.0 %)",
          "Manufacture 2000/0/0", "nothing was written", "--force"})
        EXPECT_TRUE(err.contains(QLatin1String(part))) << part << "\n" << err.toStdString();
    // No write command reached the adapter, not merely no change in memory.
    EXPECT_EQ(writes(refused), 0);
    EXPECT_EQ(refused.adapter().servoMemory(), before);

    SimController forced;
    // The same file with --force goes through on a fresh simulator.
    const CliRun f = run({"write", "--force", zero}, &forced);
    EXPECT_EQ(f.rc, ExitOk) << f.err.join('\n').toStdString();
    // The last output line is WRITE's own success line.
    EXPECT_EQ(f.out.last(), QStringLiteral("Success write parameter!"));
    // Standard error still notes that the write went ahead only because of --force.
    EXPECT_TRUE(f.err.join('\n').contains(QStringLiteral("(--force)")));
    // Sent as WRITE sends it: each value held to its control's range on the way.
    EXPECT_EQ(decodeMainParams(forced.adapter().servoMemory()).angle, 1);
}

TEST_F(WritePlausibility, BatchRefusesBeforeTheFirstServo) {
    const QString zero = zeroFile();
    // Batch checks the file once up front, so with a count of 1 the refusal comes before any servo
    // is programmed.
    const CliRun r = run({"batch", "--simulate", "--count", "1", zero});
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(r.err.join('\n').contains(QStringLiteral("no servo was touched")))
        << r.err.join('\n').toStdString();
    // No unit's result line was printed, so no servo was processed.
    EXPECT_TRUE(r.out.isEmpty()) << "no unit ran";

    // With --force the one simulated unit runs and reports a single PASS.
    const CliRun forced = run({"batch", "--simulate", "--count", "1", "--force", zero});
    EXPECT_EQ(forced.rc, ExitOk) << forced.err.join('\n').toStdString();
    EXPECT_EQ(forced.out.filter(QStringLiteral("PASS")).size(), 1);
}

} // namespace
