/*
 * Reads and writes an encrypted format. A 16-byte header block, encrypted in ECB, holds the
 * plaintext length as 4 little-endian bytes followed by 12 copies of a check byte. After it comes
 * the plaintext, padded with zeros to whole blocks and encrypted in CBC from a zero IV.
 * encryptData and decryptData build and take apart that format in memory; encryptFile and
 * decryptFile read a whole source, call them and write the result. Every cipher call goes through
 * aesblock::run with the key length last accepted by setKeyLength, and plaintext buffers are wiped
 * once used.
 */
#include "aescipher.h"

#include "aesblock.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace servoprog {

namespace {

using aesblock::BlockSize;

/// Whole blocks through this build's block cipher, without padding; in and out may be the same
/// buffer.
bool runCipher(int keyLength, bool cbc, bool encrypt, const std::uint8_t* key,
               const std::uint8_t* iv, const std::uint8_t* in, std::size_t length,
               std::uint8_t* out) {
    return aesblock::run(keyLength, cbc, encrypt, key, iv, in, length, out);
}

// Every body is chained from this all-zero IV in both directions, so the format stores no IV.
constexpr std::uint8_t ZeroIv[BlockSize] = {};

FILE* openFile(const char* name, const char* mode) {
    return name ? std::fopen(name, mode) : nullptr;
}

/// Truncating the destination would destroy the source when both name the same file.
bool sameFile(const char* a, const char* b) {
    // With the error_code overload, a path that doesn't exist yet, such as a new destination,
    // gives false instead of throwing.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

// 64-bit offsets, so sizes beyond 32 bits are measured correctly and then turned away by
// streamSize.
bool seek(std::FILE* stream, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(stream, offset, origin) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
#endif
}

std::int64_t tell(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return static_cast<std::int64_t>(ftello(stream));
#endif
}

} // namespace

void AesCipher::setKeyLength(int length) {
    // Any other length leaves m_keyLen as it was; the hook, when set, is the only sign of the
    // refusal.
    if (length == 16 || length == 24 || length == 32) {
        m_keyLen = length;
        return;
    }
    if (m_messageHook)
        m_messageHook(KeyLengthErrorCaption, KeyLengthErrorText);
}

// Writes two uppercase digits per byte, high nibble first, then a terminator, so out needs 2n + 1
// chars: byte 0x3A gives "3A".
char* AesCipher::hexToText(const std::uint8_t* in, char* out, int n) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        out[pos++] = Digits[in[i] >> 4];
        out[pos++] = Digits[in[i] & 0x0f];
    }
    out[pos] = '\0';
    return out;
}

bool AesCipher::textToHex(const char* text, int length, std::uint8_t* out, int n) {
    if (length < 0 || n < 0 || static_cast<long long>(length) > 2LL * n)
        return false;
    if (length > 0 && !text)
        return false;
    // Short input is padded on the left with '0' to 2n digits: n 2 and "abc" become "0abc", giving
    // bytes 0x0A and 0xBC.
    std::string copy(static_cast<std::size_t>(2 * n - length), '0');
    copy.append(text ? text : "", static_cast<std::size_t>(length));
    std::string digits(copy.size(), '\0');
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const char c = copy[i];
        if (c >= '0' && c <= '9')
            digits[i] = char(c - '0');
        else if (c >= 'a' && c <= 'f')
            digits[i] = char(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digits[i] = char(c - 'A' + 10);
        else
            return false;
    }
    // out is written only after every digit has been checked, so a bad character leaves it
    // untouched.
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
    return true;
}

