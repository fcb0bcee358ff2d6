// A profile for one kind of servo never lands in the other kind: export labels the block with
// the kind of the servo it came from (a block read from a kind-4 servo used to be labelled
// kind 3), and write refuses a JSON profile whose kind differs from the servo's.
#include "clirun.h"
#include "commands.h"
#include "paramcodec.h"
#include "scenario.h"
#include "simcontroller.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

class Kinds : public CliTest {
protected:
    QString file(const char* name, const QByteArray& bytes) { return writeFile(name, bytes); }
    static Scenario servoOfKind(int kind) {
        Scenario s;
        s.kind = std::uint8_t(kind);
        return s;
    }
    static int kindOf(const QByteArray& profile) {
        return QJsonDocument::fromJson(profile).object().value(QStringLiteral("kind")).toInt();
    }
};

TEST_F(Kinds, ExportTakesTheKindFromTheServoOrTheScenario) {
    SimController kind4(servoOfKind(4));
    const CliRun fromServo = run({"export", "servo"}, &kind4);
    ASSERT_EQ(fromServo.rc, ExitOk) << fromServo.err.join('\n').toStdString();
    EXPECT_EQ(kindOf(fromServo.written), 4);

    const QString block =
        file("k4.svo",
             QByteArray(reinterpret_cast<const char*>(kind4.adapter().servoMemory().data()), 95));
    const QString scenario = file("k4.json", R"({"servo": {"kind": 4}})");
    const CliRun fromScenario = run({"--simulate", scenario, "export", block});
    ASSERT_EQ(fromScenario.rc, ExitOk) << fromScenario.err.join('\n').toStdString();
    EXPECT_EQ(kindOf(fromScenario.written), 4);
    // Nothing tells the kind of a bare file: --kind, default 3.
    EXPECT_EQ(kindOf(run({"export", block}).written), 3);
    EXPECT_EQ(kindOf(run({"export", "--kind", "4", block}).written), 4);

    // A --kind that contradicts what is known is refused, not obeyed.
    SimController again(servoOfKind(4));
    const CliRun contradicted = run({"export", "--kind", "3", "servo"}, &again);
    EXPECT_EQ(contradicted.rc, ExitFailed);
    EXPECT_TRUE(contradicted.err.join('\n').contains(QStringLiteral("but the servo is kind 4")));
    EXPECT_TRUE(contradicted.written.isEmpty());
    EXPECT_EQ(run({"--simulate", scenario, "export", "--kind", "3", block}).rc, ExitFailed);
}

TEST_F(Kinds, WriteRefusesAProfileForTheOtherKind) {
    const struct {
        int profileKind;
        int servoKind;
        int rc;
    } cases[] = {{3, 4, ExitFailed}, {4, 3, ExitFailed}, {4, 4, ExitOk}, {3, 3, ExitOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.profileKind << " into " << c.servoKind);
        const QString profile =
            file("p.json", QStringLiteral(R"({"kind": %1, "settings": {"pwmPercent": 80}})")
                               .arg(c.profileKind)
                               .toUtf8());
        SimController sim(servoOfKind(c.servoKind));
        const auto before = sim.adapter().servoMemory();
        const CliRun r = run({"write", profile}, &sim);
        EXPECT_EQ(r.rc, c.rc) << r.err.join('\n').toStdString();
        int writes = 0;
        for (const auto& entry : sim.wireLog())
            writes += entry.toAdapter && entry.report[1] == CmdWriteBlock ? 1 : 0;
        if (c.rc == ExitOk) {
            EXPECT_EQ(sim.adapter().servoMemory()[ParamOffset::Set1Pwm], 204) << "80 %";
        } else {
            EXPECT_EQ(writes, 0);
            EXPECT_EQ(sim.adapter().servoMemory(), before);
            EXPECT_TRUE(r.err.join('\n').contains(
                QStringLiteral("is a profile for a kind-%1 servo, but the servo in the adapter "
                               "is kind %2")
                    .arg(c.profileKind)
                    .arg(c.servoKind)))
                << r.err.join('\n').toStdString();
        }
    }
}

} // namespace
