// Where the running program finds its udev rule, and what it tells a user who may not open the
// adapter: a package install, an install into a prefix, a build tree.
#include "hidapicontroller.h"
#include "udevrule.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace servoprog;

namespace {

class UdevRuleTree : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    void put(const QString& relative) {
        const QString path = at(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SUBSYSTEM==\"hidraw\", TAG+=\"uaccess\"\n");
    }
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(at(relative))); }

    // The layout of a system, all under one temporary root.
    UdevRuleSearch search() const {
        UdevRuleSearch s;
        s.udevDirectories = {at(QStringLiteral("etc/udev/rules.d")),
                             at(QStringLiteral("usr/lib/udev/rules.d"))};
        s.programDirectory = at(QStringLiteral("opt/sp/bin"));
        s.dataFromProgram = QStringLiteral("../share/servoprog");
        s.buildDirectory = at(QStringLiteral("src/build"));
        s.sourceRule = at(QStringLiteral("src/packaging/linux/70-servoprog.rules"));
        return s;
    }

    QTemporaryDir root;
};

TEST_F(UdevRuleTree, EachLayoutNamesTheRuleItHas) {
    using State = UdevRuleLocation::State;
    const struct {
        const char* name;
        QStringList files;
        const char* programDirectory; // empty: the search's own
        State state;
        const char* path;
    } cases[] = {
        {"package install",
         {"usr/lib/udev/rules.d/70-servoprog.rules"},
         "",
         State::Installed,
         "usr/lib/udev/rules.d/70-servoprog.rules"},
        // /etc overrides a packaged rule of the same name, so it is the one that counts.
        {"administrator's copy wins",
         {"usr/lib/udev/rules.d/70-servoprog.rules", "etc/udev/rules.d/70-servoprog.rules"},
         "",
         State::Installed,
         "etc/udev/rules.d/70-servoprog.rules"},
        {"installed beats the installation's copy",
         {"usr/lib/udev/rules.d/70-servoprog.rules", "opt/sp/share/servoprog/70-servoprog.rules"},
         "",
         State::Installed,
         "usr/lib/udev/rules.d/70-servoprog.rules"},
        {"prefix install that couldn't reach udev",
         {"opt/sp/share/servoprog/70-servoprog.rules"},
         "",
         State::NotInstalled,
         "opt/sp/share/servoprog/70-servoprog.rules"},
        {"build tree",
         {"src/packaging/linux/70-servoprog.rules", "src/build/src/ui/servoprog"},
         "src/build/src/ui",
         State::NotInstalled,
         "src/packaging/linux/70-servoprog.rules"},
        // A program that only shares the beginning of its path with the build tree isn't in it.
        {"beside the build tree",
         {"src/packaging/linux/70-servoprog.rules", "src/build2/servoprog"},
         "src/build2",
         State::Unknown,
         ""},
        // A packaged program must not send its user into the tree it was built from.
        {"moved program",
         {"src/packaging/linux/70-servoprog.rules", "elsewhere/servoprog"},
         "elsewhere",
         State::Unknown,
         ""},
        {"a directory of that name is no rule",
         {"usr/lib/udev/rules.d/70-servoprog.rules/x"},
         "",
         State::Unknown,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root.path()));
        for (const QString& f : c.files)
            put(f);
        mkdir(QStringLiteral("opt/sp/bin"));
        mkdir(QStringLiteral("src/build"));
        UdevRuleSearch s = search();
        if (*c.programDirectory)
            s.programDirectory = at(QLatin1String(c.programDirectory));
        const UdevRuleLocation found = locateUdevRule(s);
        EXPECT_EQ(int(found.state), int(c.state));
        EXPECT_EQ(found.path.toStdString(),
                  *c.path ? at(QLatin1String(c.path)).toStdString() : std::string());
    }
}

// The hint used to name packaging/linux/70-servoprog.rules, a path that exists only in the
// source tree, whatever had been installed.
TEST(UdevRuleHint, SaysWhatToDoForWhereTheRuleIs) {
    using State = UdevRuleLocation::State;
    const QString installed = QStringLiteral("/usr/lib/udev/rules.d/70-servoprog.rules");
    const QString hint = udevRuleHint({State::Installed, installed});
    EXPECT_TRUE(hint.contains(installed + QStringLiteral(" is installed"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(udevReloadCommand()));
    EXPECT_FALSE(hint.contains(QStringLiteral("install -m")));

    const QString copy = QStringLiteral("/home/u/.local/share/servoprog/70-servoprog.rules");
    const QString notInstalled = udevRuleHint({State::NotInstalled, copy});
    EXPECT_TRUE(notInstalled.startsWith(QStringLiteral("Install the udev rule with \"")));
    EXPECT_TRUE(notInstalled.contains(
        QStringLiteral("sudo install -m 644 %1 /etc/udev/rules.d/ && ").arg(copy)))
        << notInstalled.toStdString();
    EXPECT_TRUE(notInstalled.contains(udevReloadCommand()));

    EXPECT_TRUE(udevRuleHint({}).contains(QLatin1String(UdevRuleFileName)));
}

// The install command is pasted into a shell: a path with a space or a quote must reach it as
// one argument, unchanged.
TEST(UdevRuleHint, TheInstallCommandQuotesAPathForTheShell) {
    const char* paths[] = {"/opt/sp/share/servoprog/70-servoprog.rules",
                           "/home/a user/share/servoprog/70-servoprog.rules",
                           "/home/it's $HOME `x`/70-servoprog.rules"};
    for (const char* p : paths) {
        const QString path = QString::fromUtf8(p);
        const QString command = udevRuleInstallCommand(path);
        const QString head = QStringLiteral("sudo install -m 644 ");
        const QString tail = QStringLiteral(" /etc/udev/rules.d/ && ") + udevReloadCommand();
        ASSERT_TRUE(command.startsWith(head)) << command.toStdString();
        ASSERT_TRUE(command.endsWith(tail)) << command.toStdString();
        const QString argument =
            command.mid(head.size(), command.size() - head.size() - tail.size());
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf %s ") + argument});
        ASSERT_TRUE(shell.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).toStdString(), p);
    }
}

// This test program runs from the build tree: unless the rule is installed on this machine,
// the copy it finds is the source tree's, which only works if the build's paths were right.
TEST(UdevRuleHint, ThisBuildFindsItsSourceTreeRule) {
    const UdevRuleLocation found = locateUdevRule(UdevRuleSearch::forThisProgram());
    if (found.state == UdevRuleLocation::State::Installed)
        GTEST_SKIP() << "the rule is installed on this machine, at " << found.path.toStdString();
    EXPECT_EQ(int(found.state), int(UdevRuleLocation::State::NotInstalled));
    EXPECT_EQ(found.path.toStdString(),
              QDir::cleanPath(
                  QStringLiteral(SERVOPROG_TEST_DATA "/../../packaging/linux/70-servoprog.rules"))
                  .toStdString());
    EXPECT_TRUE(HidapiController::openFailureText(QStringLiteral("/dev/hidraw0"), EACCES)
                    .endsWith(QStringLiteral("permission denied. ") + udevRuleHint(found)));
}

} // namespace