void AesCipher::wipe(void* data, std::size_t size) {
    // A volatile store survives the optimiser.
    volatile auto* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

std::int32_t AesCipher::streamSize(std::FILE* stream) {
    if (!stream)
        return -1;
    const std::int64_t position = tell(stream);
    if (position < 0 || !seek(stream, 0, SEEK_END))
        return -1;
    const std::int64_t size = tell(stream);
    seek(stream, position, SEEK_SET);
    // Sizes above INT32_MAX give -1, since the format's length field can't hold them.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(size);
}

bool AesCipher::encryptBlock(const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* key) const {
    // One block in ECB with the current key length; a null key is refused inside aesblock::run.
    return in && out && runCipher(m_keyLen, false, true, key, nullptr, in, BlockSize, out);
}

bool AesCipher::decryptBlock(const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* key) const {
    return in && out && runCipher(m_keyLen, false, false, key, nullptr, in, BlockSize, out);
}

bool AesCipher::encryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                           const std::uint8_t* key, const std::uint8_t* iv) const {
    // Unlike aesblock::run, an empty input counts as failure here.
    if (length == 0 || length % BlockSize != 0 || !in || !out || !iv)
        return false;
    return runCipher(m_keyLen, true, true, key, iv, in, length, out);
}

bool AesCipher::decryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                           const std::uint8_t* key, const std::uint8_t* iv) const {
    if (length == 0 || length % BlockSize != 0 || !in || !out || !iv)
        return false;
    return runCipher(m_keyLen, true, false, key, iv, in, length, out);
}

bool AesCipher::encryptData(const std::uint8_t* plain, std::size_t size, const std::uint8_t* key,
                            std::uint8_t checkByte, std::vector<std::uint8_t>* out) const {
    out->clear();
    if (size > std::size_t(INT32_MAX))
        return false;
    // Rounds up to whole blocks: size 20 gives body 32 and a 48-byte output; size 0 gives the
    // 16-byte header alone.
    const std::size_t body = (size + BlockSize - 1) / BlockSize * BlockSize;
    out->assign(BlockSize + body, 0);
    std::uint8_t* header = out->data();
    // The INT32_MAX check above keeps the length within 31 bits.
    for (int i = 0; i < 4; ++i)
        header[i] = std::uint8_t(std::uint32_t(size) >> (8 * i));
    std::memset(header + 4, checkByte, BlockSize - 4);
    // The last block is filled up with zeros, which the buffer already holds.
    if (size > 0)
        std::memcpy(out->data() + BlockSize, plain, size);
    // The header is encrypted alone in ECB, then the body in CBC in place; on failure the partly
    // encrypted buffer is wiped and emptied.
    if (!runCipher(m_keyLen, false, true, key, nullptr, header, BlockSize, header) ||
        !runCipher(m_keyLen, true, true, key, ZeroIv, out->data() + BlockSize, body,
                   out->data() + BlockSize)) {
        wipe(out->data(), out->size());
        out->clear();
        return false;
    }
    return true;
}

int AesCipher::decryptData(const std::uint8_t* data, std::size_t size, const std::uint8_t* key,
                           std::uint8_t checkByte, std::vector<std::uint8_t>* plain) const {
    std::uint8_t header[BlockSize] = {};
    // A source shorter than one block can't hold the header.
    if (size < BlockSize || !key ||
        !runCipher(m_keyLen, false, false, key, nullptr, data, BlockSize, header) ||
        header[4] != checkByte || header[5] != checkByte) {
        wipe(header, sizeof header);
        plain->clear();
        return DecBadHeader;
    }
    const std::int32_t length =
        std::int32_t(std::uint32_t(header[0]) | std::uint32_t(header[1]) << 8 |
                     std::uint32_t(header[2]) << 16 | std::uint32_t(header[3]) << 24);
    wipe(header, sizeof header);
    // The length is signed; a header claiming more than the source holds, or a source not made of
    // whole blocks, is rejected.
    if (size > std::size_t(INT32_MAX) || std::int64_t(size) < length || size % BlockSize != 0) {
        plain->clear();
        return DecBadLength;
    }
    // A zero or negative length decodes to empty output with DecOk.
    if (length <= 0) {
        plain->clear();
        return DecOk;
    }

    // The body's blocks as far as the header's length needs them, or as far as they go.
    const std::size_t wanted = (std::size_t(length) + BlockSize - 1) / BlockSize * BlockSize;
    const std::size_t available = size - BlockSize;
    // Length 40 wants 48 body bytes; a 48-byte source offers only 32, so 32 are decrypted and
    // DecCutShort returns with plain holding those 32 bytes, untrimmed.
    const std::size_t blocks = std::min(wanted, available);
    // Resized, not cleared first: a buffer used again isn't filled with zeros to no purpose.
    plain->resize(blocks);
    // A failing cipher call here also reports DecBadHeader, after what was decrypted has been
    // wiped.
    if (!runCipher(m_keyLen, true, false, key, ZeroIv, data + BlockSize, blocks, plain->data())) {
        wipe(plain->data(), plain->size());
        plain->clear();
        return DecBadHeader;
    }
    if (blocks < wanted)
        return DecCutShort;
    // Trims the zero padding of the last block back to the stored length.
    plain->resize(std::size_t(length));
    return DecOk;
}

