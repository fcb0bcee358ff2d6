// A scenario file for the simulator: JSON of any shape, which is either taken whole or refused
// with a reason.
#include "fuzzcheck.h"
#include "scenario.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <optional>

using namespace servoprog;
using servoprog::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<Scenario> scenario = Scenario::parse(
        json, QStringLiteral("fuzz.json"), QStringLiteral("/nonexistent-dir"), &error);
    if (!scenario) {
        // The reason names the file it is about.
        check(error.startsWith(QLatin1String("fuzz.json: ")));
        return 0;
    }
    // What the simulator relies on in a scenario it was given.
    check(scenario->latencyMs >= 0 && scenario->latencyMs <= Scenario::MaxLatencyMs);
    check(scenario->latencyJitterMs >= 0 && scenario->latencyJitterMs <= Scenario::MaxLatencyMs);
    check(scenario->bootEraseMs >= 0 && scenario->bootEraseMs <= Scenario::MaxBootEraseMs);
    for (const ScenarioFault& fault : scenario->faults)
        check(fault.nth >= 1);
    for (const ScenarioEvent& event : scenario->events) {
        check(event.afterMs.has_value() != event.afterReports.has_value());
        check(event.afterMs.value_or(0) >= 0 && event.afterReports.value_or(0) >= 0);
    }
    check(scenario->flashOut.isEmpty() || QDir::isAbsolutePath(scenario->flashOut));
    return 0;
}
