#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace servoprog {

/// What servoctl was asked to do.
struct CliArguments {
    enum class Command {
        Help,
        Version,
        Info,
        Read,
        Write,
        Default,
        Update,
        Decode,
        Export,
        Import,
        Diff,
        List,
        MakeSfw,
        CheckSfw,
        Backups,
        Doctor,
        Batch
    };

    Command command = Command::Help;
    /// The command's file arguments, in order.
    QStringList files;

    bool simulate = false;
    QString scenarioPath; // with simulate; empty: the built-in scenario
    /// batch: every --simulate's scenario, one simulated adapter each (an empty entry: the
    /// built-in scenario).
    QStringList scenarioPaths;
    QString tracePath;
    /// How long to wait for the adapter to be announced.
    std::chrono::milliseconds wait{3000};
    /// The servo kind decode reads a file as: 3 or 4.
    int kind = 3;
    /// --kind was given (else the kind may come from the servo or the scenario).
    bool kindGiven = false;
    /// update: the answer to the question asked when the servo's model can't be determined.
    bool yes = false;
    /// update: every check, the boot loader's hand-shake included, and nothing erased.
    bool dryRun = false;
    /// Standard output carries one JSON document (batch: one line per unit, then the summary).
    bool json = false;
    /// export: the profile's file; empty: standard output.
    QString output;
    /// -q: nothing on standard output but what was asked for; errors still on standard error.
    bool quiet = false;
    /// -v: every report to and from the adapter on standard error, as the trace writes it.
    bool verbose = false;
    /// write, default: read the block back afterwards and compare.
    bool verify = false;
    /// write, default, update: go on without keeping the servo's block first.
    bool noBackup = false;
    /// --adapter: the path or serial number of the adapter to use when several are plugged in.
    QString adapter;
    /// batch: the firmware to put on every servo first; empty: none.
    QString firmware;
    /// batch: stop after this many units in all; 0: until interrupted.
    int count = 0;
    /// batch: the CSV record; empty: none.
    QString csvPath;
    /// batch: don't read every written block back.
    bool noVerify = false;
    /// doctor: also write a changed block, read it back, and restore the servo's own.
    bool writeTest = false;
    /// write, batch: send settings outside what the editor can set all the same.
    bool force = false;

    /// Whether the command talks to the adapter.
    bool needsAdapter() const;
    /// Whether standard output carries the command's data (a file named "-" written), so that
    /// status lines and results for people go to standard error instead.
    bool dataOnStandardOutput() const;
};

/// The longest --wait accepted, in seconds.
inline constexpr double MaxWaitSeconds = 3600;

/// Parses the arguments after the program name. On a bad command line returns nothing and
/// sets error to one line naming the problem.
std::optional<CliArguments> parseCliArguments(const QStringList& arguments, QString* error);

QString cliUsageText();
/// One command's part of the usage text: its line and the options that apply to it.
QString cliCommandHelp(const QString& command);

} // namespace servoprog
