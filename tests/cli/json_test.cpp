// servoctl --json: exactly one JSON document on standard output, with the documented fields,
// the status lines in its log, and the reason and exit status when a command fails.
#include "aescipher.h"
#include "clirun.h"
#include "firmwaresave.h"
#include "simcontroller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Same test data path helper as the diff tests, for the shared .svo, firmware and scenario files.
QString data(const char* name) {
    return QStringLiteral(SERVOPROG_TEST_DATA "/cli/") + QLatin1String(name);
}

// One --json run reduced to its status, its parsed document and its error lines.
struct JsonRun {
    int rc = -1;
    QJsonObject document;
    QStringList err;
};

class ServoctlJson : public ::testing::Test {
protected:
    // Puts --json in front of the given arguments, so every test here runs in JSON mode, then
    // requires standard output to be one line holding one JSON object.
    JsonRun run(const QStringList& args, HidController* controller = nullptr) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        const CliRun ran = runCli(QStringList{QStringLiteral("--json")} + args, in);
        const QStringList& out = ran.out;
        JsonRun r;
        r.rc = ran.rc;
        r.err = ran.err;
        // One document, nothing else on standard output.
        EXPECT_EQ(out.size(), 1) << out.join('\n').toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(out.value(0).toUtf8(), &error);
        // On a parse error the failing line is printed whole, so non-JSON output is visible in the
        // failure.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.value(0).toStdString();
        EXPECT_TRUE(doc.isObject());
        r.document = doc.object();
        return r;
    }

    QTemporaryDir dir;
};

// The document's log array holds the status lines a text run would have printed, in order.
QStringList logOf(const QJsonObject& document) {
    QStringList lines;
    for (const QJsonValue& v : document.value(QStringLiteral("log")).toArray())
        lines << v.toString();
    return lines;
}

TEST_F(ServoctlJson, InfoHasTheAdapterAndTheServo) {
    SimController sim;
    const JsonRun r = run({QStringLiteral("info")}, &sim);
    ASSERT_EQ(r.rc, ExitOk);
    const QJsonObject& d = r.document;
    EXPECT_EQ(d.value(QStringLiteral("command")).toString(), QStringLiteral("info"));
    EXPECT_EQ(d.value(QStringLiteral("adapter")).toObject().value(QStringLiteral("product")),
              QStringLiteral("Servo Programmer"));
    const QJsonObject servo = d.value(QStringLiteral("servo")).toObject();
    EXPECT_EQ(servo.value(QStringLiteral("kind")).toInt(), 3);
    EXPECT_EQ(servo.value(QStringLiteral("firmware")).toString(), QStringLiteral("V010F03"));
    EXPECT_EQ(servo.value(QStringLiteral("name")).toString(), QStringLiteral("SERVO"));
    EXPECT_EQ(servo.value(QStringLiteral("manufactured")).toString(), QStringLiteral("2021-05-03"));
    EXPECT_TRUE(servo.value(QStringLiteral("defaultAvailable")).toBool());
    // The log holds the adapter's status lines in the order they came: the adapter's info, then
    // the servo's plug-in line.
    EXPECT_EQ(logOf(d), (QStringList{"Info:Servo Programmer", "Adapter plug-in!"}));
}

