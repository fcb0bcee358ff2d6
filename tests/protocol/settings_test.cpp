#include "toolsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace servoprog;

namespace {

QString writeIni(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("servoprog.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

TEST(Settings, MissingFileGivesDefaultsAndNoProblems) {
    QTemporaryDir dir;
    QStringList problems;
    const ToolSettings s = ToolSettings::load(dir.filePath(QStringLiteral("none.ini")), &problems);
    const ToolSettings defaults;
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(s.keyByte, defaults.keyByte);
    EXPECT_EQ(s.entryCode, defaults.entryCode);
    EXPECT_EQ(s.site, defaults.site);
    EXPECT_EQ(s.bootReplyTimeout, std::chrono::milliseconds(10000));
    EXPECT_EQ(s.traceMaxMiB, 64);
    EXPECT_EQ(s.productionRestartTimeout, std::chrono::milliseconds(10000));
}

TEST(Settings, ReadsTheProductionRestartBound) {
    QTemporaryDir dir;
    QStringList problems;
    const ToolSettings s =
        ToolSettings::load(writeIni(dir, "[production]\nrestartTimeoutMs=2500\n"), &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(s.productionRestartTimeout, std::chrono::milliseconds(2500));
}

TEST(Settings, ReadsDecimalHexAndCodes) {
    QTemporaryDir dir;
    QStringList problems;
    const ToolSettings s = ToolSettings::load(
        writeIni(dir, "[firmware]\nkeyByte=0x1F\ncheckByte=200\n[boot]\nentryCode=0102a0FF\n"
                      "exitCode=ABCDEF\nreplyTimeoutMs=25000\n[links]\nsite=https://example.org/a\n"
                      "[trace]\nmaxMiB=1\n"),
        &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(s.keyByte, 0x1F);
    EXPECT_EQ(s.checkByte, 200);
    std::uint8_t entry[4];
    s.entryBytes(entry);
    EXPECT_EQ(std::vector<int>(entry, entry + 4), (std::vector<int>{0x01, 0x02, 0xA0, 0xFF}));
    std::uint8_t exit[3];
    s.exitBytes(exit);
    EXPECT_EQ(std::vector<int>(exit, exit + 3), (std::vector<int>{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(s.site, QStringLiteral("https://example.org/a"));
    EXPECT_EQ(s.bootReplyTimeout, std::chrono::milliseconds(25000));
    EXPECT_EQ(s.traceMaxMiB, 1);
}

struct BadCase {
    const char* ini;
    const char* key;
};

class BadSetting : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSetting, KeepsDefaultAndNamesTheKeyOnce) {
    QTemporaryDir dir;
    QStringList problems;
    const ToolSettings s = ToolSettings::load(writeIni(dir, GetParam().ini), &problems);
    const ToolSettings defaults;
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QString::fromLatin1(GetParam().key)))
        << problems[0].toStdString();
    EXPECT_EQ(s.keyByte, defaults.keyByte);
    EXPECT_EQ(s.checkByte, defaults.checkByte);
    EXPECT_EQ(s.entryCode, defaults.entryCode);
    EXPECT_EQ(s.exitCode, defaults.exitCode);
    EXPECT_EQ(s.support, defaults.support);
    EXPECT_EQ(s.bootReplyTimeout, defaults.bootReplyTimeout);
    EXPECT_EQ(s.traceMaxMiB, defaults.traceMaxMiB);
    if (QString::fromLatin1(GetParam().key).startsWith(QLatin1String("[trace]"))) {
        EXPECT_TRUE(problems[0].contains(QStringLiteral("using the default 64")))
            << problems[0].toStdString();
    }
    EXPECT_EQ(s.productionRestartTimeout, defaults.productionRestartTimeout);
    if (QString::fromLatin1(GetParam().key).startsWith(QLatin1String("[firmware]"))) {
        // The firmware bytes are secrets: their values never appear in a message.
        for (int secret : {defaults.keyByte, defaults.checkByte}) {
            EXPECT_FALSE(problems[0].contains(QString::number(secret)));
            EXPECT_FALSE(problems[0].contains(QString::number(secret, 16), Qt::CaseInsensitive));
        }
    }
    if (QString::fromLatin1(GetParam().key).startsWith(QLatin1String("[boot]"))) {
        // Nor do the codes the boot loader demands: the message used to print the built-in one.
        EXPECT_FALSE(
            problems[0].contains(QString::number(defaults.entryCode, 16), Qt::CaseInsensitive));
        EXPECT_FALSE(
            problems[0].contains(QString::number(defaults.exitCode, 16), Qt::CaseInsensitive));
        EXPECT_TRUE(problems[0].contains(QStringLiteral("the built-in default")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadSetting,
    ::testing::Values(BadCase{"[firmware]\nkeyByte=256\n", "[firmware] keyByte"},
                      BadCase{"[firmware]\nkeyByte=0xZZ\n", "[firmware] keyByte"},
                      BadCase{"[firmware]\ncheckByte=-1\n", "[firmware] checkByte"},
                      BadCase{"[boot]\nentryCode=1234567\n", "[boot] entryCode"},
                      BadCase{"[boot]\nentryCode=1234567G\n", "[boot] entryCode"},
                      BadCase{"[boot]\nexitCode=0x1234\n", "[boot] exitCode"},
                      BadCase{"[links]\nsupport=file:///etc/passwd\n", "[links] support"},
                      BadCase{"[boot]\nreplyTimeoutMs=99\n", "[boot] replyTimeoutMs"},
                      BadCase{"[boot]\nreplyTimeoutMs=600001\n", "[boot] replyTimeoutMs"},
                      BadCase{"[boot]\nreplyTimeoutMs=2.5\n", "[boot] replyTimeoutMs"},
                      BadCase{"[boot]\nreplyTimeoutMs=ten\n", "[boot] replyTimeoutMs"},
                      BadCase{"[production]\nrestartTimeoutMs=9\n", "restartTimeoutMs"},
                      BadCase{"[production]\nrestartTimeoutMs=ten\n", "restartTimeoutMs"},
                      BadCase{"[folders]\nopen=relative/dir\n", "[folders] open"},
                      BadCase{"[production]\nrecord=units.csv\n", "[production] record"},
                      // No limit at all is what let a trace fill the disk.
                      BadCase{"[trace]\nmaxMiB=0\n", "[trace] maxMiB"},
                      BadCase{"[trace]\nmaxMiB=65537\n", "[trace] maxMiB"},
                      BadCase{"[trace]\nmaxMiB=64MB\n", "[trace] maxMiB"}));

// QSettings reads a file whole: a pipe would hang the start, a device fill the memory.
TEST(Settings, ASettingsPathThatIsNoRegularFileGivesTheDefaults) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("servoprog.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        QStringList problems;
        const ToolSettings s = ToolSettings::load(path, &problems);
        ASSERT_EQ(problems.size(), 1) << path.toStdString();
        EXPECT_TRUE(problems[0].contains(QStringLiteral("not a regular file")))
            << problems[0].toStdString();
        EXPECT_EQ(s.entryCode, ToolSettings().entryCode);
    }
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// What the window remembers goes into the user's own file: a rewrite through QSettings would
// drop the comments, reorder the groups and quote the user's values its own way.
struct StoreCase {
    const char* before;
    const char* key;
    const char* after;
};

TEST(SettingsStore, ChangesOnlyTheKeyItSets) {
    const StoreCase cases[] = {
        // A missing file is made with the group.
        {nullptr, "folders/open", "[folders]\nopen=\"/v\"\n"},
        // The key replaced where it stands; comments, other keys and their order stay.
        {"; mine\n[write]\nverify=false ; off\n# note\n[links]\nsite=https://a.example/\n",
         "write/verify",
         "; mine\n[write]\nverify=\"/v\"\n# note\n[links]\nsite=https://a.example/\n"},
        // Added after the group's last key, before the blank line and comment that end it.
        {"[folders]\nsave=\"/s\"\n\n; next\n[boot]\nreplyTimeoutMs=20000\n", "folders/open",
         "[folders]\nsave=\"/s\"\nopen=\"/v\"\n\n; next\n[boot]\nreplyTimeoutMs=20000\n"},
        // A new group at the end, a file without a last line end mended.
        {"[boot]\nreplyTimeoutMs=20000", "production/record",
         "[boot]\nreplyTimeoutMs=20000\n\n[production]\nrecord=\"/v\"\n"},
        // The same key in another group and a commented-out one are not this key.
        {"[links]\nopen=x\n[folders]\n;open=old\n", "folders/open",
         "[links]\nopen=x\n[folders]\nopen=\"/v\"\n;open=old\n"},
        // A value continued on the next line is replaced whole.
        {"[folders]\nopen=\"/a\\\n/b\"\nsave=\"/s\"\n", "folders/open",
         "[folders]\nopen=\"/v\"\nsave=\"/s\"\n"},
        // Every copy of the key (QSettings takes the last), in each part of the group.
        {"[folders]\nopen = \"/1\"\n[boot]\n[folders]\nopen=\"/2\"\n", "folders/open",
         "[folders]\nopen=\"/v\"\n[boot]\n[folders]\nopen=\"/v\"\n"},
        // Windows line ends stay.
        {"[folders]\r\nsave=\"/s\"\r\n", "folders/open",
         "[folders]\r\nsave=\"/s\"\r\nopen=\"/v\"\r\n"},
    };
    for (const StoreCase& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("servoprog/servoprog.ini"));
        if (c.before) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("servoprog"))));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        QString error;
        ASSERT_TRUE(ToolSettings::store(path, QLatin1String(c.key), QStringLiteral("/v"), &error))
            << error.toStdString();
        EXPECT_EQ(readAll(path).toStdString(), std::string(c.after))
            << (c.before ? c.before : "(no file)");
    }
}

TEST(SettingsStore, WhatIsStoredLoadsBackExactly) {
    const QString values[] = {
        QStringLiteral("/home/u/servos"),
        QStringLiteral("/home/u/a,b; c # d = e"),
        QStringLiteral("/home/u/\"quoted\" and \\back\\slash\\"),
        QString::fromUtf8("/home/u/Servoeinstellungen f\xc3\xbcr \xe6\xb5\x8b\xe8\xaf\x95"),
        QStringLiteral("/  leading and trailing  "),
        QStringLiteral("/tab\there\nline\x01"
                       "ab"),
    };
    QTemporaryDir dir;
    QString path;
    int n = 0;
    for (const QString& value : values) {
        // A file of its own for each value: QSettings keeps what it read of a path and trusts
        // it while the file's size and time stamp stay the same, and two values can give files
        // of one size stored within one tick of the file system's clock.
        path = dir.filePath(QStringLiteral("servoprog-%1.ini").arg(++n));
        QString error;
        ASSERT_TRUE(ToolSettings::store(path, QStringLiteral("folders/open"), value, &error));
        ASSERT_TRUE(ToolSettings::store(path, QStringLiteral("production/profile"),
                                        value + QStringLiteral("/p.svo"), &error));
        QStringList problems;
        const ToolSettings s = ToolSettings::load(path, &problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        EXPECT_EQ(s.remembered.value(QStringLiteral("folders/open")), value);
        EXPECT_EQ(s.remembered.value(QStringLiteral("production/profile")),
                  value + QStringLiteral("/p.svo"));
    }
    // QSettings takes a leading "@" for a type tag unless it is doubled.
    QString error;
    ASSERT_TRUE(
        ToolSettings::store(path, QStringLiteral("links/note"), QStringLiteral("@x"), &error));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("links/note")),
              QStringLiteral("@x"));
}

TEST(SettingsStore, RememberKeepsTheValueAndWritesOnlyWithAFile) {
    QTemporaryDir dir;
    ToolSettings none;
    QString error;
    EXPECT_TRUE(none.remember(QStringLiteral("folders/save"), QStringLiteral("/s"), &error));
    EXPECT_EQ(none.remembered.value(QStringLiteral("folders/save")), QStringLiteral("/s"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "defaults came from no file";

    const QString path = dir.filePath(QStringLiteral("servoprog.ini"));
    ToolSettings loaded = ToolSettings::load(path, nullptr);
    EXPECT_EQ(loaded.path, path);
    EXPECT_TRUE(loaded.remember(QStringLiteral("folders/save"), QStringLiteral("/s"), &error));
    EXPECT_EQ(ToolSettings::load(path, nullptr).remembered.value(QStringLiteral("folders/save")),
              QStringLiteral("/s"));
}

// Nothing but a regular file is replaced, and a file too large to have been read is not
// rewritten from a part of it.
TEST(SettingsStore, RefusesWhatItCouldNotRewriteWhole) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large.ini"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024 * 1024 + 1, ';'));
    }
    const QString blocked = dir.filePath(QStringLiteral("file/servoprog.ini"));
    {
        QFile f(dir.filePath(QStringLiteral("file")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString& path : {fifo, dir.path(), large, blocked}) {
        QString error;
        EXPECT_FALSE(
            ToolSettings::store(path, QStringLiteral("folders/open"), QStringLiteral("/v"), &error))
            << path.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
    }
    EXPECT_EQ(QFileInfo(large).size(), 1024 * 1024 + 1);
}

} // namespace
