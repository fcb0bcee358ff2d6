#include "firmwarefile.h"

#include "boundedread.h"
#include "firmwaretext.h"
#include "printable.h"
#include "textformat.h"

#include "aescipher.h"
#include "coresettings.h"

#include <algorithm>
#include <clocale>

namespace servoprog {

using firmwaretext::withoutSpaces;

namespace {

// Any other character, including NUL, gives -1, which byteField treats as a bad field.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Up to count bytes of line from index on; nothing past its end.
std::string_view cut(std::string_view line, std::size_t index, std::size_t count) {
    // Past the end the view is empty; substr clamps count, so a field cut off by the line's end
    // gives fewer characters.
    return index < line.size() ? line.substr(index, count) : std::string_view();
}

/// The byte field at columns column and column + 1 (counted from 1).
bool byteField(std::string_view line, int column, std::uint8_t& value, FirmwareFieldError* error) {
    // Columns count from 1, so column 2 reads indices 1 and 2. For example, ":1F..." gives 0x1F =
    // 31. The error keeps up to two characters, and fewer than two tells fieldMessage that the
    // line ended.
    const auto index = static_cast<std::size_t>(column - 1);
    const int high = index < line.size() ? hexDigit(line[index]) : -1;
    const int low = index + 1 < line.size() ? hexDigit(line[index + 1]) : -1;
    if (high >= 0 && low >= 0) {
        value = static_cast<std::uint8_t>(high * 16 + low);
        return true;
    }
    if (error)
        *error = {column, column + 1, std::string(cut(line, index, 2))};
    return false;
}

std::string fieldMessage(int line, const FirmwareFieldError& e) {
    const std::string where = line == 0 ? std::string("Firmware file line 0 (header)")
                                        : "Firmware file line " + std::to_string(line);
    const std::string columns = std::to_string(e.firstColumn) + "-" + std::to_string(e.lastColumn);
    // Fewer than two characters found means the field ran past the end of the line; two means they
    // weren't hex digits.
    if (e.found.size() < 2)
        return where + " ends before columns " + columns + "; a byte field is missing.";
    // The bytes are read as Latin-1 so any byte becomes a character before printableText makes it
    // fit one line.
    return where + ", columns " + columns + ": \"" + printableText(text::fromLatin1(e.found)) +
           "\" is not a hexadecimal byte.";
}

/// The last part of path, as the messages name the file.
std::string fileName(const std::string& path) {
    // Only '/' separates; a path with no slash is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string decryptMessage(const FirmwareText& text) {
    // File names may hold line breaks; the message must stay one status-log line.
    const std::string file = "Firmware file \"" + printableText(fileName(text.path)) + "\" ";
    // A loading error set by the reader or the size check takes precedence over the decrypt
    // result.
    if (!text.error.empty())
        return file + printableText(text.error) + ".";
    switch (text.decryptResult) {
    case AesCipher::DecCantOpen:
        return file + "can't be opened.";
    case AesCipher::DecBadHeader:
        return file + "can't be decrypted: it isn't a firmware file, or it was made with another "
                      "key.";
    case AesCipher::DecBadLength:
        return file + "is damaged: its length doesn't match its header.";
    case AesCipher::DecCutShort:
        return file + "is cut short.";
    // Any result code not handled above is shown by its number.
    default:
        return file + "can't be decrypted (result " + std::to_string(text.decryptResult) + ").";
    }
}

FirmwarePreflight refuse(int line, std::string message) {
    FirmwarePreflight result;
    result.line = line;
    result.message = std::move(message);
    return result;
}

/// limit as people write it: "1 MiB", "256 KiB", "95 bytes".
std::string sizeText(std::int64_t bytes) {
    // Examples: 1048576 gives "1 MiB", 262144 gives "256 KiB", and 95 gives "95 bytes".
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// ------------------------------------------------------------------ model names without case

/// UTF-8 as code points; a byte that starts no valid sequence stands for itself, apart from
/// every character.
std::u32string codePoints(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        // Lead bytes 0xC0, 0xC1, 0xF5..0xFF and stray continuation bytes leave length at 0, so
        // they fall to the invalid branch.
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
        }
        // A sequence must fit before the end of the text; a lone lead byte at the end is invalid.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are no characters.
        valid = valid && !(length == 3 && c < 0x800) && !(length == 4 && c < 0x10000) &&
                !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
        if (valid) {
            out += c;
            i += static_cast<std::size_t>(length);
        } else {
            // Each bad byte maps past 0x10FFFF, so it never equals a real character and is never
            // folded. A lone 0xC3 gives 0x1100C3.
            out += static_cast<char32_t>(0x110000 + b);
            ++i;
        }
    }
    return out;
}

/// The lower-case letter of c in the Latin, Greek and Cyrillic alphabets; c itself otherwise.
char32_t lowerCase(char32_t c) {
    // 0xD7 is the multiplication sign, which has no lower case. Example: 0xC9 (É) gives 0xE9.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    // In Latin Extended-A most capitals sit at even code points with the small letter next. In
    // 0x139..0x148 and 0x179..0x17E the capitals are odd. Example: 0x100 gives 0x101, and 0x141
    // gives 0x142.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178)
            return 0xFF;
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return c % 2 == 1 ? c + 1 : c;
        return c % 2 == 0 ? c + 1 : c;
    }
    if (c == 0x1E9E)
        return 0xDF;
    // Greek capitals skip the unassigned 0x3A2. Greek, Cyrillic А..Я and fullwidth A..Z all lie 32
    // below their small letters. Example: 0x3A3 gives 0x3C3.
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) ||
        (c >= 0xFF21 && c <= 0xFF3A))
        return c + 32;
    if (c == 0x386)
        return 0x3AC;
    // Greek capitals with tonos: 0x388..0x38A give 0x3AD..0x3AF, and 0x38E and 0x38F give 0x3CD
    // and 0x3CE. Cyrillic 0x400..0x40F gives 0x450..0x45F.
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