TEST_F(ServoctlJson, DecodeGivesEverySettingInTheEditorsUnits) {
    const JsonRun main = run({QStringLiteral("decode"), data("servo.svo")});
    ASSERT_EQ(main.rc, ExitOk);
    const QJsonObject s = main.document.value(QStringLiteral("settings")).toObject();
    // Every setting the editor shows appears as a field, whatever its value.
    for (const char* field :
         {"name", "manufactured", "angle", "neutral", "damping", "pwmPercent", "sensitivity",
          "pulseRange", "softStart", "inversion", "lostSignal", "overloadProtection"})
        EXPECT_TRUE(s.contains(QLatin1String(field))) << field;
    const QJsonObject range = s.value(QStringLiteral("pulseRange")).toObject();
    EXPECT_LT(range.value(QStringLiteral("lowerUs")).toInt(),
              range.value(QStringLiteral("upperUs")).toInt());
    // The overload array of three entries is only checked when overload protection is on in this
    // block.
    if (s.value(QStringLiteral("overloadProtection")).toBool()) {
        EXPECT_EQ(s.value(QStringLiteral("overload")).toArray().size(), 3);
    }

    // --kind 4 decodes the same 95 bytes with the kind-4 field set: it has proptlSeconds and no
    // angle.
    const JsonRun second = run({QStringLiteral("decode"), QStringLiteral("--kind"),
                                QStringLiteral("4"), data("kind4-settings.svo")});
    ASSERT_EQ(second.rc, ExitOk);
    const QJsonObject k4 = second.document.value(QStringLiteral("settings")).toObject();
    EXPECT_DOUBLE_EQ(k4.value(QStringLiteral("proptlSeconds")).toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(k4.value(QStringLiteral("pwmPercent")).toDouble(), 94.1);
    EXPECT_TRUE(k4.value(QStringLiteral("inversion")).toBool());
    EXPECT_FALSE(k4.contains(QStringLiteral("angle"))) << "a kind-4 servo has no angle";
}

TEST_F(ServoctlJson, CheckSfwReadAndUpdateSayWhatTheyDid) {
    const QString sfw = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher aes;
    QString error;
    // Builds an encrypted firmware file from a two-line text; check-sfw must report the model,
    // target, line count and erase line count that this text gives.
    ASSERT_TRUE(makeFirmwareFile(aes, "@0102SERVO   \r\n$0000\r\n", sfw, ToolSettings(), &error));

    const JsonRun check = run({QStringLiteral("check-sfw"), sfw});
    ASSERT_EQ(check.rc, ExitOk);
    EXPECT_EQ(check.document.value(QStringLiteral("model")).toString(), QStringLiteral("SERVO"));
    EXPECT_EQ(check.document.value(QStringLiteral("target")).toArray(), (QJsonArray{1, 2}));
    EXPECT_EQ(check.document.value(QStringLiteral("lines")).toInt(), 2);
    EXPECT_EQ(check.document.value(QStringLiteral("eraseLines")).toInt(), 1);

    SimController readSim;
    const QString svo = dir.filePath(QStringLiteral("out.svo"));
    // read writes the block to svo and puts the file's path in the document.
    const JsonRun read = run({QStringLiteral("read"), svo}, &readSim);
    ASSERT_EQ(read.rc, ExitOk);
    EXPECT_EQ(read.document.value(QStringLiteral("file")).toString(), svo);
    EXPECT_EQ(logOf(read.document).last(), QStringLiteral("Success read parameter!"));

    SimController updateSim;
    // Each run gets a fresh simulator so one command's adapter state can't affect the next.
    const JsonRun update = run({QStringLiteral("update"), sfw}, &updateSim);
    ASSERT_EQ(update.rc, ExitOk);
    EXPECT_EQ(update.document.value(QStringLiteral("result")).toString(),
              QStringLiteral("updated"));
    EXPECT_EQ(logOf(update.document).last(), QStringLiteral("Success Update!"));
}

// write, default, import, export and make-sfw used to refuse --json.
TEST_F(ServoctlJson, EveryCommandGivesOneDocument) {
    const QString sfw = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher aes;
    QString error;
    ASSERT_TRUE(makeFirmwareFile(aes, "@0102SERVO   \r\n$0000\r\n", sfw, ToolSettings(), &error));
    const QString profile = dir.filePath(QStringLiteral("p.json"));
    {
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A minimal profile: kind 3 with one setting, used by both write --verify and import.
        f.write(R"({"kind": 3, "settings": {"angle": 90}})");
    }
    using Check = std::function<void(const QJsonObject&)>;
    // Builds a Check that compares one key of the document to an expected value and names the key
    // on failure.
    auto field = [](const char* key, const QJsonValue& value) -> Check {
        return [key, value](const QJsonObject& d) {
            EXPECT_EQ(d.value(QLatin1String(key)), value) << key;
        };
    };
    // Each row: the arguments after --json, whether a simulated adapter is plugged, the command
    // name the document must carry and an optional extra check.
    const struct {
        QStringList args;
        bool adapter;
        const char* command;
        Check check;
    } cases[] = {
        {{"help"},
         false,
         "help",
         [](const QJsonObject& d) {
             EXPECT_TRUE(d.value("text").toString().startsWith(QStringLiteral("Usage:")));
         }},
        {{"--version"}, false, "version", field("version", QStringLiteral("0.1"))},
        {{"list"},
         true,
         "list",
         [](const QJsonObject& d) { EXPECT_EQ(d.value("adapters").toArray().size(), 1); }},
        {{"info"}, true, "info", nullptr},
        {{"read", dir.filePath(QStringLiteral("r.svo"))}, true, "read", field("kind", 3)},
        {{"write", data("settings.svo")},
         true,
         "write",
         [](const QJsonObject& d) {
             EXPECT_EQ(d.value("kind").toInt(), 3);
             EXPECT_TRUE(QFile::exists(d.value("backup").toString()));
             EXPECT_EQ(logOf(d).last(), QStringLiteral("Success write parameter!"));
         }},
        {{"write", "--verify", profile}, true, "write", field("verified", true)},
        {{"default"},
         true,
         "default",
         [](const QJsonObject& d) {
             EXPECT_EQ(logOf(d).last(), QStringLiteral("Success to default!"));
         }},
        {{"update", sfw}, true, "update", field("result", QStringLiteral("updated"))},
        {{"decode", data("servo.svo")}, false, "decode", field("kind", 3)},
        {{"export", data("servo.svo")},
         false,
         "export",
         [](const QJsonObject& d) {
             EXPECT_EQ(d.value("profile").toObject().value("format").toString(),
                       QStringLiteral("servoprog-profile"));
         }},
        {{"export", data("servo.svo"), "-o", dir.filePath(QStringLiteral("e.json"))},
         false,
         "export",
         field("output", dir.filePath(QStringLiteral("e.json")))},
        {{"import", profile, dir.filePath(QStringLiteral("i.svo"))},
         false,
         "import",
         field("kind", 3)},
        {{"diff", data("servo.svo"), data("servo.svo")}, false, "diff", field("equal", true)},
        {{"make-sfw", data("firmware.txt"), dir.filePath(QStringLiteral("m.sfw"))},
         false,
         "make-sfw",
         field("file", dir.filePath(QStringLiteral("m.sfw")))},
        {{"check-sfw", sfw}, false, "check-sfw", field("model", QStringLiteral("SERVO"))},
        {{"backups"}, false, "backups", nullptr},
        {{"doctor"}, true, "doctor", field("problemFound", false)},
    };
    // Every row must succeed, give one JSON document and name its command.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Rows that don't need an adapter get no controller at all.
        std::unique_ptr<SimController> sim =
            c.adapter ? std::make_unique<SimController>() : nullptr;
        const JsonRun r = run(c.args, sim.get());
        EXPECT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
        EXPECT_EQ(r.document.value(QStringLiteral("command")).toString(), QLatin1String(c.command));
        // Rows whose check is nullptr are only held to the status and command name.
        if (c.check)
            c.check(r.document);
    }
}