bool AesCipher::encryptFile(const char* source, const char* destination, const std::uint8_t* key,
                            std::uint8_t checkByte) const {
    if (!source || !destination || sameFile(source, destination))
        return false;
    // Opened "r+b", so a source that can't also be opened for writing is refused.
    std::FILE* in = openFile(source, "r+b");
    if (!in)
        return false;
    // Told before the destination is created, so a source the format can't hold leaves
    // nothing behind.
    const std::int32_t length = streamSize(in);
    // A size of -1 makes read false; an empty source reads zero bytes and encrypts to the 16-byte
    // header alone.
    std::vector<std::uint8_t> plain(length > 0 ? std::size_t(length) : 0);
    const bool read = length >= 0 && std::fread(plain.data(), 1, plain.size(), in) == plain.size();
    std::fclose(in);
    std::vector<std::uint8_t> encrypted;
    const bool encryptedOk =
        read && encryptData(plain.data(), plain.size(), key, checkByte, &encrypted);
    // The plaintext copy is wiped whether or not encryption succeeded.
    wipe(plain.data(), plain.size());
    if (!encryptedOk)
        return false;
    // Created only after encryption succeeded, so earlier failures never touch the destination.
    std::FILE* out = openFile(destination, "w+b");
    if (!out)
        return false;
    const bool written =
        std::fwrite(encrypted.data(), 1, encrypted.size(), out) == encrypted.size();
    // A full disk shows itself only when the buffer is flushed.
    return std::fclose(out) == 0 && written;
}

int AesCipher::decryptFile(const char* source, const char* destination, const std::uint8_t* key,
                           std::uint8_t checkByte) const {
    if (!source || !destination || sameFile(source, destination))
        return DecCantOpen;
    std::FILE* in = openFile(source, "rb");
    if (!in)
        return DecCantOpen;
    std::FILE* out = openFile(destination, "w+b");
    if (!out) {
        std::fclose(in);
        return DecCantOpen;
    }
    // The format's length field is signed 32-bit: no valid file is larger.
    std::vector<std::uint8_t> encrypted;
    // A size of -1, for an unmeasurable or over-large source, is reported as DecCantOpen.
    const std::int32_t size = streamSize(in);
    bool readOk = size >= 0;
    if (readOk) {
        encrypted.resize(std::size_t(size));
        readOk = std::fread(encrypted.data(), 1, encrypted.size(), in) == encrypted.size();
    }
    std::fclose(in);
    if (!readOk) {
        std::fclose(out);
        return DecCantOpen;
    }

    std::vector<std::uint8_t> plain;
    const int result = decryptData(encrypted.data(), encrypted.size(), key, checkByte, &plain);
    // Buffered writes fail late: a destination that can't be flushed is not decrypted.
    const bool allWritten =
        plain.empty() || std::fwrite(plain.data(), 1, plain.size(), out) == plain.size();
    const bool written = std::fclose(out) == 0 && allWritten;
    wipe(plain.data(), plain.size());
    // A failed write or close turns DecOk into DecCantOpen; other results pass through, so
    // DecCutShort still returns after the partial plaintext has been written.
    return written || result != DecOk ? result : DecCantOpen;
}

} // namespace servoprog
