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
#include <string>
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
    // Qt's own idea of blank and absolute, as a second opinion on the parser's.
    check(!QString::fromStdString(scenario.serial).trimmed().isEmpty());
    check(scenario.flashOut.empty() ||
          QDir::isAbsolutePath(QString::fromStdString(scenario.flashOut)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::vector<Scenario>> all =
        Scenario::parseAll(json, "fuzz.json", "/nonexistent-dir", &error);
    std::string oneError;
    const std::optional<Scenario> one =
        Scenario::parse(json, "fuzz.json", "/nonexistent-dir", &oneError);
    // The one-adapter reader takes exactly the files that hold one adapter.
    check(one.has_value() == (all && all->size() == 1));
    if (!all) {
        // The reason names the file it is about.
        check(error.rfind("fuzz.json: ", 0) == 0);
        check(oneError == error);
        // One line, whatever bytes the file held.
        check(error.find('\n') == std::string::npos);
        return 0;
    }
    check(!all->empty() && all->size() <= static_cast<std::size_t>(Scenario::MaxAdapters));
    QStringList serials;
    QStringList paths;
    for (const Scenario& scenario : *all) {
        checkScenario(scenario);
        serials << QString::fromStdString(scenario.serial);
        paths << QString::fromStdString(scenario.devicePath);
    }
    // Each adapter is found by its own path and serial number.
    check(serials.removeDuplicates() == 0 && paths.removeDuplicates() == 0);
    return 0;
}
