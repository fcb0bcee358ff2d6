#pragma once

// Blocks to hold a whole-block rule to: every servo of every example scenario, and blocks of
// random bytes no editor would write. Header-only: the tests that use it link the simulator.

#include "scenario.h"
#include "servoparams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace servoprog::coretest {

/// The blocks of every scenario in folder (docs/scenarios), then 50 of random bytes.
inline std::vector<ServoParams> sampleBlocks(const std::string& folder, std::string* problem) {
    std::vector<ServoParams> blocks;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".json")
            continue;
        std::string error;
        const auto adapters = Scenario::loadAll(entry.path().string(), &error);
        if (!adapters) {
            if (problem)
                *problem += entry.path().string() + ": " + error + "\n";
            continue;
        }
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

/// The same, a scenario that can't be read failing the test that asked.
inline std::vector<ServoParams> sampleBlocks(const std::string& folder) {
    std::string problem;
    std::vector<ServoParams> blocks = sampleBlocks(folder, &problem);
    EXPECT_EQ(problem, "");
    return blocks;
}

} // namespace servoprog::coretest
