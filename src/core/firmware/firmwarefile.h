#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace servoprog {

class AesCipher;
struct CoreSettings;

/// The 16-byte key of a firmware file: every byte the configured key byte. Built just before
/// it is used and wiped when it goes out of scope.
class FirmwareKey {
public:
    static constexpr int Length = 16;
    explicit FirmwareKey(std::uint8_t keyByte) { m_bytes.fill(keyByte); }
    ~FirmwareKey();
    FirmwareKey(const FirmwareKey&) = delete;
    FirmwareKey& operator=(const FirmwareKey&) = delete;
    const std::uint8_t* data() const { return m_bytes.data(); }

private:
    std::array<std::uint8_t, Length> m_bytes{};
};

/// The log lines of the header outcomes (the update procedure writes them).
inline constexpr char MsgFirmwareWrongTarget[] = "Error 1030:Firmware is incorrect.";
inline constexpr char MsgFirmwareWrongModel[] = "Error 1031:Firmware is incorrect.";
inline constexpr char MsgFirmwareTerminated[] = "Error 1032:Firmware upgrade is terminated.";

/// No servo firmware comes near this: the boot loader's flash holds 64 KB, an Intel HEX text
/// of it is under 200 KB. A larger file is refused before anything is decrypted.
inline constexpr std::int64_t MaxFirmwareFileSize = 1024 * 1024;

/// The decrypted text of a firmware file.
struct FirmwareText {
    /// The file as it was named (UTF-8).
    std::string path;
    /// What the decryption gave (AesCipher::Dec*); DecCantOpen when the file couldn't be read.
    int decryptResult = 0;
    /// Why the file couldn't be read, completing "Firmware file NAME ..."; empty otherwise.
    std::string error;
    /// Whatever the decryption left, split into lines; line 0 is the header. A line holds the
    /// file's bytes as they are, one char each, so columns count bytes.
    std::vector<std::string> lines;
};

/// Reads the firmware file at path (at most MaxFirmwareFileSize bytes), decrypts it in memory
/// and returns its lines. The plain text never reaches the disk.
/// Sets aes's key length to 16. Never fails by exception; the result says what happened.
FirmwareText loadFirmwareLines(AesCipher& aes, const std::string& path, std::uint8_t keyByte,
                               std::uint8_t checkByte);
FirmwareText loadFirmwareLines(AesCipher& aes, const std::string& path,
                               const CoreSettings& settings);
/// The same for a file's bytes already read (a front end without a file system hands over the
/// file its user picked); name is the file's as the messages call it. More than
/// MaxFirmwareFileSize bytes are refused as a file that large is.
FirmwareText decryptFirmwareBytes(AesCipher& aes, const std::string& name,
                                  const std::vector<std::uint8_t>& bytes,
                                  const CoreSettings& settings);

/// Splits at CR, LF and CR LF; a NUL ends the text; a break at the very end adds no line.
std::vector<std::string> splitFirmwareText(std::string_view text);

/// A two-column byte field that didn't convert. Columns count from 1.
struct FirmwareFieldError {
    int firstColumn = 0;
    int lastColumn = 0;
    /// The bytes found there; shorter than two when the line ends early.
    std::string found;
};

/// Line 0.
struct FirmwareHeader {
    std::uint8_t targetA = 0; ///< columns 2-3
    std::uint8_t targetB = 0; ///< columns 4-5
    /// Columns 6-13 with every space removed, each byte one character, as UTF-8.
    std::string firmwareModel;
    /// Whether "@" occurs anywhere in the line.
    bool hasMarker = false;
};

/// Nothing when a target byte is not hexadecimal (error says where).
std::optional<FirmwareHeader> parseFirmwareHeader(std::string_view line,
                                                  FirmwareFieldError* error = nullptr);

/// Any line holding "$".
bool isEraseLine(std::string_view line);
/// Any line holding ":" whose columns 8-9 are exactly "00".
bool isDataRecord(std::string_view line);

struct EraseBytes {
    std::uint8_t byte1 = 0; ///< columns 2-3
    std::uint8_t byte2 = 0; ///< columns 4-5
};
std::optional<EraseBytes> convertEraseLine(std::string_view line,
                                           FirmwareFieldError* error = nullptr);

/// Every column pair of a data record from column 2 on: count, address high and low, type,
/// the data bytes, the checksum (and whatever pairs follow it).
struct DataRecord {
    std::vector<std::uint8_t> bytes;

    std::uint8_t count() const { return bytes.empty() ? 0 : bytes[0]; }
    /// Whether the record reaches its checksum.
    bool complete() const { return bytes.size() >= std::size_t(count()) + 5; }
    /// The byte the servo answers with; 0 for a record that isn't complete.
    std::uint8_t checksum() const { return complete() ? bytes[std::size_t(count()) + 4] : 0; }
};
std::optional<DataRecord> convertDataRecord(std::string_view line,
                                            FirmwareFieldError* error = nullptr);

/// The most data bytes a record's 22-byte boot payload can carry.
inline constexpr int MaxRecordDataBytes = 17;
/// A record's converted bytes go to a 64-byte work area from its second byte on.
inline constexpr int MaxRecordLineLength = 128;

enum class HeaderOutcome { NoHeader, WrongTarget, WrongModel, ModelUndetermined, Accepted };

/// The header check's name comparison: the two UTF-8 names letter for letter without regard to
/// case, as the language of locale (a name such as "tr_TR.UTF-8", "de_DE" or "C") pairs upper
/// and lower case. Only Turkish and Azerbaijani pair them differently: dotless ı with I, dotted
/// İ with i.
bool sameModelName(std::string_view a, std::string_view b, std::string_view locale);
/// The same in the locale the program runs in (its collation category).
bool sameModelName(std::string_view a, std::string_view b);

/// Checks the header against what the boot loader and the servo reported; servoName in UTF-8.
HeaderOutcome validateFirmwareHeader(const FirmwareHeader& header, std::uint8_t bootTargetA,
                                     std::uint8_t bootTargetB, const std::string& servoName,
                                     int servoKind);

/// What the transfer does with one line: neither, either or both.
struct FirmwareLineItems {
    std::optional<EraseBytes> erase;
    std::optional<DataRecord> record;
};

/// The verdict on a whole firmware text before anything is sent.
struct FirmwarePreflight {
    bool ok = false;
    /// Plain English, one status-log line (UTF-8); empty when ok.
    std::string message;
    /// The line at fault (0 is the header); -1 when the fault is the file itself.
    int line = -1;
    /// Set when ok.
    FirmwareHeader header;
    /// One entry per line when ok, so the transfer needs no conversion of its own.
    std::vector<FirmwareLineItems> items;
};

/// Converts the header and every line the transfer would send, and refuses a file that can't
/// be opened or decrypted, has no line 0, holds a byte field that isn't hexadecimal, a record
/// with more than 17 data bytes or without its checksum, or a record line too long for the
/// work area.
FirmwarePreflight preflightFirmware(const FirmwareText& text);

/// Reads, decrypts and pre-flights the firmware file at path with the configured key: the
/// verdict an update would reach on it, before anything is sent. Uses a cipher of its own.
FirmwarePreflight checkFirmwareFile(const std::string& path, const CoreSettings& settings);
/// The same verdict on a file's bytes already read, named name.
FirmwarePreflight checkFirmwareBytes(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes,
                                     const CoreSettings& settings);

} // namespace servoprog
