/*
 * Builds the devices a session uses from its options: it loads the settings, picks a controller
 * (one passed in, the simulator playing a given or loaded scenario, or hidapi) and attaches the
 * trace to it. It also turns the plugged programming adapters into paths and serial numbers, and
 * appends status-log lines to a file. The destructor detaches the trace from the controller before
 * finishing it, so a borrowed controller, which outlives the setup, never writes to a closed
 * trace.
 */
#include "devicesetup.h"

#include "commands.h"
#include "controllerhub.h"
#include "hidapicontroller.h"
#include "hiddevice.h"
#include "scenario.h"
#include "simcontroller.h"

#include <QCoreApplication>

namespace servoprog {

std::vector<HidDevice*> programmingAdapters(HidController* controller) {
    const ControllerHub hub(controller);
    // Wraps controller in a hub that lives only for this call, just to reuse the hub-based
    // overload.
    return programmingAdapters(&hub);
}

QString adapterUsbId() {
    // Each id is zero-padded to four lowercase hex digits, so an id of 0x471 prints as "0471".
    return QStringLiteral("%1:%2")
        .arg(AdapterVendorId, 4, 16, QLatin1Char('0'))
        .arg(AdapterProductId, 4, 16, QLatin1Char('0'));
}

std::vector<PluggedAdapter> pluggedAdapters(HidController* controller) {
    std::vector<PluggedAdapter> out;
    // Path and serial are copied into QStrings so the entries stay usable after the devices are
    // gone.
    for (HidDevice* device : programmingAdapters(controller))
        out.push_back({QString::fromStdString(device->path()),
                       QString::fromStdString(device->serialNumber())});
    return out;
}

std::unique_ptr<DeviceSetup> DeviceSetup::create(const DeviceOptions& options, QString* error) {
    std::unique_ptr<DeviceSetup> setup(new DeviceSetup);
    const QString settingsPath =
        options.settingsPath.isEmpty() ? ToolSettings::defaultPath() : options.settingsPath;
    // A bad settings file never fails create: the problems are gathered into m_settingsProblems
    // and the defaults stand.
    setup->m_settings = ToolSettings::load(settingsPath, &setup->m_settingsProblems);
    setup->m_backupDirectory = options.backupDirectory();

    // A controller passed in wins even when simulate is set, and m_ownedController then stays
    // empty.
    if (options.controller) {
        setup->m_controller = options.controller;
    } else if (options.simulate || options.scenario) {
        // Left default-constructed when neither a scenario nor a path is given.
        Scenario scenario;
        if (options.scenario) {
            scenario = *options.scenario;
        } else if (!options.scenarioPath.isEmpty()) {
            std::string why;
            const auto loaded = Scenario::load(options.scenarioPath.toStdString(), &why);
            if (!loaded) {
                if (error)
                    *error = QString::fromStdString(why);
                return nullptr;
            }
            scenario = *loaded;
        }
        setup->m_ownedController = std::make_unique<SimController>(scenario, setup->m_settings);
    } else {
        setup->m_ownedController = std::make_unique<HidapiController>();
    }
    // With no borrowed controller, the owned one is the controller used.
    if (!setup->m_controller)
        setup->m_controller = setup->m_ownedController.get();

    if (!options.tracePath.isEmpty()) {
        std::string reason;
        if (!setup->m_trace.open(options.tracePath.toStdString(), &reason)) {
            *error = QCoreApplication::translate("servoprog", "Can't create the trace file %1: %2")
                         .arg(options.tracePath, QString::fromStdString(reason));
            return nullptr;
        }
        // The product is taken in 64 bits: 4096 MiB is 4294967296 bytes, which a 32-bit int can't
        // hold.
        setup->m_trace.setLimit(std::int64_t(setup->m_settings.traceMaxMiB) * 1024 * 1024);
    }
    if (options.echo)
        setup->m_trace.setEcho(
            [echo = options.echo](const std::string& line) { echo(QString::fromStdString(line)); });
    if (setup->m_trace.isActive())
        setup->m_controller->setTrace(&setup->m_trace);
    return setup;
}

void DeviceSetup::setTraceFailureHandler(std::function<void(const QString&)> handler) {
    // A null handler clears the trace's handler rather than being wrapped; calling an empty
    // std::function would throw.
    if (!handler) {
        m_trace.setFailureHandler(nullptr);
        return;
    }
    m_trace.setFailureHandler([handler = std::move(handler)](const std::string& text) {
        handler(QString::fromStdString(text));
    });
}

DeviceSetup::~DeviceSetup() {
    // A borrowed controller outlives us and must not write to a closed trace.
    if (m_controller && m_trace.isActive())
        m_controller->setTrace(nullptr);
    // The count of the last repeated polls still belongs in the trace (and its echo, which the
    // caller keeps alive as long as these devices); whoever heard of failures may be gone.
    m_trace.setFailureHandler(nullptr);
    // Runs after the handler is cleared, so final lines still reach the file and the echo, but no
    // failure is reported.
    m_trace.finish();
}

bool StatusLogFile::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    *error = m_file.errorString();
    return false;
}

void StatusLogFile::append(const QString& line) {
    if (!m_file.isOpen())
        return;
    m_file.write(line.toUtf8());
    m_file.write("\n");
    m_file.flush();
}

} // namespace servoprog
