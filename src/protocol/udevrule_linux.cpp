// Where udev reads rules, and where this program's copy of the rule came with it.

#include "udevrule.h"
#include "udevruleplatform.h"

#include <QFileInfo>

namespace servoprog {

UdevRuleSearch UdevRuleSearch::forThisProgram() {
    UdevRuleSearch search;
    // /usr/local/lib/udev/rules.d is left out on purpose: not every udev reads it, and a rule
    // that udev ignores must not be reported as installed.
    search.udevDirectories = {
        QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
        QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/lib/udev/rules.d")};
    // The executable itself, not the link it may have been started through: the installation's
    // files are beside the real one.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!executable.isEmpty())
        search.programDirectory = QFileInfo(executable).absolutePath();
    search.dataFromProgram = QStringLiteral(SERVOPROG_DATA_FROM_BIN);
    search.buildDirectory = QStringLiteral(SERVOPROG_BUILD_DIR);
    search.sourceRule = QStringLiteral(SERVOPROG_SOURCE_RULE);
    return search;
}

QString udevRuleHintWithoutLocation() {
    return QStringLiteral("Install the udev rule %1 that comes with servoprog into "
                          "/etc/udev/rules.d and plug the adapter in again.")
        .arg(QLatin1String(UdevRuleFileName));
}

} // namespace servoprog
