// The Debian package and the install rules, checked as a user's machine sees them: what the
// package holds and where, what Debian's and the desktop's validators say, that the installed
// programs run and find their udev rule, and that an install into any prefix puts the rule
// where udev reads it.
#include "udevrule.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <set>
#include <string>

using namespace servoprog;

namespace {

const QString Version = QStringLiteral(SERVOPROG_VERSION);
const QString SourceDir = QStringLiteral(SERVOPROG_SOURCE_DIR);

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    Outcome r;
    if (!p.waitForFinished(120000)) {
        r.err = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The first of the tools that isn't installed, or nothing.
std::string missingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return tool;
    return {};
}

#define SKIP_WITHOUT(...)                                                                          \
    if (const std::string missing = missingTool({__VA_ARGS__}); !missing.empty())                  \
    GTEST_SKIP() << missing << " is missing (tools/deps.sh installs it)"

// The package the packaging_build test made for this run; ctest runs that one first.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList debs =
            QDir(QStringLiteral(SERVOPROG_PACKAGE_DIR)).entryList({QStringLiteral("*.deb")});
        if (debs.size() != 1)
            GTEST_SKIP() << "no package in " SERVOPROG_PACKAGE_DIR
                            ": ctest builds it first in the packaging_build test (skipped when "
                            "dpkg-deb is missing; see its output)";
        deb = QStringLiteral(SERVOPROG_PACKAGE_DIR "/") + debs.first();
    }

    // The package unpacked as dpkg would, under a temporary root.
    QString unpacked() {
        if (!root.isValid())
            return QString();
        const Outcome x = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()});
        EXPECT_EQ(x.exitCode, 0) << x.err.toStdString();
        return root.path();
    }

    QString deb;
    QTemporaryDir root;
};

TEST_F(Package, HoldsEveryFileWhereTheSystemLooksForIt) {
    SKIP_WITHOUT("dpkg-deb");
    const Outcome list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // "-rw-r--r-- root/root  123 2026-12-13 05:00 ./usr/bin/servoctl"
    std::set<std::string> files;
    const QRegularExpression line(QStringLiteral("^(\\S+) (\\S+)\\s+\\d+ \\S+ \\S+ \\.(/\\S*)$"));
    for (const QString& l : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        const QString path = m.captured(3);
        EXPECT_EQ(m.captured(2).toStdString(), "root/root") << path.toStdString();
        // Nothing outside /usr: no configuration files, nothing under /usr/local.
        EXPECT_TRUE(path == QLatin1String("/") || path.startsWith(QLatin1String("/usr/")))
            << path.toStdString();
        EXPECT_FALSE(path.startsWith(QLatin1String("/usr/local"))) << path.toStdString();
        if (m.captured(1).startsWith(QLatin1Char('-'))) {
            const bool program = path.startsWith(QLatin1String("/usr/bin/"));
            EXPECT_EQ(m.captured(1).toStdString(), program ? "-rwxr-xr-x" : "-rw-r--r--")
                << path.toStdString();
            files.insert(path.toStdString());
        }
    }
    const std::set<std::string> expected = {
        "/usr/bin/servoprog",
        "/usr/bin/servoctl",
        "/usr/lib/udev/rules.d/70-servoprog.rules",
        "/usr/share/applications/servoprog.desktop",
        "/usr/share/icons/hicolor/scalable/apps/servoprog.svg",
        "/usr/share/metainfo/org.servoprog.servoprog.metainfo.xml",
        "/usr/share/man/man1/servoprog.1.gz",
        "/usr/share/man/man1/servoctl.1.gz",
        "/usr/share/bash-completion/completions/servoctl",
        "/usr/share/doc/servoprog/README.md",
        "/usr/share/doc/servoprog/copyright",
        "/usr/share/doc/servoprog/changelog.gz",
    };
    EXPECT_EQ(files, expected);
}

