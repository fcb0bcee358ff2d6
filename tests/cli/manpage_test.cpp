// The manual page and the shell completion name every command and option servoctl takes, so
// neither falls behind when one is added.
#include "cliarguments.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

QString source(const char* path) {
    QFile f(QStringLiteral(SERVOPROG_TEST_DATA "/../../") + QLatin1String(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ServoctlDocs, ManualAndCompletionNameEveryCommandAndOption) {
    const QString usage = cliUsageText();
    const QString manual = source("docs/man/servoctl.1");
    const QString completion = source("packaging/completion/servoctl");
    ASSERT_FALSE(manual.isEmpty());
    ASSERT_FALSE(completion.isEmpty());

    // Commands: the first word of each line of the usage text's command list.
    const qsizetype from = usage.indexOf(QStringLiteral("Commands"));
    const qsizetype to = usage.indexOf(QStringLiteral("Options:"));
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    QStringList commands;
    const QRegularExpression commandLine(QStringLiteral("^  ([a-z-]+)"),
                                         QRegularExpression::MultilineOption);
    auto it = commandLine.globalMatch(usage.mid(from, to - from));
    while (it.hasNext())
        commands << it.next().captured(1);
    ASSERT_GE(commands.size(), 8);
    QStringList options;
    auto optionIt = QRegularExpression(QStringLiteral("(--[a-z-]+)")).globalMatch(usage.mid(to));
    while (optionIt.hasNext())
        options << optionIt.next().captured(1);
    ASSERT_FALSE(options.isEmpty());

    // roff writes a hyphen in a name as "\-".
    auto inManual = [&manual](QString word) {
        return manual.contains(word.replace(QLatin1Char('-'), QLatin1String("\\-")));
    };
    for (const QString& command : commands) {
        EXPECT_TRUE(inManual(command)) << command.toStdString() << " missing from servoctl.1";
        EXPECT_TRUE(completion.contains(command)) << command.toStdString();
    }
    for (const QString& option : options) {
        EXPECT_TRUE(inManual(option)) << option.toStdString() << " missing from servoctl.1";
        EXPECT_TRUE(completion.contains(option)) << option.toStdString();
    }
}

} // namespace
