// Profiles: every setting of a block by name, and back. An unedited export must import byte
// for byte, an edit must land, and a value the editor couldn't set must be refused by name.
#include "clirun.h"
#include "factoryblock.h"
#include "jsontext.h"
#include "paramcodec.h"
#include "paramtext.h"
#include "profile.h"
#include "profileexport.h"
#include "qtbridge.h"
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

QByteArray text(const QJsonObject& profile) {
    return QJsonDocument(profile).toJson();
}

std::vector<ServoParams> sampleBlocks() {
    std::vector<ServoParams> blocks;
    const QDir scenarios(QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/scenarios"));
    for (const QString& name : scenarios.entryList({QStringLiteral("*.json")})) {
        std::string error;
        const auto adapters = Scenario::loadAll(scenarios.filePath(name).toStdString(), &error);
        EXPECT_TRUE(adapters) << error;
        if (!adapters)
            continue;
        for (const Scenario& scenario : *adapters) {
            blocks.push_back(scenario.block);
            for (const Scenario::QueuedServo& servo :
                 scenario.servos.value_or(std::vector<Scenario::QueuedServo>()))
                blocks.push_back(servo.block);
        }
    }
    // And bytes no editor would write: every value of every byte somewhere.
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        ServoParams block{};
        for (auto& b : block)
            b = static_cast<std::uint8_t>(rng());
        blocks.push_back(block);
    }
    return blocks;
}

TEST(Profile, AnUneditedExportImportsByteForByte) {
    const auto blocks = sampleBlocks();
    ASSERT_GT(blocks.size(), 50u);
    for (int kind : {3, 4}) {
        for (const ServoParams& block : blocks) {
            QString error;
            const auto back =
                importProfile(text(toQJsonObject(exportProfile(block, kind))), &error);
            ASSERT_TRUE(back) << error.toStdString();
            EXPECT_EQ(*back, block) << "kind " << kind;
        }
    }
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
        for (const ServoParams& block : sampleBlocks())
            same(exportProfile(block, kind), "kind " + std::to_string(kind));
    same({{"text", "quote \" back \\ slash / \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xE2\x82\xAC"},
          {"numbers", {0.0, -0.5, 0.1, 1.0 / 3.0, 28.6, 100.0, 255.5, 123456.789, -42}},
          {"empty", nlohmann::json::object()},
          {"none", nlohmann::json::array()},
          {"nested", {{"a", {{"b", {true, false}}}}}}},
         "mixed");
}

TEST(Profile, AnEditedSettingLandsAndTheRestStays) {
    const ServoParams block = Scenario::defaultBlock("EDIT****", 2022, 3, 4);
    QJsonObject profile = toQJsonObject(exportProfile(block, 3));
    QJsonObject settings = profile.value(QStringLiteral("settings")).toObject();
    settings.insert(QStringLiteral("angle"), 150);
    settings.insert(QStringLiteral("lostSignal"), QStringLiteral("go-neutral"));
    settings.insert(QStringLiteral("name"), QStringLiteral("NEW"));
    profile.insert(QStringLiteral("settings"), settings);
    QString error;
    const auto back = importProfile(text(profile), &error);
    ASSERT_TRUE(back) << error.toStdString();
    const MainParams before = decodeMainParams(block);
    const MainParams after = decodeMainParams(*back);
    EXPECT_EQ(after.angle, 150);
    EXPECT_EQ(after.lostSignal, 2);
    EXPECT_EQ(after.damping, before.damping);
    EXPECT_EQ(after.neutral, before.neutral);
    EXPECT_EQ((*back)[ParamOffset::ServoName], 'N');
    EXPECT_EQ((*back)[ParamOffset::ServoName + 3], '*') << "padded as the servo pads it";
    EXPECT_EQ((*back)[ParamOffset::MadeYear], block[ParamOffset::MadeYear]);
}