TEST_F(Package, DependsOnWhatItsProgramsLinkAndAppliesTheRuleWhenInstalled) {
    SKIP_WITHOUT("dpkg-deb");
    const Outcome fields =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                         QStringLiteral("Version"), QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.toStdString();
    EXPECT_TRUE(fields.out.contains(QStringLiteral("Package: servoprog\n")));
    EXPECT_TRUE(fields.out.contains(QStringLiteral("Version: ") + Version + QLatin1Char('\n')))
        << fields.out.toStdString();
    // Only dpkg knows these package names; none is written down in the build.
    // libssl comes from dpkg-query: the programs load libcrypto only to decipher firmware, so
    // dpkg-shlibdeps can't see it.
    for (const char* library :
         {"libqt6core6", "libqt6widgets6", "libhidapi-hidraw0", "libudev1", "libssl"})
        EXPECT_TRUE(fields.out.contains(QLatin1String(library)))
            << library << " missing from " << fields.out.toStdString();

    const Outcome postinst =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb, QStringLiteral("postinst")});
    ASSERT_EQ(postinst.exitCode, 0) << postinst.err.toStdString();
    EXPECT_TRUE(postinst.out.contains(QStringLiteral("udevadm control --reload-rules")));
    EXPECT_TRUE(postinst.out.contains(QStringLiteral("udevadm trigger --subsystem-match=hidraw")));
    // No conffiles: removal leaves nothing of the package's behind.
    const Outcome conffiles =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb, QStringLiteral("conffiles")});
    EXPECT_NE(conffiles.exitCode, 0) << conffiles.out.toStdString();
}

TEST_F(Package, DesktopEntryAndMetainfoPassTheirValidators) {
    SKIP_WITHOUT("dpkg-deb", "desktop-file-validate", "appstreamcli");
    const QString r = unpacked();
    ASSERT_FALSE(r.isEmpty());
    const Outcome desktop = run(QStringLiteral("desktop-file-validate"),
                                {r + QStringLiteral("/usr/share/applications/servoprog.desktop")});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out.toStdString() << desktop.err.toStdString();
    EXPECT_TRUE(desktop.out.trimmed().isEmpty()) << desktop.out.toStdString();
    // Without the network: the project's pages are checked where they are published.
    const Outcome metainfo =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
             r + QStringLiteral("/usr/share/metainfo/org.servoprog.servoprog.metainfo.xml")});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
}

// Warnings lintian may give and we keep are listed in docs/building.md with the reason.
TEST_F(Package, LintianFindsNoErrors) {
    SKIP_WITHOUT("dpkg-deb", "lintian");
    const Outcome lintian =
        run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    // The warnings it kept, for the log.
    std::cout << lintian.out.toStdString();
}

