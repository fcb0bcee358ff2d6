// The example scenarios under docs/scenarios: each one loads, the one that spells out the
// defaults holds exactly the built-in ones, and the user documentation describes each.
#include "coretest.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace servoprog;

namespace {

// SERVOPROG_DOCS must expand to a string literal, because it is joined to "/scenarios" by literal
// concatenation; every test here reads from under that folder.
const std::string ExamplesDir = SERVOPROG_DOCS "/scenarios";

std::string examplePath(const std::string& name) {
    return ExamplesDir + "/" + name;
}

// Returns bare file names rather than full paths, sorted because directory_iterator gives no
// order, so the loops below visit and report the examples in the same order on every run.
std::vector<std::string> exampleFiles() {
    // Only the scenarios: using an example may leave a flash image beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ExamplesDir)) {
        // Only regular files ending in .json count, so anything else left in the folder is never
        // loaded as a scenario.
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SimExamples, EveryExampleLoads) {
    const std::vector<std::string> files = exampleFiles();
    // Without this check, an empty or misplaced folder would let the loop below pass without
    // loading anything.
    ASSERT_FALSE(files.empty()) << "no examples in " << ExamplesDir;
    for (const std::string& name : files) {
        // A fresh string for each file, so a message printed for one example is never left over
        // from an earlier one.
        std::string error;
        // Every adapter of a file that lists several.
        EXPECT_TRUE(Scenario::loadAll(examplePath(name), &error)) << name << ": " << error;
    }
}

// The bench must come out as 4 adapters of 5 servos each, 20 servos in all, with distinct serials
// and exactly one servo showing each of the three flaws counted below.
TEST(SimExamples, ProductionBenchIsFourAdaptersOfFiveServosWithItsBadUnits) {
    std::string error;
    const auto bench = Scenario::loadAll(examplePath("production-4-adapters.json"), &error);
    ASSERT_TRUE(bench) << error;
    ASSERT_EQ(bench->size(), 4u);
    int wrongKind = 0;
    int pulledMidWay = 0;
    int notStoring = 0;
    std::vector<std::string> serials;
    for (const Scenario& adapter : *bench) {
        serials.push_back(adapter.serial);
        // ASSERT rather than EXPECT: a missing servo list ends the test here instead of being
        // dereferenced on the next line.
        ASSERT_TRUE(adapter.servos);
        EXPECT_EQ(adapter.servos->size(), 5u);
        for (const Scenario::QueuedServo& servo : *adapter.servos) {
            // Each comparison adds 0 or 1, so the three totals count the matching servos across
            // all 20; any kind other than 3 counts as wrong.
            wrongKind += servo.kind != 3;
            pulledMidWay += servo.removal == Scenario::Removal::AfterReports;
            notStoring += !servo.stores;
        }
    }
    // The set drops duplicates, so its size equals the vector's only when all four serials differ.
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size());
    // The counts are kept per flaw, so one servo carrying two of the flaws would also give these
    // totals.
    EXPECT_EQ(wrongKind, 1);
    EXPECT_EQ(pulledMidWay, 1);
    EXPECT_EQ(notStoring, 1);
}

TEST(SimExamples, DefaultExampleHoldsTheBuiltInDefaults) {
    std::string error;
    const auto s = Scenario::load(examplePath("default.json"), &error);
    ASSERT_TRUE(s) << error;
    // A default-constructed Scenario holds the built-in values that the file is compared against,
    // field by field.
    const Scenario d;
    EXPECT_EQ(s->adapterPresent, d.adapterPresent);
    EXPECT_EQ(s->product, d.product);
    EXPECT_EQ(s->marker, d.marker);
    EXPECT_EQ(s->serial, d.serial);
    EXPECT_EQ(s->devicePath, d.devicePath);
    EXPECT_EQ(s->servoPresent, d.servoPresent);
    EXPECT_EQ(s->kind, d.kind);
    EXPECT_EQ(s->version, d.version);
    EXPECT_EQ(s->block, d.block);
    EXPECT_EQ(s->factory, d.factory);
    EXPECT_EQ(s->restores, d.restores);
    EXPECT_EQ(s->stores, d.stores);
    // The queued servo list, faults and events have no built-in entries, so they are checked for
    // absence instead of being compared.
    EXPECT_FALSE(s->servos);
    EXPECT_EQ(s->bootVersion, d.bootVersion);
    EXPECT_EQ(s->bootTarget, d.bootTarget);
    EXPECT_EQ(s->bootEraseMs, d.bootEraseMs);
    EXPECT_EQ(s->latencyMs, d.latencyMs);
    EXPECT_EQ(s->latencyJitterMs, d.latencyJitterMs);
    EXPECT_TRUE(s->faults.empty());
    EXPECT_TRUE(s->events.empty());
    EXPECT_EQ(s->flashOut, d.flashOut);
}

// A plain substring search for "scenarios/<name>": a mention anywhere in the text counts, even one
// inside a longer name such as "scenarios/a.jsonx" for "a.json".
TEST(SimExamples, EveryExampleIsDescribed) {
    const coretest::Bytes doc = coretest::readBytes(SERVOPROG_DOCS "/scenario.md");
    // A document that reads as empty fails once here, rather than as one failed search per
    // example.
    ASSERT_FALSE(doc.empty());
    const std::string text(doc.begin(), doc.end());
    for (const std::string& name : exampleFiles()) {
        EXPECT_NE(text.find("scenarios/" + name), std::string::npos)
            << name << " is not described in docs/scenario.md";
    }
}

} // namespace