TEST(Profile, WithoutRawBytesItStartsFromTheFactoryBlock) {
    QString error;
    const auto block = importProfile(R"({"kind": 3, "settings": {"angle": 90}})", &error);
    ASSERT_TRUE(block) << error.toStdString();
    EXPECT_EQ(decodeMainParams(*block).angle, 90);
    EXPECT_EQ(decodeMainParams(*block).damping,
              decodeMainParams(Scenario::defaultBlock("SERVO***", 2021, 5, 3)).damping);
}

TEST(Profile, RefusalsNameTheFieldAndWhatItMayHold) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"settings": {"angle": 0}})", "settings.angle: must be a number from 1 to 255"},
        {R"({"settings": {"angle": 12.5}})", "settings.angle: must be a whole number"},
        {R"({"settings": {"neutral": "left"}})", "settings.neutral: must be a number"},
        {R"({"settings": {"sensitivity": "max"}})", "one of ultra-high, high, medium, low"},
        {R"({"settings": {"softStart": 1}})", "settings.softStart: must be true or false"},
        {R"({"settings": {"pulseRange": {"mode": "standard", "lowerUs": 600, "upperUs": 2400}}})",
         "settings.pulseRange: must be standard 500~2500"},
        {R"({"settings": {"overload": [{"timeSeconds": 1, "pwmPercent": 50}]}})",
         "a list of 3 levels"},
        {R"({"settings": {"wobble": 3}})", "settings.wobble: is not a setting of a kind-3 servo"},
        {R"({"kind": 4, "settings": {"angle": 90}})", "is not a setting of a kind-4 servo"},
        {R"({"kind": 5})", "kind: must be a number from 3 to 4"},
        {R"({"raw": "00"})", "raw: must be 190 hex digits"},
        {R"({"settings": {"pulseRange": "standard"}})", "settings.pulseRange: must be an object"},
        {R"({"settings": {"overload": [1, 2, 3]}})", "settings.overload[0]: must be an object"},
        {R"({"colour": "red"})", "colour: is not a field of a profile"},
        {R"({"settings": {"name": "TOO LONG NAME"}})", "at most 8 printable ASCII"},
        {R"({"settings": {"manufactured": "2021-02-30"}})", "a date YYYY-MM-DD"},
        {"[1, 2]", "a profile is a JSON object"},
        {"{", "not JSON"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(importProfile(QByteArray(c.json), &error)) << c.json;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.json << ": " << error.toStdString();
    }
}

/// A profile as export writes it, with one change made to its JSON.
using Edit = std::function<void(QJsonObject& profile)>;

QJsonObject edited(const ServoParams& block, int kind, const Edit& edit) {
    QJsonObject profile = toQJsonObject(exportProfile(block, kind));
    edit(profile);
    return profile;
}

