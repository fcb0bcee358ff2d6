#include "toolsettings.h"

#include <QFile>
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
}

TEST(Settings, ReadsDecimalHexAndCodes) {
    QTemporaryDir dir;
    QStringList problems;
    const ToolSettings s = ToolSettings::load(
        writeIni(dir,
                 "[firmware]\nkeyByte=0x1F\ncheckByte=200\n[boot]\nentryCode=0102a0FF\n"
                 "exitCode=ABCDEF\nreplyTimeoutMs=25000\n[links]\nsite=https://example.org/a\n"),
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
                      BadCase{"[boot]\nreplyTimeoutMs=ten\n", "[boot] replyTimeoutMs"}));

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

} // namespace
