#pragma once

// What the simulator's tests share, whichever side drives it: the engine itself (tests/core/sim)
// or the Qt controller over it (tests/sim). Standard C++ only.

#include "scenario.h"
#include "simadapter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace servoprog::simtest {

using Report = SimAdapter::Report;

/// A report whose first bytes are given; the rest are zero.
inline Report report(std::initializer_list<int> head) {
    Report r{};
    std::size_t i = 0;
    for (int b : head)
        r[i++] = static_cast<std::uint8_t>(b);
    return r;
}

/// Every adapter of a scenario written in the test.
inline std::optional<std::vector<Scenario>> parseAll(const char* json, std::string* error) {
    return Scenario::parseAll(json, "t.json", "/tmp", error);
}

/// The one adapter of a scenario written in the test; fails the test for none or more.
inline Scenario parseOne(const char* json) {
    std::string error;
    const auto all = parseAll(json, &error);
    EXPECT_TRUE(all) << error;
    if (!all || all->size() != 1) {
        ADD_FAILURE() << "expected one adapter";
        return Scenario();
    }
    return all->front();
}

} // namespace servoprog::simtest
