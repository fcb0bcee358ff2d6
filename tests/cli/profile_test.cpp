// Profiles at servoctl's edge: the core writes them as Qt's QJsonDocument did, and import
// refuses what is no profile with status 2 and writes nothing.
#include "clirun.h"
#include "factoryblock.h"
#include "jsontext.h"
#include "presence.h"
#include "profileexport.h"
#include "qtbridge.h"
#include "sampleblocks.h"
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

QByteArray text(const QJsonObject& profile) {
    return QJsonDocument(profile).toJson();
}

// The core writes profile files and JSON without Qt; what it writes must be what Qt's
// QJsonDocument wrote for the same document, byte for byte, names with control characters and
// any Latin-1 byte included.
TEST(Profile, TheCoresJsonTextIsQtsByteForByte) {
    auto same = [](const nlohmann::json& document, const std::string& what) {
        const QJsonObject qt = toQJsonObject(document);
        EXPECT_EQ(jsonText(document, JsonStyle::Indented),
                  QJsonDocument(qt).toJson(QJsonDocument::Indented).toStdString())
            << what;
        EXPECT_EQ(jsonText(document, JsonStyle::Compact),
                  QJsonDocument(qt).toJson(QJsonDocument::Compact).toStdString())
            << what;
    };
    for (int kind : {3, 4})
        for (const ServoParams& block :
             coretest::sampleBlocks(SERVOPROG_TEST_DATA "/../../docs/scenarios"))
            same(exportProfile(block, kind), "kind " + std::to_string(kind));
    same({{"text", "quote \" back \\ slash / \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xE2\x82\xAC"},
          {"numbers", {0.0, -0.5, 0.1, 1.0 / 3.0, 28.6, 100.0, 255.5, 123456.789, -42}},
          {"empty", nlohmann::json::object()},
          {"none", nlohmann::json::array()},
          {"nested", {{"a", {{"b", {true, false}}}}}}},
         "mixed");
}

/// A profile as export writes it, with one change made to its JSON.
using Edit = std::function<void(QJsonObject& profile)>;

QJsonObject edited(const ServoParams& block, int kind, const Edit& edit) {
    QJsonObject profile = toQJsonObject(exportProfile(block, kind));
    edit(profile);
    return profile;
}

/// settings.overload[level].KEY set to value.
Edit levelValue(int level, const char* key, const QJsonValue& value) {
    return [level, key = QString::fromLatin1(key), value](QJsonObject& profile) {
        QJsonObject settings = profile.value(QStringLiteral("settings")).toObject();
        QJsonArray levels = settings.value(QStringLiteral("overload")).toArray();
        QJsonObject one = levels.at(level).toObject();
        one.insert(key, value);
        levels.replace(level, one);
        settings.insert(QStringLiteral("overload"), levels);
        profile.insert(QStringLiteral("settings"), settings);
    };
}

// Another program's JSON, a later version, and fields inside a setting that no version of a
// profile has: each refused by import with the field named, status 2, nothing written.
TEST(Profile, ImportRefusesWhatIsNoProfileByNameWithStatus2) {
    auto top = [](const char* key, const QJsonValue& value) -> Edit {
        return [key = QString::fromLatin1(key), value](QJsonObject& p) { p.insert(key, value); };
    };
    auto pulseField = [](const char* key, const QJsonValue& value) -> Edit {
        return [key = QString::fromLatin1(key), value](QJsonObject& p) {
            QJsonObject settings = p.value(QStringLiteral("settings")).toObject();
            QJsonObject range = settings.value(QStringLiteral("pulseRange")).toObject();
            range.insert(key, value);
            settings.insert(QStringLiteral("pulseRange"), range);
            p.insert(QStringLiteral("settings"), settings);
        };
    };
    const struct {
        const char* name;
        Edit edit;
        const char* says;
    } cases[] = {
        {"another format", top("format", "other-profile"), "format: must be \"servoprog-profile\""},
        {"format as a number", top("format", 1), "format: must be \"servoprog-profile\""},
        {"a later version", top("version", 2), "version: must be 1"},
        {"version as text", top("version", "1"), "version: must be 1"},
        {"a field in the pulse range", pulseField("centerUs", 1500),
         "settings.pulseRange.centerUs: is not a field of a pulse range"},
        {"a field in an overload level", levelValue(2, "colour", "red"),
         "settings.overload[2].colour: is not a field of an overload level"},
        {"a field beside an edit",
         [](QJsonObject& p) {
             levelValue(0, "timeSeconds", 2.0)(p);
             levelValue(0, "rampSeconds", 1.0)(p);
         },
         "settings.overload[0].rampSeconds: is not a field of an overload level"},
    };
    QTemporaryDir dir;
    CliInput in;
    in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    const QString out = dir.filePath(QStringLiteral("out.svo"));
    for (const auto& c : cases) {
        in.input = text(edited(factoryBlock(KindMain), 3, c.edit));
        const CliRun r = runCli({"import", "-", out}, in);
        EXPECT_EQ(r.rc, ExitUsage) << c.name;
        EXPECT_TRUE(r.err.join('\n').contains(QLatin1String(c.says)))
            << c.name << ": " << r.err.join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
    // The same profile without the stray field imports.
    in.input = text(toQJsonObject(exportProfile(factoryBlock(KindMain), 3)));
    EXPECT_EQ(runCli({"import", "-", out}, in).rc, ExitOk);
}

} // namespace
