// Decryption, the pre-flight check and the *.sfw maker's bytes.
#include "aescipher.h"
#include "coresettings.h"
#include "coretest.h"
#include "firmwarefile.h"
#include "firmwaremaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Messages are checked for a part, so the wording around the part may change.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each name is followed by a space. This only builds a failure message.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += name + " ";
    return out;
}

/// Sets TMPDIR for as long as it lives, then puts back what was there.
class TemporaryFolderVariable {
public:
    // The old value is kept only if TMPDIR was set. setenv with 1 overwrites any existing value.
    explicit TemporaryFolderVariable(const std::string& value) {
        if (const char* before = std::getenv("TMPDIR"))
            m_before = before;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    // Restores the old value, or unsets TMPDIR if it was unset before.
    ~TemporaryFolderVariable() {
        if (m_before)
            ::setenv("TMPDIR", m_before->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Copying is deleted so two objects never both restore the variable.
    TemporaryFolderVariable(const TemporaryFolderVariable&) = delete;
    TemporaryFolderVariable& operator=(const TemporaryFolderVariable&) = delete;

private:
    // An empty optional means TMPDIR was unset, which differs from being set to an empty string.
    std::optional<std::string> m_before;
};

/// Points the temporary folder at a folder of the test's own, so leftovers can be seen.
class FirmwareLoad : public testing::Test {
protected:
    TempDir work;
    // This is initialised from work, so work must stay declared above it: members are constructed
    // in declaration order.
    std::string tempDir = work.filePath("tmp");
    // This is an optional so it is set in SetUp only after the folder exists. Being declared after
    // work, it is destroyed first and restores TMPDIR before work goes.
    std::optional<TemporaryFolderVariable> tmpdir;
    CoreSettings settings;
    AesCipher aes;

    // The final check makes sure std::filesystem picks up TMPDIR. Without it, leftovers() could
    // watch a folder the loader never uses.
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(fs::create_directory(tempDir));
        tmpdir.emplace(tempDir);
        ASSERT_EQ(fs::temp_directory_path(), fs::path(tempDir));
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tempDir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // EXPECT is used rather than ASSERT, because ASSERT only works in functions returning void.
    // The key and check bytes come from settings, so loading with the same settings must succeed.
    std::string make(const std::string& text, const std::string& name = "fw.sfw") {
        const std::string path = work.filePath(name);
        std::vector<std::uint8_t> sfw;
        EXPECT_TRUE(makeFirmwareBytes(aes, text, settings, &sfw));
        EXPECT_TRUE(writeBytes(path, sfw));
        return path;
    }
    // Runs the whole path on disk: encrypt, write, load and decrypt, then the pre-flight check.
    FirmwarePreflight preflight(const std::string& text) {
        return preflightFirmware(loadFirmwareLines(aes, make(text), settings));
    }
};

} // namespace

TEST_F(FirmwareLoad, DecryptsToLinesAndLeavesNoTemporaryFile) {
    // The key length is set to 32 so that the 16 checked below shows loadFirmwareLines changing it
    // on the caller's cipher.
    aes.setKeyLength(32);
    const std::string path = make("@0102SV1270\r\n$0A0B\r\n\r\n:00000001FF\r\n");
    EXPECT_TRUE(leftovers().empty()) << joined(leftovers());

    const FirmwareText text = loadFirmwareLines(aes, path, settings);
    EXPECT_EQ(text.decryptResult, AesCipher::DecOk);
    EXPECT_TRUE(text.error.empty());
    // CR LF breaks are removed, the empty third line stays, and the final break adds no line.
    EXPECT_EQ(text.lines, Lines({"@0102SV1270", "$0A0B", "", ":00000001FF"}));
    EXPECT_EQ(aes.keyLength(), 16);
    EXPECT_TRUE(leftovers().empty()) << joined(leftovers());
}

TEST_F(FirmwareLoad, FilesThatDontDecryptAreRefusedAndLeaveNoTemporaryFile) {
    // The text is 13 + 200 + 2 = 215 bytes.
    const std::string text = "@0102SV1270\r\n" + std::string(200, 'x') + "\r\n";
    const std::string good = make(text);
    const Bytes encrypted = readBytes(good);
    // The encrypted file is 16 bytes ahead of 224 data bytes. 224 is 215 rounded up to whole
    // 16-byte blocks.
    ASSERT_EQ(encrypted.size(), 16u + 224u);

    const std::string missing = work.filePath("missing.sfw");
    const std::string fewBytes = work.filePath("few.sfw");
    // 237 bytes is not a whole number of blocks, which gives result -2.
    ASSERT_TRUE(writeBytes(fewBytes, Bytes(encrypted.begin(), encrypted.end() - 3)));
    const std::string oneBlock = work.filePath("block.sfw");
    // Dropping one whole block leaves 224 bytes, which gives -3.
    ASSERT_TRUE(writeBytes(oneBlock, Bytes(encrypted.begin(), encrypted.end() - 16)));
    const std::string plain = work.filePath("plain.sfw");
    ASSERT_TRUE(writeText(plain, text));
    const std::string folder = work.path();

    CoreSettings otherKey = settings;
    // Flipping one bit of either byte is enough to make decryption refuse the file.
    otherKey.keyByte ^= 0x01;
    CoreSettings otherCheck = settings;
    otherCheck.checkByte ^= 0x80;

    const struct {
        std::string path;
        const CoreSettings* with;
        int result;
        const char* says;
    } cases[] = {
        {missing, &settings, 0, "\"missing.sfw\" can't be opened: No such file or directory."},
        {folder, &settings, 0, "can't be opened: file to open is a directory."},
        {good, &otherKey, -1, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
        {good, &otherCheck, -1, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
        {plain, &settings, -1, "\"plain.sfw\" can't be decrypted"},
        {fewBytes, &settings, -2, "\"few.sfw\" is damaged"},
        {oneBlock, &settings, -3, "\"block.sfw\" is cut short"},
    };
    // Result 0 is an open failure, -1 a file that doesn't decrypt, -2 a damaged file and -3 a file
    // cut short. Each refusal gives line -1, because it is tied to no line.
    for (const auto& c : cases) {
        const FirmwareText loaded = loadFirmwareLines(aes, c.path, *c.with);
        EXPECT_EQ(loaded.decryptResult, c.result) << c.says;
        const FirmwarePreflight check = preflightFirmware(loaded);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, -1);
        EXPECT_TRUE(contains(check.message, c.says)) << check.message;
        EXPECT_TRUE(leftovers().empty()) << c.says;
    }
}

// The one call every front end makes before a run: the file, the configured key and the
// pre-flight, with a cipher of its own so the caller's is left as it was.
TEST_F(FirmwareLoad, CheckingAFileGivesTheUpdatesVerdict) {
    const std::string good = make("@0102SV1270\r\n$0A0B\r\n:0201000011223A\r\n");
    const std::string missing = work.filePath("missing.sfw");
    CoreSettings otherKey = settings;
    otherKey.keyByte ^= 0x01;
    aes.setKeyLength(32);

    // The check takes only a path and settings. The aes key length set to 32 above stays as it
    // was, shown at the end.
    const FirmwarePreflight ok = checkFirmwareFile(good, settings);
    ASSERT_TRUE(ok.ok) << ok.message;
    EXPECT_TRUE(ok.message.empty());
    EXPECT_EQ(ok.header.firmwareModel, "SV1270");
    // There is one item per line. Item 1 holds the "$0A0B" erase, and item 2 holds the record
    // ":0201...", whose count is 2.
    ASSERT_EQ(ok.items.size(), 3u);
    EXPECT_TRUE(ok.items[1].erase.has_value());
    ASSERT_TRUE(ok.items[2].record.has_value());
    EXPECT_EQ(ok.items[2].record->count(), 2);

    const struct {
        std::string path;
        const CoreSettings* with;
        const char* says;
    } refusals[] = {
        {missing, &settings, "\"missing.sfw\" can't be opened"},
        {good, &otherKey, "\"fw.sfw\" can't be decrypted: it isn't a firmware file"},
    };
    for (const auto& c : refusals) {
        const FirmwarePreflight check = checkFirmwareFile(c.path, *c.with);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, -1) << c.says;
        EXPECT_TRUE(contains(check.message, c.says)) << check.message;
    }
    EXPECT_EQ(aes.keyLength(), 32);
    EXPECT_TRUE(leftovers().empty()) << joined(leftovers());
}

// The decrypted firmware used to pass through a temporary file, which a signal or a crash could
// leave behind; now it stays in memory, and a temporary folder nobody can write to is no
// obstacle.
TEST_F(FirmwareLoad, DecryptsInMemoryWithoutATemporaryFolder) {
    const std::string path = make("@0102SV1270\r\n$0000\r\n");
    std::optional<FirmwareText> text;
    {
        // TMPDIR points at a folder that can't be written. Loading still succeeds because no
        // temporary file is made. The block restores TMPDIR before the checks.
        const TemporaryFolderVariable unwritable("/proc");
        ASSERT_EQ(fs::temp_directory_path(), fs::path("/proc"));
        text = loadFirmwareLines(aes, path, settings);
    }
    EXPECT_EQ(text->decryptResult, AesCipher::DecOk);
    EXPECT_EQ(text->lines, Lines({"@0102SV1270", "$0000"}));
    EXPECT_TRUE(preflightFirmware(*text).ok);
}

// A header claiming a huge length used to be decrypted whole before line 0 was looked at.
TEST_F(FirmwareLoad, AFileLargerThanAnyFirmwareIsRefusedBeforeDecrypting) {
    const std::string huge = work.filePath("huge.sfw");
    ASSERT_TRUE(writeText(huge, ""));
    // Resizing makes the file 16 bytes over the limit without writing its contents.
    fs::resize_file(huge, MaxFirmwareFileSize + 16);
    // Both paths are refused with DecCantOpen and no lines, before any decryption.
    for (const std::string& path : {huge, std::string("/dev/zero")}) {
        const FirmwareText text = loadFirmwareLines(aes, path, settings);
        EXPECT_EQ(text.decryptResult, AesCipher::DecCantOpen);
        EXPECT_TRUE(text.lines.empty());
        const FirmwarePreflight check = preflightFirmware(text);
        EXPECT_TRUE(
            contains(check.message, "is larger than 1 MiB: no servo firmware is that large"))
            << check.message;
    }
    // Exactly at the limit the file is read (and then judged as usual).
    fs::resize_file(huge, MaxFirmwareFileSize);
    // At exactly the limit the zero-filled file is read, and decryption refuses its header.
    EXPECT_EQ(loadFirmwareLines(aes, huge, settings).decryptResult, AesCipher::DecBadHeader);
}

// Bytes already read (a browser's picked file) get the verdict the same file on disk gets,
// line for line, named as the file is; too many bytes are refused as a file that large is.
TEST_F(FirmwareLoad, BytesGetTheVerdictOfTheFileTheyCameFrom) {
    const std::string good = make("@0102SV1270\r\n$0A0B\r\n:0201000011223A\r\n");
    const std::string badHex = make("@0102SV1270\r\n:02010000ZZ223A\r\n", "hex.sfw");
    const Bytes encrypted = readBytes(good);
    const std::string cut = work.filePath("cut.sfw");
    ASSERT_TRUE(writeBytes(cut, Bytes(encrypted.begin(), encrypted.end() - 3)));
    CoreSettings otherKey = settings;
    otherKey.keyByte ^= 0x01;
    const struct {
        std::string path;
        const CoreSettings* with;
    } cases[] = {{good, &settings}, {good, &otherKey}, {badHex, &settings}, {cut, &settings}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FirmwarePreflight fromFile = checkFirmwareFile(c.path, *c.with);
        // The path is passed as the name, so messages match the file's own.
        const FirmwarePreflight fromBytes = checkFirmwareBytes(c.path, readBytes(c.path), *c.with);
        EXPECT_EQ(fromBytes.ok, fromFile.ok);
        EXPECT_EQ(fromBytes.message, fromFile.message);
        EXPECT_EQ(fromBytes.line, fromFile.line);
        EXPECT_EQ(fromBytes.items.size(), fromFile.items.size());
    }
    EXPECT_TRUE(checkFirmwareBytes(good, readBytes(good), settings).ok);

    const FirmwarePreflight huge =
        checkFirmwareBytes("huge.sfw", Bytes(std::size_t(MaxFirmwareFileSize) + 1), settings);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.message, "Firmware file \"huge.sfw\" is larger than 1 MiB: no servo firmware "
                            "is that large (the boot loader's flash holds 64 KB).");
    EXPECT_EQ(
        decryptFirmwareBytes(aes, "limit.sfw", Bytes(std::size_t(MaxFirmwareFileSize)), settings)
            .decryptResult,
        AesCipher::DecBadHeader)
        << "exactly at the limit the bytes are decrypted";
}

TEST_F(FirmwareLoad, PreflightRefusalsNameTheLineAndColumns) {
    const std::string header = "@0102SV1270\r\n";
    const std::string record = ":100000001D66AFF8418AD31C64AFF64188D31A65E8\r\n";
    const struct {
        std::string text;
        int line;
        const char* says;
    } cases[] = {
        {"", -1, "holds no lines"},
        {std::string("\0@0102SV1270\r\n", 14), -1, "holds no lines"},
        {"@0G02SV1270\r\n", 0, "line 0 (header), columns 2-3: \"0G\" is not a hexadecimal"},
        {"@01\r\n", 0, "line 0 (header) ends before columns 4-5"},
        {header + "$0A0B\r\n$0Ax1\r\n", 2, "line 2, columns 4-5: \"x1\" is not a hexadecimal"},
        {header + record + ":100010005B80A5CAEF14395E83A8CDF2173C6186G8\r\n", 2,
         "line 2, columns 42-43: \"G8\" is not a hexadecimal"},
        {header + ":12000000000102030405060708090A0B0C0D0E0F1011DC\r\n", 1,
         "line 1: the record holds 18 data bytes; at most 17 fit"},
        {header + record + ":10002000ABD0F51A3F6489AED3F81D42678CB1\r\n", 2,
         "line 2 ends before its checksum in columns 42-43"},
        {header + ":10000000" + std::string(120, 'A') + "\r\n", 1,
         "line 1 is 129 characters long; a record line may have at most 128"},
        // The header is sent like any other line when it holds a record.
        {"@0102S:00\r\n", 0, "line 0 (header), columns 6-7: \"S:\" is not a hexadecimal"},
        {"@0102\r\n\x01\x02\x03\x04:0000ZZ\r\n", 1,
         "line 1, columns 2-3: \"??\" is not a hexadecimal"},
        // A byte of the file is one character, shown in UTF-8; a control byte as "?".
        {header + "$0A\xE9Z\r\n", 1, "line 1, columns 4-5: \"\xC3\xA9Z\" is not a hexadecimal"},
        {header + "$0A\x85Z\r\n", 1, "line 1, columns 4-5: \"?Z\" is not a hexadecimal"},
    };
    for (const auto& c : cases) {
        const FirmwarePreflight check = preflight(c.text);
        EXPECT_FALSE(check.ok) << c.says;
        EXPECT_EQ(check.line, c.line) << c.says;
        EXPECT_TRUE(contains(check.message, c.says)) << check.message;
        EXPECT_TRUE(check.items.empty());
    }
}

TEST_F(FirmwareLoad, PreflightAcceptsWhatTheTransferCanSend) {
    // Nine lines give nine items. The "junk" line has no ':' or '$', so it is skipped. The type 04
    // and type 01 lines are not records. The last line has 9 + 119 = 128 characters: its count is
    // 16, but all 63 pairs after ':' are kept and accepted.
    const std::string text = "@1A2Bsv 1270\n"
                             "$0a0b\n"
                             "\n"
                             ":1101230000112233445566778899AABBCCDDEEFF10C3\n"
                             ":020000001122CB$\n"
                             ":020000040000FA\n"
                             "junk that is skipped 00\n"
                             ":00000001FF\n"
                             ":10000000" +
                             std::string(119, 'A') + "\n"; // 128 characters, odd tail ignored
    const FirmwarePreflight check = preflight(text);
    ASSERT_TRUE(check.ok) << check.message;
    EXPECT_TRUE(check.message.empty());
    EXPECT_EQ(check.header.targetA, 0x1A);
    EXPECT_EQ(check.header.firmwareModel, "sv1270");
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
    const Bytes binary = readBytes(testDataPath("firmware/image.bin"));
    const Bytes hexBytes = readBytes(testDataPath("firmware/image.hex"));
    const std::string hexFile(hexBytes.begin(), hexBytes.end());
    // 200 bytes make 13 records: twelve of 16 bytes and one of 8.
    ASSERT_EQ(binary.size(), 200u);
    ASSERT_EQ(hexFile.rfind(":020000021000EC\r\n", 0), 0u);

    // The model field "AB 12   " has its spaces removed, giving "AB12". The hex file adds 16 lines
    // (one address, 13 data, one start and one end record) to the 3 lines before it.
    const std::string text = "@3C5AAB 12   \r\n$0100\r\n$0101\r\n" + hexFile;
    const FirmwarePreflight check = preflight(text);
    ASSERT_TRUE(check.ok) << check.message;
    ASSERT_EQ(check.items.size(), 3u + 16u);
    EXPECT_EQ(check.header.firmwareModel, "AB12");

    // Maps each address to its byte. A duplicate address makes emplace fail.
    std::map<int, std::uint8_t> image;
    int records = 0;
    for (std::size_t j = 0; j < check.items.size(); ++j) {
        const auto& record = check.items[j].record;
        if (!record)
            continue;
        ++records;
        const auto& b = record->bytes;
        // Byte 3 is the record type, so only type 00 is converted.
        ASSERT_EQ(b[3], 0x00);
        unsigned sum = 0;
        for (std::uint8_t x : b)
            sum += x;
        // In a valid record the bytes, checksum included, add up to a multiple of 256.
        EXPECT_EQ(sum % 256, 0u) << "checksum of line " << j;
        // Bytes 1-2 are the big-endian 16-bit address, and the data starts at byte 4.
        const int address = b[1] << 8 | b[2];
        for (int i = 0; i < record->count(); ++i)
            EXPECT_TRUE(image.emplace(address + i, b[std::size_t(4 + i)]).second);
    }
    EXPECT_EQ(records, 13);
    ASSERT_EQ(image.size(), binary.size());
    for (std::size_t i = 0; i < binary.size(); ++i)
        ASSERT_EQ(image.at(int(i)), binary[i]) << "byte " << i;
    EXPECT_FALSE(check.items[0].record || check.items[0].erase);
    // Item 3 is the hex file's first line, the extended segment address record, which is not
    // turned into a record.
    EXPECT_TRUE(check.items[3].record == std::nullopt); // the extended address record
    EXPECT_TRUE(check.items.back().record == std::nullopt);
}
