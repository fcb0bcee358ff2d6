#pragma once

#include <QString>
#include <QStringList>

namespace servoprog {

/// The rule that lets the user at the seat open the adapter's hidraw node. udev reads rules
/// only from its own directories, so where this program's copy is decides what the user
/// has to do when the adapter can't be opened.
inline constexpr char UdevRuleFileName[] = "70-servoprog.rules";

/// Where to look, as seen from one running program.
struct UdevRuleSearch {
    /// The directories udev reads rules from, the one that wins a tie first.
    QStringList udevDirectories;
    /// The directory of the running executable.
    QString programDirectory;
    /// The installation's own data directory (holding a copy of the rule when it could not be
    /// put where udev reads), relative to programDirectory.
    QString dataFromProgram;
    /// The build tree this program was built in, and the rule in its source tree: a program
    /// run from its build tree has only that copy.
    QString buildDirectory;
    QString sourceRule;

    /// This program, on this system.
    static UdevRuleSearch forThisProgram();
};

struct UdevRuleLocation {
    enum class State {
        /// In a directory udev reads: what is missing is a reload or a replug (or a seat).
        Installed,
        /// Only a copy that came with the program exists; it has to be put where udev reads.
        NotInstalled,
        /// Neither: the program was moved away from its files, or this isn't Linux.
        Unknown,
    };
    State state = State::Unknown;
    /// The installed rule, or the copy to install; empty when Unknown.
    QString path;
};

UdevRuleLocation locateUdevRule(const UdevRuleSearch& search);

/// The shell command that makes udev apply its rules to adapters already plugged in.
QString udevReloadCommand();

/// The shell command that installs the rule at `path` for the local administrator and applies
/// it at once.
QString udevRuleInstallCommand(const QString& path);

/// What to do about an adapter whose node this user may not open: the sentences that follow
/// "permission denied. " in the open-failure text.
QString udevRuleHint(const UdevRuleLocation& where);

/// The hint for this program on this system, looked up when asked.
QString udevRuleHint();

} // namespace servoprog
