// servoctl diff: the settings that differ in the editor's words, then the bytes no setting
// explains; exit 0 when equal, 1 when different, 2 on trouble, as diff does.
#include "clirun.h"
#include "simcontroller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Builds a path into the build-time test data folder's cli subfolder, where the shared .svo and
// scenario files live.
QString data(const char* name) {
    return QStringLiteral(SERVOPROG_TEST_DATA "/cli/") + QLatin1String(name);
}

class ServoctlDiff : public CliTest {
protected:
    // Writes into the fixture's own temporary folder, so a file made by one test is never seen by
    // another.
    QString write(const char* name, const QByteArray& bytes) { return writeFile(name, bytes); }
};

// Each row pairs a diff invocation with the status it must end in: a missing file and a file that
// isn't a whole block both count as trouble (ExitUsage), not as a difference.
TEST_F(ServoctlDiff, ExitStatusSaysEqualDifferentOrTrouble) {
    const struct {
        const char* name;
        QStringList args;
        int rc;
    } cases[] = {
        {"same", {"diff", data("servo.svo"), data("servo.svo")}, ExitOk},
        {"different", {"diff", data("servo.svo"), data("written.svo")}, ExitFailed},
        {"missing", {"diff", data("servo.svo"), data("absent.svo")}, ExitUsage},
        {"notABlock", {"diff", data("servo.svo"), data("short.svo")}, ExitUsage},
    };
    // The row's name is streamed after the check so a failure says which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.args).rc, c.rc) << c.name;
}

TEST_F(ServoctlDiff, AnEditedProfileShowsAsOneSetting) {
    // Without -o, export hands the profile to writeOutput, so it arrives in CliRun::written as
    // bytes rather than in the out lines.
    const CliRun exported = run({"export", data("servo.svo")});
    ASSERT_EQ(exported.rc, ExitOk);
    // The profile is the data on standard output.
    QJsonObject profile = QJsonDocument::fromJson(exported.written).object();
    QJsonObject settings = profile.value(QStringLiteral("settings")).toObject();
    const int angle = settings.value(QStringLiteral("angle")).toInt();
    // The new angle is 151 when the block holds 150 and 150 otherwise, so it always differs and
    // the diff must report exactly that one setting.
    settings.insert(QStringLiteral("angle"), angle == 150 ? 151 : 150);
    profile.insert(QStringLiteral("settings"), settings);
    const QString edited = write("edited.json", QJsonDocument(profile).toJson());

    const CliRun r = run({"diff", data("servo.svo"), edited});
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_EQ(
        r.out,
        QStringList{
            QStringLiteral("Servo Angle: %1 -> %2").arg(angle).arg(angle == 150 ? 151 : 150)});

    // With --json the same comparison is one document on one line; its bytes array stays empty
    // because the only change is explained by a setting.
    const CliRun json = run({"--json", "diff", data("servo.svo"), edited});
    ASSERT_EQ(json.out.size(), 1);
    const QJsonObject d = QJsonDocument::fromJson(json.out[0].toUtf8()).object();
    EXPECT_FALSE(d.value(QStringLiteral("equal")).toBool());
    EXPECT_EQ(d.value(QStringLiteral("exit")).toInt(), ExitFailed);
    EXPECT_EQ(d.value(QStringLiteral("settings")).toArray().size(), 1);
    EXPECT_TRUE(d.value(QStringLiteral("bytes")).toArray().isEmpty());
}

TEST_F(ServoctlDiff, BytesNoSettingExplainsAreListed) {
    QFile f(data("servo.svo"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray block = f.readAll();
    // XOR with a nonzero mask changes the byte whatever it held, so the two blocks are sure to
    // differ at offset 90 only.
    block[90] = static_cast<char>(block[90] ^ 0x5A); // a byte the servo keeps for itself
    const CliRun r = run({"diff", data("servo.svo"), write("b.svo", block)});
    EXPECT_EQ(r.rc, ExitFailed);
    // A byte that no setting covers gets a single "Byte N: " line, and no setting line appears.
    ASSERT_EQ(r.out.size(), 1) << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("Byte 90: "))) << r.out[0].toStdString();
}

TEST_F(ServoctlDiff, TheServoItselfIsOneSide) {
    SimController sim;
    // "servo" as a side makes diff read the block from the simulated adapter, so the adapter's
    // status lines show up in out along with the differing settings.
    const CliRun r = run({"diff", "servo", data("servo.svo")}, &sim);
    EXPECT_EQ(r.rc, ExitFailed) << r.err.join('\n').toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter plug-in!")));
    EXPECT_TRUE(r.out.join('\n').contains(QStringLiteral("Servo Name: SERVO")));
}

} // namespace