/// text in lower case, I and İ as the language pairs them.
std::u32string folded(std::string_view text, bool turkic) {
    std::u32string out;
    for (const char32_t c : codePoints(text)) {
        if (c == U'I') {
            out += turkic ? char32_t(0x131) : U'i';
        } else if (c == 0x130) {
            // Elsewhere the dotted capital is an i with a dot above, unlike a plain i.
            out += U'i';
            if (!turkic)
                out += char32_t(0x307);
        } else {
            out += lowerCase(c);
        }
    }
    return out;
}

/// Whether the locale's language is Turkish or Azerbaijani.
bool isTurkic(std::string_view locale) {
    // The language is the part before the first '_', '-', '.' or '@', compared without ASCII case.
    // Example: "tr_TR.UTF-8" gives "tr", while "C" gives "c" and is not Turkic.
    std::string language(locale.substr(0, locale.find_first_of("_-.@")));
    for (char& c : language)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return language == "tr" || language == "az";
}

FirmwareText tooLarge(const std::string& path) {
    FirmwareText result;
    result.path = path;
    result.decryptResult = AesCipher::DecCantOpen;
    // decryptMessage shows this error before the result code.
    result.error = "is larger than " + sizeText(MaxFirmwareFileSize) +
                   ": no servo firmware is that large (the boot loader's flash holds 64 KB)";
    return result;
}

FirmwareText decryptLines(AesCipher& aes, const std::string& path,
                          const std::vector<std::uint8_t>& encrypted, std::uint8_t keyByte,
                          std::uint8_t checkByte) {
    FirmwareText result;
    result.path = path;
    const FirmwareKey key(keyByte);
    // The caller's cipher may hold another length, so it is set before every decrypt.
    aes.setKeyLength(FirmwareKey::Length);
    // In memory only: a file of plain firmware could be left behind by a signal or a crash,
    // and nothing but this program needs the text.
    std::vector<std::uint8_t> plain;
    // decryptData replaces plain. On DecCutShort the blocks read so far are still split into
    // lines, and on other failures plain is empty and no lines result. Preflight refuses both
    // cases.
    result.decryptResult =
        aes.decryptData(encrypted.data(), encrypted.size(), key.data(), checkByte, &plain);
    result.lines = splitFirmwareText(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    // The lines are their own string copies, so wiping the buffer leaves them intact.
    AesCipher::wipe(plain.data(), plain.size());
    return result;
}

} // namespace

FirmwareKey::~FirmwareKey() {
    // Runs when the key leaves scope, for example at the end of decryptLines.
    AesCipher::wipe(m_bytes.data(), m_bytes.size());
}

