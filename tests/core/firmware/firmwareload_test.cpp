// Decryption through the temporary file, the pre-flight check and the *.sfw maker.
#include "aescipher.h"
#include "firmwarefile.h"
#include "firmwaremaker.h"
#include "toolsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace servoprog;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

/// Points the temporary folder at a folder of the test's own, so leftovers can be seen.
class FirmwareLoad : public testing::Test {
protected:
    QTemporaryDir work;
    QString tempDir = work.filePath(QStringLiteral("tmp"));
    QByteArray savedTmp = qgetenv("TMPDIR");
    ToolSettings settings;
    AesCipher aes;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(tempDir));
        qputenv("TMPDIR", QFile::encodeName(tempDir));
        ASSERT_EQ(QDir::tempPath(), QDir(tempDir).absolutePath());
    }
    void TearDown() override {
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }
    QStringList leftovers() const {
        return QDir(tempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString make(const QByteArray& text, const QString& name = QStringLiteral("fw.sfw")) {
        const QString path = work.filePath(name);
        QString error;
        EXPECT_TRUE(makeFirmwareFile(aes, text, path, settings, &error)) << error.toStdString();
        return path;
    }
    FirmwarePreflight preflight(const QByteArray& text) {
        return preflightFirmware(loadFirmwareLines(aes, make(text), settings));
    }
};

} // namespace

