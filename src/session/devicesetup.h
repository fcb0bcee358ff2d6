#pragma once

#include "backupstore.h"
#include "devicehub.h"
#include "hidcontroller.h"
#include "reporttrace.h"
#include "scenario.h"
#include "toolsettings.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace servoprog {

/// The programming adapters controller lists, in its order; nothing without a controller.
/// Call on the thread the controller lives on.
std::vector<HidDevice*> programmingAdapters(HidController* controller);

/// The adapter's USB vendor and product id as people are told them: "0471:13aa".
QString adapterUsbId();

/// A programming adapter found plugged in: enough to open it again from another session.
struct PluggedAdapter {
    QString path;
    /// Empty when the adapter reports none.
    QString serialNumber;
};
/// programmingAdapters() as paths and serial numbers, which outlive the devices.
std::vector<PluggedAdapter> pluggedAdapters(HidController* controller);

/// What the command line asks of the devices, the same for the window and servoctl.
struct DeviceOptions {
    /// The simulated adapter instead of hidapi.
    bool simulate = false;
    /// With simulate; empty: the built-in scenario.
    QString scenarioPath;
    /// A scenario already loaded (one adapter of a file that lists several): the simulator
    /// plays it, as with simulate, and scenarioPath is not read.
    std::optional<Scenario> scenario;
    /// Every report to and from the adapter goes here (empty: no trace).
    QString tracePath;
    /// The settings file; empty: ToolSettings::defaultPath().
    QString settingsPath;
    /// A controller to use instead of making one (tests). Not owned.
    HidController* controller = nullptr;
    /// Each report as a trace line, as it happens (servoctl -v); null: none. Called until the
    /// DeviceSetup made from these options is destroyed, the destructor included.
    std::function<void(const QString&)> echo;

    /// Whether the adapter is the simulator (simulate, or a scenario to play).
    bool simulated() const { return simulate || scenario.has_value(); }
    /// Where the sessions on these devices keep their backups: a simulated servo's never join
    /// the real servos' list.
    QString backupDirectory() const { return BackupStore::directoryFor(simulated()); }
};

/// The devices a session talks to: the settings, the controller (hidapi or the simulator) and
/// the trace, made in one place for both programs. The controller is made on the calling
/// thread, which must be the thread the session lives on.
class DeviceSetup {
public:
    /// Nothing when the scenario can't be loaded or the trace can't be created; error then
    /// says which file and why. Settings that fell back to their defaults are not an error:
    /// settingsProblems() names them, one line each.
    static std::unique_ptr<DeviceSetup> create(const DeviceOptions& options, QString* error);
    ~DeviceSetup();
    DeviceSetup(const DeviceSetup&) = delete;
    DeviceSetup& operator=(const DeviceSetup&) = delete;

    const ToolSettings& settings() const { return m_settings; }
    const QStringList& settingsProblems() const { return m_settingsProblems; }
    /// DeviceOptions::backupDirectory() of the options these devices were made from.
    const QString& backupDirectory() const { return m_backupDirectory; }
    HidController* controller() const { return m_controller; }
    /// Where a trace that stops working or reaches its limit ([trace] maxMiB) says so (once).
    void setTraceFailureHandler(std::function<void(const QString&)> handler);

private:
    DeviceSetup() = default;

    ToolSettings m_settings;
    QStringList m_settingsProblems;
    QString m_backupDirectory;
    std::unique_ptr<HidController> m_ownedController;
    HidController* m_controller = nullptr;
    ReportTrace m_trace;
};

/// The --log file: every status-log line appended as shown, one per line, flushed at once so
/// the file is complete whenever the program stops.
class StatusLogFile {
public:
    /// False with the reason when the file can't be opened for appending.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_file.isOpen(); }
    void append(const QString& line);

private:
    QFile m_file;
};

} // namespace servoprog