FirmwareText loadFirmwareLines(AesCipher& aes, const std::string& path, std::uint8_t keyByte,
                               std::uint8_t checkByte) {
    std::string file;
    std::string reason;
    // The read is bounded by the same limit decryptFirmwareBytes checks, so a file and the same
    // bytes in memory fail alike.
    switch (readBoundedBytes(path, static_cast<std::size_t>(MaxFirmwareFileSize), &file, &reason)) {
    case BoundedRead::Ok:
        break;
    case BoundedRead::Unreadable: {
        FirmwareText result;
        result.path = path;
        result.decryptResult = AesCipher::DecCantOpen;
        result.error = "can't be opened: " + reason;
        return result;
    }
    case BoundedRead::TooLarge:
        return tooLarge(path);
    }
    return decryptLines(aes, path, std::vector<std::uint8_t>(file.begin(), file.end()), keyByte,
                        checkByte);
}

FirmwareText loadFirmwareLines(AesCipher& aes, const std::string& path,
                               const CoreSettings& settings) {
    return loadFirmwareLines(aes, path, settings.keyByte, settings.checkByte);
}

FirmwareText decryptFirmwareBytes(AesCipher& aes, const std::string& name,
                                  const std::vector<std::uint8_t>& bytes,
                                  const CoreSettings& settings) {
    if (bytes.size() > static_cast<std::size_t>(MaxFirmwareFileSize))
        return tooLarge(name);
    return decryptLines(aes, name, bytes, settings.keyByte, settings.checkByte);
}

std::vector<std::string> splitFirmwareText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    const std::size_t end = text.size();
    // Reading stops at the first NUL, so the zero bytes that fill the last block end the text. CR,
    // LF and CRLF each end a line. Example: "H\r\nA\nB\n" gives "H", "A", "B" with no trailing
    // empty line, while LF followed by CR gives an empty line.
    while (p < end && text[p] != '\0') {
        const std::size_t start = p;
        while (p < end && text[p] != '\0' && text[p] != '\r' && text[p] != '\n')
            ++p;
        lines.emplace_back(text.substr(start, p - start));
        if (p < end && text[p] == '\r')
            ++p;
        if (p < end && text[p] == '\n')
            ++p;
    }
    return lines;
}

std::optional<FirmwareHeader> parseFirmwareHeader(std::string_view line,
                                                  FirmwareFieldError* error) {
    FirmwareHeader header;
    // Target bytes are at columns 2-3 and 4-5. The model is the 8 characters from column 6, with
    // spaces removed. The marker '@' may be anywhere in the line.
    if (!byteField(line, 2, header.targetA, error) || !byteField(line, 4, header.targetB, error))
        return std::nullopt;
    header.firmwareModel = text::fromLatin1(withoutSpaces(cut(line, 5, 8)));
    header.hasMarker = line.find('@') != std::string_view::npos;
    return header;
}

bool isEraseLine(std::string_view line) {
    // A '$' anywhere marks an erase line. A line may also pass isDataRecord; preflight tests both
    // separately.
    return line.find('$') != std::string_view::npos;
}

bool isDataRecord(std::string_view line) {
    // Columns 8-9 must read "00", and ':' may be anywhere.
    return line.find(':') != std::string_view::npos && cut(line, 7, 2) == "00";
}

std::optional<EraseBytes> convertEraseLine(std::string_view line, FirmwareFieldError* error) {
    EraseBytes bytes;
    if (!byteField(line, 2, bytes.byte1, error) || !byteField(line, 4, bytes.byte2, error))
        return std::nullopt;
    return bytes;
}

std::optional<DataRecord> convertDataRecord(std::string_view line, FirmwareFieldError* error) {
    DataRecord record;
    // The first character is skipped and a trailing odd character is ignored. Example: a
    // 43-character line gives 21 byte fields at columns 2, 4, ... 42, and an empty line gives
    // none.
    const std::size_t pairs = line.empty() ? 0 : (line.size() - 1) / 2;
    record.bytes.resize(pairs);
    for (std::size_t i = 0; i < pairs; ++i)
        if (!byteField(line, static_cast<int>(2 + 2 * i), record.bytes[i], error))
            return std::nullopt;
    return record;
}

