#pragma once

#include "devicesetup.h"
#include "reportexchange.h"
#include "servoparams.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace servoprog {

/// Where udev reads rule files, in its order of precedence: a file in an earlier folder hides
/// one of the same name in a later one.
QStringList udevRuleDirectories();
/// The rule files in effect in dirs that name the adapter's USB ids (0471 and 13aa), in
/// precedence order.
QStringList findAdapterUdevRules(const QStringList& dirs);

/// What servoctl doctor is to check, and with what.
struct DoctorOptions {
    /// The devices: hidapi or the simulator, the trace, the settings file.
    DeviceOptions devices;
    /// Only the adapter with this path or serial number; empty: every adapter.
    QString adapter;
    /// How long to wait for an adapter to be announced.
    std::chrono::milliseconds wait{3000};
    /// Also write a block with one setting stepped, read it back, then write the servo's own
    /// block back and read that too: the only writes doctor does.
    bool writeTest = false;
    /// Keeps the servo's block before the write test changes it: true with where it went, false
    /// with why. Without a backup the write test doesn't run.
    std::function<bool(const ServoParams& block, QString* where, QString* error)> backup;
    QStringList ruleDirectories = udevRuleDirectories();
    /// Presence polls whose round trip is timed.
    int polls = 50;
    /// Replaces the adapter's pauses when set (tests).
    ReportExchange::Sleeper sleeper;
    /// A termination signal: the checks stop at the next exchange.
    std::function<bool()> stopRequested;
    /// Diagnostics on the way (a trace that can't be written).
    std::function<void(const QString&)> diagnostic;
};

/// What doctor found, for people and as one JSON document.
struct DoctorReport {
    QStringList lines;
    QJsonObject json;
    /// No adapter, one that can't be opened, a check that failed or couldn't run.
    bool problemFound = false;
    /// The devices could not be set up (a scenario or trace file); nothing was checked.
    QString setupError;
};

/// Finds the adapters and, for each, tells its node, its permissions and whether this user can
/// open it, whether the udev rule is installed, then reads (never writes, unless writeTest):
/// the ready marker, the presence answer, the servo's block twice, and times the presence
/// polls. The write test runs only on an adapter that passed its memory check and a block read
/// twice alike, and always ends by restoring the servo's own block.
DoctorReport runDoctor(const DoctorOptions& options);

} // namespace servoprog
