// The rules every save and every read of the tool follow: what a save may replace, how much a
// read takes, and which names from a command line can be used as given.
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace servoprog;

namespace {

// Converts a path to the local 8-bit file-name encoding expected by the POSIX calls below.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Each test gets a fresh temporary folder, which is removed when the test ends.
struct SafeFile : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // ASSERT_TRUE inside this void helper only returns from the helper, so the test itself goes on
    // after a failed open.
    void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Builds one file of each kind beside a regular file: a link to it, a link into a missing folder,
// a FIFO, a folder, and a link to a character device.
TEST_F(SafeFile, ASaveReplacesOnlyRegularFiles) {
    write(path("regular.svo"), "old");
    ASSERT_EQ(
        ::symlink(native(path("regular.svo")).constData(), native(path("link.svo")).constData()),
        0);
    ASSERT_EQ(::symlink(native(path("nowhere/target.svo")).constData(),
                        native(path("dangling.svo")).constData()),
              0);
    ASSERT_EQ(::mkfifo(native(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::symlink("/dev/null", native(path("link-to-device")).constData()), 0);

    const struct {
        QString file;
        bool allowed;
        const char* says;
    } cases[] = {
        {path("new.svo"), true, ""},
        {path("regular.svo"), true, ""},
        {path("link.svo"), true, ""},
        {path("dangling.svo"), false, "which doesn't exist"},
        {path("fifo"), false, "a pipe (FIFO)"},
        {path("folder"), false, "a folder"},
        {QStringLiteral("/dev/null"), false, "a character device"},
        {path("link-to-device"), false, "a character device"},
    };
    // An empty says is contained in any string, so allowed cases check only the result; every
    // refusal must also state that nothing was written.
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(checkSaveDestination(c.file, &error), c.allowed) << c.file.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        if (!c.allowed) {
            EXPECT_TRUE(error.contains(QStringLiteral("nothing was written")));
        }
    }
    // Refusing the dangling link must not create its target or its folder.
    EXPECT_FALSE(QFile::exists(path("nowhere/target.svo")));
}

// A save through a link to a regular file writes the file and leaves the link a link.
TEST_F(SafeFile, ASaveThroughALinkKeepsTheLink) {
    write(path("target.svo"), "old");
    ASSERT_EQ(::symlink("target.svo", native(path("link.svo")).constData()), 0);
    // QSaveFile writes into a temporary file and moves it into place on commit. The checks below
    // show the new content reached the link's target while the link itself stayed a link.
    QSaveFile save(path("link.svo"));
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write("new");
    ASSERT_TRUE(save.commit());
    EXPECT_TRUE(QFileInfo(path("link.svo")).isSymLink());
    QFile target(path("target.svo"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("new"));
}

// The limit used to be judged by the file's size, which is 0 for devices and pipes: reading
// /dev/zero went on until the memory ran out.
TEST_F(SafeFile, ReadsAreBoundedWhateverTheFileIs) {
    // 100 bytes are exactly at the limit and accepted; 101 bytes are one over and refused.
    write(path("exact"), QByteArray(100, 'a'));
    write(path("over"), QByteArray(101, 'a'));
    const struct {
        QString file;
        FileRead outcome;
        const char* says;
    } cases[] = {
        {path("exact"), FileRead::Ok, ""},
        {path("over"), FileRead::TooLarge, "larger than 100 bytes"},
        {QStringLiteral("/dev/zero"), FileRead::TooLarge, "larger than 100 bytes"},
        {path("missing"), FileRead::Unreadable, "No such file"},
    };
    // /dev/zero never ends, so only the limit can stop that read; a missing file reports the
    // system's reason.
    for (const auto& c : cases) {
        QByteArray data;
        QString reason;
        EXPECT_EQ(readBoundedFile(c.file, 100, &data, &reason), c.outcome) << c.file.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.says))) << reason.toStdString();
        // Data is filled only on Ok; every failure must leave it empty.
        if (c.outcome == FileRead::Ok) {
            EXPECT_EQ(data, QByteArray(100, 'a'));
        } else {
            EXPECT_TRUE(data.isEmpty());
        }
    }
    // 1024 * 1024 prints as a whole "1 MiB", and 95 stays in bytes.
    EXPECT_EQ(sizeText(1024 * 1024), QStringLiteral("1 MiB"));
    EXPECT_EQ(sizeText(95), QStringLiteral("95 bytes"));
}

// The first argument's bytes are accepted and read back as the same text through fromUtf8. The
// second is refused with the encoding message.
TEST(FileNames, ANameThatCantBeCarriedThroughUnchangedIsRefused) {
    QString name;
    QString error;
    EXPECT_TRUE(fileNameFromArgument(QByteArray("servo \xc3\xa9.svo"), &name, &error));
    EXPECT_EQ(name, QString::fromUtf8("servo \xc3\xa9.svo"));
    EXPECT_FALSE(fileNameFromArgument(QByteArray("latin1 \xe9.svo"), &name, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not valid in this system's encoding")))
        << error.toStdString();
}

} // namespace
