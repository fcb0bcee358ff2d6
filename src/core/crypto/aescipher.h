#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace servoprog {

/// AES (FIPS-197) with 128, 192 and 256-bit keys: single blocks, CBC buffers and the
/// encrypted file format that firmware files use. Holds no key between calls. The block cipher
/// is OpenSSL's (with AES-NI where the processor has it) where the build has OpenSSL, and a
/// portable FIPS-197 one otherwise; the file format, its header and length rules, and the
/// key-length rule are ours.
///
/// Encrypted file format: a 16-byte header block encrypted on its own (ECB) holding the plain
/// length L (signed 32-bit, little-endian) and twelve copies of the check byte, then the plain
/// file in CBC mode with an all-zero IV, the last block filled up with zero bytes.
class AesCipher {
public:
    /// The key-length message; the caller decides how it reaches the screen.
    using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;

    static constexpr const char* KeyLengthErrorCaption = "Error";
    /// UTF-8; the full-width commas are part of the text.
    static constexpr const char* KeyLengthErrorText =
        "\xE5\xAF\x86\xE9\x92\xA5\xE9\x95\xBF\xE5\xBA\xA6\xE5\x8F\xAA\xE8\x83\xBD\xE4\xB8\xBA"
        "16\xEF\xBC\x8C"
        "24\xEF\xBC\x8C"
        "32";

    /// decryptFile results.
    static constexpr int DecOk = 1;
    /// The source can't be opened, or the destination can't be created or written.
    static constexpr int DecCantOpen = 0;
    /// Wrong key, wrong check byte, or not a file of this format. The destination is empty.
    static constexpr int DecBadHeader = -1;
    /// The file is shorter than its header says or not a whole number of blocks.
    static constexpr int DecBadLength = -2;
    /// The file ended before the last body block; the blocks so far are in the destination.
    static constexpr int DecCutShort = -3;

    AesCipher() = default;
    ~AesCipher() = default;

    /// Key length in bytes: always 16, 24 or 32.
    int keyLength() const { return m_keyLen; }
    /// Stores 16, 24 or 32; any other value keeps the length and reports KeyLengthErrorText
    /// through the message hook.
    void setKeyLength(int length);
    void setMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }

    /// n bytes as 2n upper-case hex digits and a NUL; out must hold 2n + 1 characters.
    static char* hexToText(const std::uint8_t* in, char* out, int n);
    /// Right-aligns text (length characters, no NUL needed) in 2n hex digits and converts them
    /// into n bytes. False, with out untouched, when the text is longer than 2n characters or
    /// holds anything but hex digits.
    static bool textToHex(const char* text, int length, std::uint8_t* out, int n);

    // Every key below points at keyLength() bytes.
    bool encryptBlock(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* key) const;
    bool decryptBlock(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* key) const;
    /// CBC without padding; out may equal in; iv is only read. False, with nothing written,
    /// when length is 0 or not a multiple of 16.
    bool encryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                    const std::uint8_t* key, const std::uint8_t* iv) const;
    bool decryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                    const std::uint8_t* key, const std::uint8_t* iv) const;

    /// Size of an open stream, its position kept; -1 when it can't be told or exceeds the
    /// format's signed 32-bit length.
    static std::int32_t streamSize(std::FILE* stream);

    /// Overwrites key or plain-text bytes with zeros in a way the optimiser keeps.
    static void wipe(void* data, std::size_t size);

    /// Writes source into destination in the encrypted file format. The source must exist and
    /// be writable. False when a file can't be opened, the source is too large for the format,
    /// both names are the same file, or a read or write fails.
    bool encryptFile(const char* source, const char* destination, const std::uint8_t* key,
                     std::uint8_t checkByte) const;
    /// The encrypted file format of size bytes of plain text, in memory. False, with out
    /// empty, when the format can't hold that many bytes.
    bool encryptData(const std::uint8_t* plain, std::size_t size, const std::uint8_t* key,
                     std::uint8_t checkByte, std::vector<std::uint8_t>* out) const;
    /// Decrypts a file of the encrypted file format; returns one of the Dec* results.
    int decryptFile(const char* source, const char* destination, const std::uint8_t* key,
                    std::uint8_t checkByte) const;
    /// Decrypts the encrypted file format held in memory (the whole file: header and body)
    /// into plain; returns one of the Dec* results, never DecCantOpen. On DecCutShort plain
    /// holds the blocks before the end; on the other failures it is empty. Whatever plain
    /// held before is replaced; the caller should wipe it once done.
    int decryptData(const std::uint8_t* data, std::size_t size, const std::uint8_t* key,
                    std::uint8_t checkByte, std::vector<std::uint8_t>* plain) const;

private:
    int m_keyLen = 16;
    MessageHook m_messageHook;
};

} // namespace servoprog