bool sameModelName(std::string_view a, std::string_view b, std::string_view locale) {
    const bool turkic = isTurkic(locale);
    return folded(a, turkic) == folded(b, turkic);
}

bool sameModelName(std::string_view a, std::string_view b) {
    // The call only queries the collation locale; a null answer is treated as "C".
    const char* locale = std::setlocale(LC_COLLATE, nullptr);
    return sameModelName(a, b, locale ? std::string_view(locale) : std::string_view("C"));
}

HeaderOutcome validateFirmwareHeader(const FirmwareHeader& header, std::uint8_t bootTargetA,
                                     std::uint8_t bootTargetB, const std::string& servoName,
                                     int servoKind) {
    if (!header.hasMarker)
        return HeaderOutcome::NoHeader;
    if (header.targetA != bootTargetA || header.targetB != bootTargetB)
        return HeaderOutcome::WrongTarget;
    const std::string name = withoutSpaces(servoName);
    // Characters, not bytes: a name of one accented letter is still one character.
    const auto characters = std::count_if(name.begin(), name.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    // Example: an empty name with servoKind 0 gives ModelUndetermined, and no comparison is made.
    if (characters >= 2 || servoKind != 0)
        return sameModelName(name, header.firmwareModel) ? HeaderOutcome::Accepted
                                                         : HeaderOutcome::WrongModel;
    return HeaderOutcome::ModelUndetermined;
}

FirmwarePreflight preflightFirmware(const FirmwareText& text) {
    // Line -1 marks a fault of the whole file rather than of one line.
    if (text.decryptResult != AesCipher::DecOk || !text.error.empty())
        return refuse(-1, decryptMessage(text));
    if (text.lines.empty())
        return refuse(-1, "Firmware file \"" + printableText(fileName(text.path)) +
                              "\" holds no lines, not even a header.");

    FirmwarePreflight result;
    FirmwareFieldError error;
    const std::optional<FirmwareHeader> header = parseFirmwareHeader(text.lines[0], &error);
    if (!header)
        return refuse(0, fieldMessage(0, error));
    result.header = *header;

    result.items.resize(text.lines.size());
    for (std::size_t j = 0; j < text.lines.size(); ++j) {
        const std::string& line = text.lines[j];
        const int number = static_cast<int>(j);
        const std::string where = "Firmware file line " + std::to_string(number);
        FirmwareLineItems& items = result.items[j];
        if (isEraseLine(line)) {
            items.erase = convertEraseLine(line, &error);
            if (!items.erase)
                return refuse(number, fieldMessage(number, error));
        }
        if (isDataRecord(line)) {
            // The length is checked before conversion.
            if (line.size() > std::size_t(MaxRecordLineLength))
                return refuse(number, where + " is " + std::to_string(line.size()) +
                                          " characters long; a record line may have at most " +
                                          std::to_string(MaxRecordLineLength) + ".");
            items.record = convertDataRecord(line, &error);
            if (!items.record)
                return refuse(number, fieldMessage(number, error));
            const int count = items.record->count();
            if (count > MaxRecordDataBytes)
                return refuse(number, where + ": the record holds " + std::to_string(count) +
                                          " data bytes; at most " +
                                          std::to_string(MaxRecordDataBytes) + " fit.");
            if (!items.record->complete()) {
                // Byte field i starts at column 2 + 2i, and the checksum is field count + 4.
                // Example: count 16 gives columns 42-43.
                const int column = 2 * (count + 4) + 2;
                return refuse(number, where + " ends before its checksum in columns " +
                                          std::to_string(column) + "-" +
                                          std::to_string(column + 1) + ".");
            }
        }
    }
    // ok is set only after every line has converted and passed its limits.
    result.ok = true;
    return result;
}

FirmwarePreflight checkFirmwareFile(const std::string& path, const CoreSettings& settings) {
    // A cipher of its own: loading sets the key length, and no caller's cipher should change
    // under it.
    AesCipher aes;
    return preflightFirmware(loadFirmwareLines(aes, path, settings));
}

FirmwarePreflight checkFirmwareBytes(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes,
                                     const CoreSettings& settings) {
    // Same as checkFirmwareFile, for bytes already in memory, with its own cipher for the same
    // reason.
    AesCipher aes;
    return preflightFirmware(decryptFirmwareBytes(aes, name, bytes, settings));
}

} // namespace servoprog