TEST_F(FirmwareLoad, DecryptsToLinesAndLeavesNoTemporaryFile) {
    aes.setKeyLength(32);
    const QString path = make("@0102SV1270\r\n$0A0B\r\n\r\n:00000001FF\r\n");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    const FirmwareText text = loadFirmwareLines(aes, path, settings);
    EXPECT_EQ(text.decryptResult, AesCipher::DecOk);
    EXPECT_TRUE(text.error.isEmpty());
    EXPECT_EQ(text.lines, QStringList({"@0102SV1270", "$0A0B", "", ":00000001FF"}));
    EXPECT_EQ(aes.keyLength(), 16);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(FirmwareLoad, FilesThatDontDecryptAreRefusedAndLeaveNoTemporaryFile) {
    const QByteArray text = "@0102SV1270\r\n" + QByteArray(200, 'x') + "\r\n";
    const QString good = make(text);
    const QByteArray encrypted = readAll(good);
    ASSERT_EQ(encrypted.size(), 16 + 224);

    const QString missing = work.filePath(QStringLiteral("missing.sfw"));
    const QString fewBytes = work.filePath(QStringLiteral("few.sfw"));
    writeAll(fewBytes, encrypted.left(encrypted.size() - 3));
    const QString oneBlock = work.filePath(QStringLiteral("block.sfw"));
    writeAll(oneBlock, encrypted.left(encrypted.size() - 16));
    const QString plain = work.filePath(QStringLiteral("plain.sfw"));
    writeAll(plain, text);

    ToolSettings otherKey = settings;
    otherKey.keyByte ^= 0x01;
    ToolSettings otherCheck = settings;
    otherCheck.checkByte ^= 0x80;

    const struct {
        QString path;
        const ToolSettings* with;
        int result;
        const char* says;
    } cases[] = {
        {missing, &settings, 0, "\"missing.sfw\" can't be opened"},
        {good, &otherKey, -1, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
        {good, &otherCheck, -1, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
        {plain, &settings, -1, "\"plain.sfw\" can't be decrypted"},
        {fewBytes, &settings, -2, "\"few.sfw\" is damaged"},
        {oneBlock, &settings, -3, "\"block.sfw\" is cut short"},
    };
    for (const auto& c : cases) {
        const FirmwareText loaded = loadFirmwareLines(aes, c.path, *c.with);
        EXPECT_EQ(loaded.decryptResult, c.result) << c.says;
        const FirmwarePreflight check = preflightFirmware(loaded);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, -1);
        EXPECT_TRUE(check.message.contains(QLatin1String(c.says))) << check.message.toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << c.says;
    }
}

// The one call every front end makes before a run: the file, the configured key and the
// pre-flight, with a cipher of its own so the caller's is left as it was.
TEST_F(FirmwareLoad, CheckingAFileGivesTheUpdatesVerdict) {
    const QString good = make("@0102SV1270\r\n$0A0B\r\n:0201000011223A\r\n");
    const QString missing = work.filePath(QStringLiteral("missing.sfw"));
    ToolSettings otherKey = settings;
    otherKey.keyByte ^= 0x01;
    aes.setKeyLength(32);

    const FirmwarePreflight ok = checkFirmwareFile(good, settings);
    ASSERT_TRUE(ok.ok) << ok.message.toStdString();
    EXPECT_TRUE(ok.message.isEmpty());
    EXPECT_EQ(ok.header.firmwareModel, QStringLiteral("SV1270"));
    ASSERT_EQ(ok.items.size(), 3u);
    EXPECT_TRUE(ok.items[1].erase.has_value());
    ASSERT_TRUE(ok.items[2].record.has_value());
    EXPECT_EQ(ok.items[2].record->count(), 2);

    const struct {
        QString path;
        const ToolSettings* with;
        const char* says;
    } refusals[] = {
        {missing, &settings, "\"missing.sfw\" can't be opened"},
        {good, &otherKey, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
    };
    for (const auto& c : refusals) {
        const FirmwarePreflight check = checkFirmwareFile(c.path, *c.with);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, -1) << c.says;
        EXPECT_TRUE(check.message.contains(QLatin1String(c.says))) << check.message.toStdString();
    }
    EXPECT_EQ(aes.keyLength(), 32);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The decrypted firmware used to pass through a temporary file, which a signal or a crash could
// leave behind; now it stays in memory, and a temporary folder nobody can write to is no
// obstacle.
TEST_F(FirmwareLoad, DecryptsInMemoryWithoutATemporaryFolder) {
    const QString path = make("@0102SV1270\r\n$0000\r\n");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/proc");
    ASSERT_EQ(QDir::tempPath(), QStringLiteral("/proc"));
    const FirmwareText text = loadFirmwareLines(aes, path, settings);
    qputenv("TMPDIR", tmpdir);
    EXPECT_EQ(text.decryptResult, AesCipher::DecOk);
    EXPECT_EQ(text.lines, QStringList({QStringLiteral("@0102SV1270"), QStringLiteral("$0000")}));
    EXPECT_TRUE(preflightFirmware(text).ok);
}

// A header claiming a huge length used to be decrypted whole before line 0 was looked at.
TEST_F(FirmwareLoad, AFileLargerThanAnyFirmwareIsRefusedBeforeDecrypting) {
    const QString huge = work.filePath(QStringLiteral("huge.sfw"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(MaxFirmwareFileSize + 16));
    file.close();
    for (const QString& path : {huge, QStringLiteral("/dev/zero")}) {
        const FirmwareText text = loadFirmwareLines(aes, path, settings);
        EXPECT_EQ(text.decryptResult, AesCipher::DecCantOpen);
        EXPECT_TRUE(text.lines.isEmpty());
        const FirmwarePreflight check = preflightFirmware(text);
        EXPECT_TRUE(check.message.contains(QStringLiteral("is larger than 1 MiB: no servo "
                                                          "firmware is that large")))
            << check.message.toStdString();
    }
    // Exactly at the limit the file is read (and then judged as usual).
    ASSERT_TRUE(QFile::resize(huge, MaxFirmwareFileSize));
    EXPECT_EQ(loadFirmwareLines(aes, huge, settings).decryptResult, AesCipher::DecBadHeader);
}

TEST_F(FirmwareLoad, PreflightRefusalsNameTheLineAndColumns) {
    const QByteArray header = "@0102SV1270\r\n";
    const QByteArray record = ":100000001D66AFF8418AD31C64AFF64188D31A65E8\r\n";
    const struct {
        QByteArray text;
        int line;
        const char* says;
    } cases[] = {
        {"", -1, "holds no lines"},
        {QByteArray("\0@0102SV1270\r\n", 14), -1, "holds no lines"},
        {"@0G02SV1270\r\n", 0, "line 0 (header), columns 2-3: \"0G\" is not a hexadecimal"},
        {"@01\r\n", 0, "line 0 (header) ends before columns 4-5"},
        {header + "$0A0B\r\n$0Ax1\r\n", 2, "line 2, columns 4-5: \"x1\" is not a hexadecimal"},
        {header + record + ":100010005B80A5CAEF14395E83A8CDF2173C6186G8\r\n", 2,
         "line 2, columns 42-43: \"G8\" is not a hexadecimal"},
        {header + ":12000000000102030405060708090A0B0C0D0E0F1011DC\r\n", 1,
         "line 1: the record holds 18 data bytes; at most 17 fit"},
        {header + record + ":10002000ABD0F51A3F6489AED3F81D42678CB1\r\n", 2,
         "line 2 ends before its checksum in columns 42-43"},
        {header + ":10000000" + QByteArray(120, 'A') + "\r\n", 1,
         "line 1 is 129 characters long; a record line may have at most 128"},
        // The header is sent like any other line when it holds a record.
        {"@0102S:00\r\n", 0, "line 0 (header), columns 6-7: \"S:\" is not a hexadecimal"},
        {"@0102\r\n\x01\x02\x03\x04:0000ZZ\r\n", 1,
         "line 1, columns 2-3: \"??\" is not a hexadecimal"},
    };
    for (const auto& c : cases) {
        const FirmwarePreflight check = preflight(c.text);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, c.line) << c.says;
        EXPECT_TRUE(check.message.contains(QLatin1String(c.says))) << check.message.toStdString();
        EXPECT_TRUE(check.items.empty());
    }
}

TEST_F(FirmwareLoad, PreflightAcceptsWhatTheTransferCanSend) {
    const QByteArray text = "@1A2Bsv 1270\n"
                            "$0a0b\n"
                            "\n"
                            ":1101230000112233445566778899AABBCCDDEEFF10C3\n"
                            ":020000001122CB$\n"
                            ":020000040000FA\n"
                            "junk that is skipped 00\n"
                            ":00000001FF\n"
                            ":10000000" +
                            QByteArray(119, 'A') + "\n"; // 128 characters, odd tail ignored
    const FirmwarePreflight check = preflight(text);
    ASSERT_TRUE(check.ok) << check.message.toStdString();
    EXPECT_TRUE(check.message.isEmpty());
    EXPECT_EQ(check.header.targetA, 0x1A);
    EXPECT_EQ(check.header.firmwareModel, QStringLiteral("sv1270"));
    ASSERT_EQ(check.items.size(), 9u);

    const struct {
        bool erase, record;
    } kinds[] = {{false, false}, {true, false},  {false, false}, {false, true}, {true, true},
                 {false, false}, {false, false}, {false, false}, {false, true}};
    for (std::size_t j = 0; j < check.items.size(); ++j) {
        EXPECT_EQ(bool(check.items[j].erase), kinds[j].erase) << j;
        EXPECT_EQ(bool(check.items[j].record), kinds[j].record) << j;
    }
    EXPECT_EQ(check.items[1].erase->byte1, 0x0A);
    EXPECT_EQ(check.items[1].erase->byte2, 0x0B);
    EXPECT_EQ(check.items[3].record->checksum(), 0xC3);
    EXPECT_EQ(check.items[4].erase->byte1, 0x02);
    EXPECT_EQ(check.items[4].record->checksum(), 0xCB);
}

// image.hex is `objcopy -I binary -O ihex --change-addresses 0x10000 --set-start 0x10000
// image.bin image.hex`: 16-byte records, an extended segment address record, a start record
// and the end-of-file record. Extended addresses are not honoured, so the records' 16-bit
// addresses place the binary from 0.
TEST_F(FirmwareLoad, ObjcopyImageConvertsToExactlyTheBinary) {
    const QString data = QStringLiteral(SERVOPROG_TEST_DATA "/firmware/");
    const QByteArray binary = readAll(data + QStringLiteral("image.bin"));
    const QByteArray hexFile = readAll(data + QStringLiteral("image.hex"));
    ASSERT_EQ(binary.size(), 200);
    ASSERT_TRUE(hexFile.startsWith(":020000021000EC\r\n"));

    const QByteArray text = "@3C5AAB 12   \r\n$0100\r\n$0101\r\n" + hexFile;
    const FirmwarePreflight check = preflight(text);
    ASSERT_TRUE(check.ok) << check.message.toStdString();
    ASSERT_EQ(check.items.size(), 3u + 16u);
    EXPECT_EQ(check.header.firmwareModel, QStringLiteral("AB12"));

    std::map<int, std::uint8_t> image;
    int records = 0;
    for (std::size_t j = 0; j < check.items.size(); ++j) {
        const auto& record = check.items[j].record;
        if (!record)
            continue;
        ++records;
        const auto& b = record->bytes;
        ASSERT_EQ(b[3], 0x00);
        unsigned sum = 0;
        for (std::uint8_t x : b)
            sum += x;
        EXPECT_EQ(sum % 256, 0u) << "checksum of line " << j;
        const int address = b[1] << 8 | b[2];
        for (int i = 0; i < record->count(); ++i)
            EXPECT_TRUE(image.emplace(address + i, b[std::size_t(4 + i)]).second);
    }
    EXPECT_EQ(records, 13);
    ASSERT_EQ(image.size(), std::size_t(binary.size()));
    for (int i = 0; i < binary.size(); ++i)
        ASSERT_EQ(image.at(i), std::uint8_t(binary[i])) << "byte " << i;
    EXPECT_FALSE(check.items[0].record || check.items[0].erase);
    EXPECT_TRUE(check.items[3].record == std::nullopt); // the extended address record
    EXPECT_TRUE(check.items.back().record == std::nullopt);
}

TEST_F(FirmwareLoad, MakerReplacesOnlyWithACompleteFile) {
    const QString path = work.filePath(QStringLiteral("out.sfw"));
    writeAll(path, "old");
    QString error;
    ASSERT_TRUE(makeFirmwareFile(aes, "@0102AB\n", path, settings, &error));
    EXPECT_EQ(readAll(path).size(), 32);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther), QFile::ReadOther);
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList({"out.sfw"}));
    EXPECT_EQ(loadFirmwareLines(aes, path, settings).lines, QStringList({"@0102AB"}));

    const QString nowhere = work.filePath(QStringLiteral("no/folder/out.sfw"));
    EXPECT_FALSE(makeFirmwareFile(aes, "@0102AB\n", nowhere, settings, &error));
    EXPECT_TRUE(error.contains(QLatin1String("out.sfw"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_TRUE(leftovers().isEmpty());
}