// Each failing row must still give one document whose exit field equals the status and whose error
// contains the expected phrase.
TEST_F(ServoctlJson, FailuresAreJsonWithTheReasonAndTheStatus) {
    struct Case {
        const char* name;
        QStringList args;
        int rc;
        const char* error;
    };
    const Case cases[] = {
        {"missingFile", {"decode", "/nonexistent/x.svo"}, ExitFailed, "No such file"},
        {"badCommand", {"bogus"}, ExitUsage, "unknown command \"bogus\""},
        {"dataOnStandardOutput", {"read", "-"}, ExitUsage, "which --json needs"},
        {"noAdapter",
         {"--simulate", data("no-adapter.json"), "--wait", "0", "info"},
         ExitFailed,
         "no adapter"},
    };
    for (const Case& c : cases) {
        const JsonRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.document.value(QStringLiteral("exit")).toInt(), c.rc) << c.name;
        EXPECT_TRUE(
            r.document.value(QStringLiteral("error")).toString().contains(QLatin1String(c.error)))
            << c.name << ": " << r.document.value(QStringLiteral("error")).toString().toStdString();
    }
    // A status line that ends a command is its error.
    Scenario noServo;
    noServo.servoPresent = false;
    SimController sim(noServo);
    const JsonRun r = run({QStringLiteral("info")}, &sim);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_EQ(r.document.value(QStringLiteral("error")).toString(),
              QStringLiteral("Error 02:Please check connect of module!"));
}

} // namespace