TEST_F(Package, InstalledProgramsRunAndFindTheirRule) {
    SKIP_WITHOUT("dpkg-deb");
    const QString r = unpacked();
    ASSERT_FALSE(r.isEmpty());
    for (const char* program : {"servoctl", "servoprog"}) {
        const Outcome version = run(r + QStringLiteral("/usr/bin/") + QLatin1String(program),
                                    {QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0) << program << ": " << version.err.toStdString();
        EXPECT_EQ(version.out.trimmed().toStdString(),
                  (QLatin1String(program) + QLatin1Char(' ') + Version).toStdString());
    }
    // What the installed programs see, with the unpacked root standing in for /.
    UdevRuleSearch search = UdevRuleSearch::forThisProgram();
    for (QString& d : search.udevDirectories)
        d.prepend(r);
    search.programDirectory = r + QStringLiteral("/usr/bin");
    const UdevRuleLocation found = locateUdevRule(search);
    EXPECT_EQ(int(found.state), int(UdevRuleLocation::State::Installed));
    EXPECT_EQ(found.path.toStdString(),
              (r + QStringLiteral("/usr/lib/udev/rules.d/70-servoprog.rules")).toStdString());
    EXPECT_EQ(readText(found.path),
              readText(SourceDir + QStringLiteral("/packaging/linux/70-servoprog.rules")));
}

// An install into /opt (or /usr/local) used to put the rule under the prefix, where udev never
// looks. One that can't write udev's directory keeps the rule with its data, and the
// programs then name that copy.
TEST(Install, PutsTheRuleWhereUdevReadsWhateverThePrefix) {
    const QString prefix = QStringLiteral("/opt/servoprog");
    for (const bool udevWritable : {true, false}) {
        SCOPED_TRACE(udevWritable ? "udev's directory writable" : "udev's directory not writable");
        QTemporaryDir destdir;
        ASSERT_TRUE(destdir.isValid());
        const QString d = destdir.path();
        if (!udevWritable) {
            // A file where the directory should be stops even root from writing there.
            ASSERT_TRUE(QDir().mkpath(d + QStringLiteral("/usr/lib")));
            QFile blocker(d + QStringLiteral("/usr/lib/udev"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), d);
        const Outcome install =
            run(QStringLiteral(SERVOPROG_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(SERVOPROG_BUILD_DIR),
                 QStringLiteral("--prefix"), prefix},
                env);
        ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();

        const QString inUdev = d + QStringLiteral(SERVOPROG_UDEV_RULES_DIR "/70-servoprog.rules");
        const QString withData = d + prefix + QStringLiteral("/share/servoprog/70-servoprog.rules");
        EXPECT_EQ(QFileInfo(inUdev).isFile(), udevWritable);
        EXPECT_EQ(QFileInfo(withData).isFile(), !udevWritable);
        EXPECT_FALSE(QFileInfo::exists(d + prefix + QStringLiteral("/lib/udev")));
        EXPECT_EQ(install.err.contains(QStringLiteral("sudo install -m 644 ") + withData),
                  !udevWritable)
            << install.err.toStdString();

        UdevRuleSearch search = UdevRuleSearch::forThisProgram();
        for (QString& dir : search.udevDirectories)
            dir.prepend(d);
        search.programDirectory = d + prefix + QStringLiteral("/bin");
        ASSERT_TRUE(QFileInfo(search.programDirectory + QStringLiteral("/servoprog")).isFile());
        const UdevRuleLocation found = locateUdevRule(search);
        EXPECT_EQ(found.path.toStdString(), (udevWritable ? inUdev : withData).toStdString());
        EXPECT_EQ(int(found.state), int(udevWritable ? UdevRuleLocation::State::Installed
                                                     : UdevRuleLocation::State::NotInstalled));
    }
}

QString desktopKey(const QString& text, const char* key) {
    const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(QLatin1String(key)),
                                QRegularExpression::MultilineOption);
    return re.match(text).captured(1);
}

QString xmlElement(const QString& text, const char* element) {
    const QRegularExpression re(
        QStringLiteral("<%1(?: [^>]*)?>([^<]*)</%1>").arg(QLatin1String(element)));
    return re.match(text).captured(1).trimmed();
}

// The name and one-line description a user sees in the menu, the software centre and man
// agree, and so does every version the package states.
TEST(OneName, DesktopEntryMetainfoAndManualPagesAgree) {
    const QString desktop =
        readText(SourceDir + QStringLiteral("/packaging/linux/servoprog.desktop"));
    const QString metainfo = readText(
        SourceDir + QStringLiteral("/packaging/linux/org.servoprog.servoprog.metainfo.xml"));
    const QString manual = readText(SourceDir + QStringLiteral("/docs/man/servoprog.1"));
    const QString ctlManual = readText(SourceDir + QStringLiteral("/docs/man/servoctl.1"));
    const QString changelog = readText(SourceDir + QStringLiteral("/packaging/debian/changelog"));
    ASSERT_FALSE(desktop.isEmpty());
    ASSERT_FALSE(metainfo.isEmpty());
    ASSERT_FALSE(manual.isEmpty());
    ASSERT_FALSE(ctlManual.isEmpty());
    ASSERT_FALSE(changelog.isEmpty());

    const QString name = desktopKey(desktop, "Name");
    const QString summary = desktopKey(desktop, "Comment");
    EXPECT_EQ(name.toStdString(), "servoprog");
    EXPECT_EQ(xmlElement(metainfo, "name"), name);
    EXPECT_EQ(xmlElement(metainfo, "summary"), summary);
    EXPECT_EQ(xmlElement(metainfo, "launchable").toStdString(), "servoprog.desktop");
    EXPECT_TRUE(QFileInfo::exists(SourceDir + QStringLiteral("/packaging/linux/") +
                                  desktopKey(desktop, "Icon") + QStringLiteral(".svg")));

    // ".SH NAME" then "servoprog \- program digital RC servos ...": the description as a
    // sentence in the manual's lower case.
    const QRegularExpression nameLine(QStringLiteral("\\.SH NAME\\n(\\S+) \\\\- (.*)\\n"));
    const auto m = nameLine.match(manual);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1), name);
    EXPECT_EQ(m.captured(2).toStdString(),
              summary.left(1).toLower().toStdString() + summary.mid(1).toStdString());
    EXPECT_TRUE(nameLine.match(ctlManual).captured(2).startsWith(m.captured(2)));

    // Versions: the release notes, both manual pages, the Debian changelog, the build.
    const QRegularExpression release(QStringLiteral("<release version=\"([^\"]+)\""));
    EXPECT_EQ(release.match(metainfo).captured(1), Version);
    for (const QString& page : {manual, ctlManual})
        EXPECT_TRUE(page.contains(QStringLiteral("\"servoprog %1\"").arg(Version)));
    EXPECT_TRUE(changelog.startsWith(QStringLiteral("servoprog (%1) ").arg(Version)));
}

} // namespace
