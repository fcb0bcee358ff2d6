// Saving a made *.sfw file: whole or not at all, readable by those it is handed to.
#include "aescipher.h"
#include "firmwarefile.h"
#include "firmwaresave.h"
#include "toolsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

// An unopenable file reads as an empty array, so a missing file shows up as size 0 in an
// expectation rather than as an error.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes the file hold exactly `data`, so a seeded "old" can only survive if the save
// under test fails to replace it.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

/// Points the temporary folder at a folder of the test's own, so leftovers can be seen.
class FirmwareSave : public testing::Test {
protected:
    QTemporaryDir work;
    // `work` is declared before `tempDir`, so it already exists when `filePath` runs here; the
    // "tmp" folder itself is only created in SetUp.
    QString tempDir = work.filePath(QStringLiteral("tmp"));
    // Captured at construction, before SetUp rewrites TMPDIR; a null array means the variable was
    // unset, which TearDown tells apart from one set to an empty value.
    QByteArray savedTmp = qgetenv("TMPDIR");
    ToolSettings settings;
    AesCipher aes;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(tempDir));
        qputenv("TMPDIR", QFile::encodeName(tempDir));
        // Checks that QDir::tempPath follows TMPDIR here; otherwise `leftovers` would look in a
        // folder no temporary file ever went to.
        ASSERT_EQ(QDir::tempPath(), QDir(tempDir).absolutePath());
    }
    void TearDown() override {
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }
    QStringList leftovers() const {
        // Hidden entries count too, so a dot-named temporary file left behind is still seen.
        return QDir(tempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(FirmwareSave, MakerReplacesOnlyWithACompleteFile) {
    const QString path = work.filePath(QStringLiteral("out.sfw"));
    writeAll(path, "old");
    QString error;
    ASSERT_TRUE(makeFirmwareFile(aes, "@0102AB\n", path, settings, &error));
    // The eight bytes of text come out as a 32-byte file, and the three bytes of "old" are gone.
    EXPECT_EQ(readAll(path).size(), 32);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther), QFile::ReadOther);
    // Files only, so the "tmp" folder is not listed; nothing else sits beside the target.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList({"out.sfw"}));
    // Reading the file back gives the text line without its newline.
    EXPECT_EQ(loadFirmwareLines(aes, path.toStdString(), settings).lines,
              std::vector<std::string>({"@0102AB"}));

    // The parent folders don't exist, so the save must fail and say which file it could not write.
    const QString nowhere = work.filePath(QStringLiteral("no/folder/out.sfw"));
    EXPECT_FALSE(makeFirmwareFile(aes, "@0102AB\n", nowhere, settings, &error));
    EXPECT_TRUE(error.contains(QLatin1String("out.sfw"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_TRUE(leftovers().isEmpty());
}
