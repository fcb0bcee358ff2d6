/*
 * Works out where this program's udev rule is and turns that into advice for a user who can't open
 * the adapter. locateUdevRule tries udev's own directories first, then the copy in the
 * installation's data directory, and last the source tree's rule, used only when the executable
 * sits inside the build tree. udevRuleHint turns the result into sentences with ready-to-paste
 * shell commands. When no copy is found, it uses the platform's own hint.
 */
#include "udevrule.h"
#include "udevruleplatform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace servoprog {

namespace {

QString ruleIn(const QString& directory) {
    return QDir::cleanPath(directory + QLatin1Char('/') + QLatin1String(UdevRuleFileName));
}

// Both paths are resolved through links first. A missing path resolves to empty and never counts
// as inside. The added '/' keeps "/b/build" from counting as inside "/b/bu".
bool isInside(const QString& path, const QString& directory) {
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString d = QFileInfo(directory).canonicalFilePath();
    return !p.isEmpty() && !d.isEmpty() && (p == d || p.startsWith(d + QLatin1Char('/')));
}

// A path goes into a command the user copies into a shell, so one with spaces or quotes in it
// must still name the same file there.
QString shellQuoted(const QString& path) {
    // Example: "/tmp/a b'c" becomes '/tmp/a b'\''c', which the shell reads back as the same path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

UdevRuleLocation locateUdevRule(const UdevRuleSearch& search) {
    // The first directory that holds the rule wins, so the order of udevDirectories decides which
    // installed copy is reported.
    for (const QString& directory : search.udevDirectories) {
        const QString rule = ruleIn(directory);
        if (QFileInfo(rule).isFile())
            return {UdevRuleLocation::State::Installed, rule};
    }
    if (!search.programDirectory.isEmpty()) {
        const QString shipped =
            ruleIn(search.programDirectory + QLatin1Char('/') + search.dataFromProgram);
        // An empty dataFromProgram skips the shipped-copy check.
        if (!search.dataFromProgram.isEmpty() && QFileInfo(shipped).isFile())
            return {UdevRuleLocation::State::NotInstalled, shipped};
        if (!search.buildDirectory.isEmpty() &&
            isInside(search.programDirectory, search.buildDirectory) &&
            QFileInfo(search.sourceRule).isFile())
            return {UdevRuleLocation::State::NotInstalled, QDir::cleanPath(search.sourceRule)};
    }
    // Default value: state Unknown with an empty path.
    return {};
}

QString udevReloadCommand() {
    return QStringLiteral(
        "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw");
}

QString udevRuleInstallCommand(const QString& path) {
    return QStringLiteral("sudo install -m 644 %1 /etc/udev/rules.d/ && %2")
        .arg(shellQuoted(path), udevReloadCommand());
}

QString udevRuleHint(const UdevRuleLocation& where) {
    switch (where.state) {
    case UdevRuleLocation::State::Installed:
        return QStringLiteral("The udev rule %1 is installed; plug the adapter in again or run "
                              "\"%2\". The rule gives the adapter to the user at the local "
                              "seat only.")
            .arg(where.path, udevReloadCommand());
    case UdevRuleLocation::State::NotInstalled:
        return QStringLiteral("Install the udev rule with \"%1\".")
            .arg(udevRuleInstallCommand(where.path));
    case UdevRuleLocation::State::Unknown:
        break;
    }
    return udevRuleHintWithoutLocation();
}

QString udevRuleHint() {
    return udevRuleHint(locateUdevRule(UdevRuleSearch::forThisProgram()));
}

} // namespace servoprog