/// settings.KEY set to value.
Edit setting(const char* key, const QJsonValue& value) {
    return [key = QString::fromLatin1(key), value](QJsonObject& profile) {
        QJsonObject settings = profile.value(QStringLiteral("settings")).toObject();
        settings.insert(key, value);
        profile.insert(QStringLiteral("settings"), settings);
    };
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

std::string jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::set<std::size_t> differingOffsets(const ServoParams& a, const ServoParams& b) {
    std::set<std::size_t> offsets;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            offsets.insert(i);
    return offsets;
}

// The factory block holds 28.6 % at level 3 (the editor's least, 29 %, as its byte reads back);
// an edit of level 1's time used to be refused for it, as if the untouched value had been typed.
TEST(Profile, OneEditOfTheFactoryBlockChangesThatSettingAlone) {
    using namespace ParamOffset;
    const struct {
        const char* name;
        int kind;
        Edit edit;
        std::set<std::size_t> changes;
    } cases[] = {
        {"level 1 time", 3, levelValue(0, "timeSeconds", 5.1), {Level1Time}},
        {"level 3 time", 3, levelValue(2, "timeSeconds", 10.2), {Level3Time}},
        {"level 2 percent", 3, levelValue(1, "pwmPercent", 50.2), {Level2Pwm}},
        {"level 1 percent to the least", 3, levelValue(0, "pwmPercent", 28.6), {Level1Pwm}},
        {"level 3 percent up", 3, levelValue(2, "pwmPercent", 35.3), {Level3Pwm}},
        {"angle", 3, setting("angle", 90), {Angle, AngleCopy}},
        {"lost signal", 3, setting("lostSignal", "release"), {ModeFlags}},
        {"pulse range",
         3,
         setting("pulseRange",
                 QJsonObject{{"mode", "standard"}, {"lowerUs", 900}, {"upperUs", 2100}}),
         {PpmUpper, PpmUpper + 1, PpmLower, PpmLower + 1}},
        {"ProPTL", 4, setting("proptlSeconds", 3.0), {Level1Time}},
    };
    for (const auto& c : cases) {
        const ServoParams factory = factoryBlock(c.kind == 4 ? KindSecond : KindMain);
        QString error;
        const auto back = importProfile(text(edited(factory, c.kind, c.edit)), &error);
        ASSERT_TRUE(back) << c.name << ": " << error.toStdString();
        EXPECT_EQ(differingOffsets(factory, *back), c.changes) << c.name;
        // And the edit reads back as it was asked for.
        QJsonObject expected = toQJsonObject(exportProfile(factory, c.kind));
        c.edit(expected);
        EXPECT_EQ(jsonText(toQJsonObject(settingsJson(*back, c.kind))),
                  jsonText(expected.value(QStringLiteral("settings")).toObject()))
            << c.name;
    }
    // The percent a level shows names its byte: the least is the editor's 29 %.
    QString error;
    const auto least = importProfile(
        text(edited(factoryBlock(KindMain), 3, levelValue(0, "pwmPercent", 28.6))), &error);
    ASSERT_TRUE(least) << error.toStdString();
    EXPECT_EQ((*least)[ParamOffset::Level1Pwm], overloadPwmToByte(29));
}

// Every value the servo's own factory block holds is one a profile may set, even over a
// block where every setting differs.
TEST(Profile, EveryFactoryValueImportsOverAnotherBlock) {
    for (int kind : {3, 4}) {
        const ServoParams factory = factoryBlock(kind == 4 ? KindSecond : KindMain);
        ServoParams other = factory;
        MainParams main = decodeMainParams(other);
        main.angle = 90;
        main.neutral = 20;
        main.damping = 400;
        main.pwm = 150;
        main.sensitivity = 0;
        main.pulseMode = PulseMode::NarrowBand;
        main.lostSignal = 2;
        main.inversion = true;
        main.overload = {{{80, 3}, {70, 6}, {50, 9}}};
        encodeMainParams(main, other);
        other[ParamOffset::Level1Time] = 40; // kind 4: ProPTL 4.0 s
        ASSERT_NE(jsonText(toQJsonObject(settingsJson(other, kind))),
                  jsonText(toQJsonObject(settingsJson(factory, kind))));

        QJsonObject profile = toQJsonObject(exportProfile(other, kind));
        QJsonObject settings = toQJsonObject(settingsJson(factory, kind));
        // The identity is the block's own; the settings are the factory's.
        settings.insert(QStringLiteral("name"),
                        toQJsonObject(settingsJson(other, kind)).value("name"));
        settings.insert(QStringLiteral("manufactured"),
                        toQJsonObject(settingsJson(other, kind)).value("manufactured"));
        profile.insert(QStringLiteral("settings"), settings);
        QString error;
        const auto back = importProfile(text(profile), &error);
        ASSERT_TRUE(back) << "kind " << kind << ": " << error.toStdString();
        EXPECT_EQ(jsonText(toQJsonObject(settingsJson(*back, kind))),
                  jsonText(toQJsonObject(settingsJson(factory, kind))))
            << "kind " << kind;
    }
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
