#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace servoprog {

/// What the command line asked for.
struct CommandLine {
    bool simulate = false;
    QString scenarioPath; // with simulate; empty: the built-in scenario
    QString tracePath;
    QString logPath;
};

/// Parses the arguments after the program name. On a bad command line returns nothing and
/// sets error to a message that names the problem.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments, QString* error,
                                            bool* helpShown);

QString usageText();

/// The program: application object, main window, confirmation window, event loop.
int runApplication(int argc, char** argv);

} // namespace servoprog
