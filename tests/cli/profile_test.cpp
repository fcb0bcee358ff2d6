// Profiles: every setting of a block by name, and back. An unedited export must import byte
// for byte, an edit must land, and a value the editor couldn't set must be refused by name.
#include "paramcodec.h"
#include "profile.h"
#include "scenario.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>

using namespace servoprog;

namespace {

QByteArray text(const QJsonObject& profile) {
    return QJsonDocument(profile).toJson();
}

std::vector<ServoParams> sampleBlocks() {
    std::vector<ServoParams> blocks;
    const QDir scenarios(QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/scenarios"));
    for (const QString& name : scenarios.entryList({QStringLiteral("*.json")})) {
        QString error;
        const auto adapters = Scenario::loadAll(scenarios.filePath(name), &error);
        EXPECT_TRUE(adapters) << error.toStdString();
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
            const auto back = importProfile(text(exportProfile(block, kind)), &error);
            ASSERT_TRUE(back) << error.toStdString();
            EXPECT_EQ(*back, block) << "kind " << kind;
        }
    }
}

TEST(Profile, AnEditedSettingLandsAndTheRestStays) {
    const ServoParams block = Scenario::defaultBlock("EDIT****", 2022, 3, 4);
    QJsonObject profile = exportProfile(block, 3);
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

} // namespace
