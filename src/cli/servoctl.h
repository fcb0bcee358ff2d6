#pragma once

#include "reportexchange.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace servoprog {

class HidController;

inline constexpr char ServoctlVersion[] = "0.1";

/// Exit statuses of servoctl.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

/// What servoctl runs against. The defaults are the real ones; tests replace them.
struct ServoctlEnvironment {
    /// Status lines and results (standard output).
    std::function<void(const QString&)> out;
    /// Diagnostics (standard error).
    std::function<void(const QString&)> err;
    /// The settings file; empty: ToolSettings::defaultPath(), like the window.
    QString settingsPath;
    /// The adapter's controller for the adapter commands; null: servoctl makes its own, the
    /// hidapi backend or, with --simulate, the simulator. Not owned.
    HidController* controller = nullptr;
    /// The termination signal received so far (0: none), when the program watches for them:
    /// a command then ends at its next safe point.
    std::function<int()> signalReceived;
    /// Progress of a firmware update, written as given (a bar redrawn with "\r" on a terminal,
    /// whole lines otherwise); the default is standard error.
    std::function<void(const QString&)> progress;
    /// Whether a person can answer a question: standard input and standard error are a
    /// terminal. The default asks the system.
    std::function<bool()> interactive;
    /// One line the person typed (the default reads standard input).
    std::function<QString()> readAnswer;
    /// Standard input for a file named "-": at most limit + 1 bytes (the default reads stdin).
    std::function<QByteArray(qint64 limit)> readInput;
    /// Standard output for a file named "-", as bytes (the default writes stdout).
    std::function<bool(const QByteArray&)> writeOutput;
    /// Replaces the 25 ms pauses of the exchange when set.
    ReportExchange::Sleeper sleeper;
};

/// Runs one servoctl command line (the arguments after the program name) and returns its exit
/// status. Needs a QCoreApplication; runs its event loop while waiting for the adapter.
int runServoctl(const QStringList& arguments, const ServoctlEnvironment& environment);

} // namespace servoprog
