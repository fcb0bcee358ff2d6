// A scenario file for the simulator: JSON of any shape, which is either taken whole or refused
// with a reason.
#include "fuzzcheck.h"
#include "scenario.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

using namespace servoprog;
using servoprog::fuzz::check;

namespace {

/// What the simulator relies on in a scenario it was given.
void checkScenario(const Scenario& scenario) {
    check(scenario.latencyMs >= 0 && scenario.latencyMs <= Scenario::MaxLatencyMs);
    check(scenario.latencyJitterMs >= 0 && scenario.latencyJitterMs <= Scenario::MaxLatencyMs);
    check(scenario.bootEraseMs >= 0 && scenario.bootEraseMs <= Scenario::MaxBootEraseMs);
    for (const ScenarioFault& fault : scenario.faults)
        check(fault.nth >= 1);
    for (const ScenarioEvent& event : scenario.events) {
        check(event.afterMs.has_value() != event.afterReports.has_value());
        check(event.afterMs.value_or(0) >= 0 && event.afterReports.value_or(0) >= 0);
        // The queue alone puts its servos in and takes them out.
        check(!scenario.servos ||
              (event.action != SimAction::RemoveServo && event.action != SimAction::InsertServo));
    }
    if (scenario.servos) {
        check(!scenario.servoPresent);
        for (const Scenario::QueuedServo& servo : *scenario.servos) {
            check(servo.insertMs >= 0 && servo.removeAfter >= 0);
            check(servo.removal != Scenario::Removal::AfterReports || servo.removeAfter >= 1);
        }
    }
    check(!scenario.serial.trimmed().isEmpty());
    check(scenario.flashOut.isEmpty() || QDir::isAbsolutePath(scenario.flashOut));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<std::vector<Scenario>> all = Scenario::parseAll(
        json, QStringLiteral("fuzz.json"), QStringLiteral("/nonexistent-dir"), &error);
    QString oneError;
    const std::optional<Scenario> one = Scenario::parse(
        json, QStringLiteral("fuzz.json"), QStringLiteral("/nonexistent-dir"), &oneError);
    // The one-adapter reader takes exactly the files that hold one adapter.
    check(one.has_value() == (all && all->size() == 1));
    if (!all) {
        // The reason names the file it is about.
        check(error.startsWith(QLatin1String("fuzz.json: ")));
        check(oneError == error);
        return 0;
    }
    check(!all->empty() && all->size() <= static_cast<std::size_t>(Scenario::MaxAdapters));
    QStringList serials;
    QStringList paths;
    for (const Scenario& scenario : *all) {
        checkScenario(scenario);
        serials << scenario.serial;
        paths << scenario.devicePath;
    }
    // Each adapter is found by its own path and serial number.
    check(serials.removeDuplicates() == 0 && paths.removeDuplicates() == 0);
    return 0;
}
