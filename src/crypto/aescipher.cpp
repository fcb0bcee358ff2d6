/*
 * Implements the AES block cipher on 16-byte blocks, plus a container format built on it for byte
 * buffers and files. Key bytes are first expanded into an AesContext by encryptKeySchedule or
 * decryptKeySchedule, which mark the context with a flag for its direction. encryptRawBlock and
 * decryptRawBlock refuse a context without that flag. The CBC, buffer and file methods each build
 * a fresh context on the stack from m_keyLen, which setKeyLength sets, and zero it on every
 * return. The container is one separately encrypted header block, holding the plain length and a
 * repeated check byte, followed by the content chained in CBC from a zero chain value, with the
 * last block padded with zeros.
 */
#include "aescipher.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace servoprog {

namespace {

// Substitution table applied to each state byte by subBytes during encryption, and to each key
// word byte by subWord during key expansion.
constexpr std::uint8_t SBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Inverse of SBox, used only by decryptRawBlock so that decryption undoes each substitution.
constexpr std::uint8_t InvSBox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

// Round constants for expandKey, read as Rcon[i / nk - 1] at each word index i that is a multiple
// of nk. For a 16-byte key, i = 4 reads Rcon[0] and i = 40 reads Rcon[9].
constexpr std::uint8_t Rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Bits in AesContext::block_flags recording which schedule a context holds. The decryption
// schedule's inner keys are transformed, so a context must not be used for the other direction.
constexpr std::uint32_t EncLoaded = 1u;
constexpr std::uint32_t DecLoaded = 2u;
constexpr std::size_t BlockSize = 16;

/// Keys and plain text must not linger on the stack.
void wipe(void* data, std::size_t size) {
    AesCipher::wipe(data, size);
}

/// RAII wipe of one local buffer or record.
template <typename T> struct Wiper {
    T& target;
    // Runs on every return path of the enclosing function, including early failures, so the whole
    // object is zeroed whatever happens.
    ~Wiper() { wipe(&target, sizeof(T)); }
};

// Multiplies by 2 in GF(2^8), reducing with 0x1b when the top bit falls off. Example: 0xae << 1 =
// 0x15c, xor 0x1b = 0x147, kept to 8 bits gives 0x47.
std::uint8_t xtime(std::uint8_t b) {
    return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add multiplication in GF(2^8): a is doubled once per bit of b, and added in where that
// bit is set. Example mul(0x57, 0x13): 0x57 ^ 0xae ^ 0x07 = 0xfe.
std::uint8_t mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t result = 0;
    while (b) {
        if (b & 1)
            result ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

// Substitutes each of the four bytes through SBox, keeping every byte in its own position.
std::uint32_t subWord(std::uint32_t w) {
    return std::uint32_t(SBox[w & 0xff]) | std::uint32_t(SBox[(w >> 8) & 0xff]) << 8 |
           std::uint32_t(SBox[(w >> 16) & 0xff]) << 16 | std::uint32_t(SBox[w >> 24]) << 24;
}

/// [a0 a1 a2 a3] -> [a1 a2 a3 a0]; with a0 in the low byte that is a right rotation.
std::uint32_t rotWord(std::uint32_t w) {
    // Example: 0x44332211 becomes 0x00443322 | 0x11000000 = 0x11443322, so the bytes read
    // low-first as 22 33 44 11.
    return (w >> 8) | (w << 24);
}

// Multiplies one state column by the fixed inverse matrix, with coefficients 14, 11, 13 and 9
// rotated per row. All four inputs are copied first because each output byte needs every input
// byte.
void invMixColumn(std::uint8_t* c) {
    const std::uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    c[0] = mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9);
    c[1] = mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13);
    c[2] = mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11);
    c[3] = mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14);
}

// Forward column mix: xtime(a) is a times 2 and xtime(a) ^ a is a times 3, so each row is 2, 3, 1,
// 1 rotated.
void mixColumn(std::uint8_t* c) {
    const std::uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    c[0] = xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3;
    c[1] = a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3;
    c[2] = a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3);
    c[3] = (xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3);
}

// Unpacks low byte first, matching how addRoundKey reads a round key word, so the mixed key lines
// up with the state bytes it is later XORed into.
std::uint32_t invMixWord(std::uint32_t w) {
    std::uint8_t c[4] = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                         std::uint8_t(w >> 24)};
    invMixColumn(c);
    return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 |
           std::uint32_t(c[3]) << 24;
}

// The state is column-major (s[4c + r]), and byte r of key word c goes into row r of column c, low
// byte first.
void addRoundKey(std::uint8_t* s, const std::uint32_t* rk) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            s[4 * c + r] ^= std::uint8_t(rk[c] >> (8 * r));
}

void subBytes(std::uint8_t* s, const std::uint8_t* box) {
    for (std::size_t i = 0; i < BlockSize; ++i)
        s[i] = box[s[i]];
}

/// Row r moves r columns to the left (encryption) or to the right (decryption).
void shiftRows(std::uint8_t* s, bool inverse) {
    // Built in a temporary copy, since reading and writing s in place would overwrite bytes not
    // yet moved.
    std::uint8_t t[BlockSize];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Example: encrypting, row 2 of column 3 comes from column (3 + 2) % 4 = 1.
            // Decrypting, row 1 of column 0 comes from column 3.
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[4 * c + r] = s[4 * from + r];
        }
    std::memcpy(s, t, BlockSize);
}

// Sets the flags and round count before validating, so a failed expansion leaves round_count 0,
// which validRounds rejects. Key lengths 16, 24 and 32 give nk 4, 6 and 8, rounds 10, 12 and 14,
// and 44, 52 and 60 schedule words.
int expandKey(const std::uint8_t* key, unsigned length, AesContext* ctx) {
    ctx->block_flags = 16;
    ctx->round_count = 0;
    if (!key || (length != 16 && length != 24 && length != 32))
        return 0;
    const unsigned nk = length / 4;
    const unsigned rounds = nk + 6;
    const unsigned words = 4 * (rounds + 1);
    for (unsigned i = 0; i < nk; ++i)
        ctx->round_keys[i] = std::uint32_t(key[4 * i]) | std::uint32_t(key[4 * i + 1]) << 8 |
                             std::uint32_t(key[4 * i + 2]) << 16 |
                             std::uint32_t(key[4 * i + 3]) << 24;
    // Each word is the word nk places back XOR a mix of the previous word. At multiples of nk it
    // is rotated, substituted and given a round constant. For 32-byte keys the middle word of each
    // group is also substituted.
    for (unsigned i = nk; i < words; ++i) {
        std::uint32_t temp = ctx->round_keys[i - 1];
        if (i % nk == 0)
            temp = subWord(rotWord(temp)) ^ Rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        ctx->round_keys[i] = ctx->round_keys[i - nk] ^ temp;
    }
    ctx->round_count = rounds;
    return 1;
}

// Accepts only counts that expandKey can produce, so a context that was never scheduled, or
// failed, cannot be used.
bool validRounds(const AesContext* ctx) {
    return ctx->round_count == 10 || ctx->round_count == 12 || ctx->round_count == 14;
}

FILE* openFile(const char* name, const char* mode) {
    // A null name yields null without calling fopen.
    return name ? std::fopen(name, mode) : nullptr;
}

/// Truncating the destination would destroy the source when both name the same file.
bool sameFile(const char* a, const char* b) {
    // The error_code overload does not throw. If either path does not exist or cannot be checked,
    // it returns false, so a not-yet-created destination counts as a different file.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

// 64-bit offsets on both platforms, so a file larger than 2 GiB is measured correctly and then
// rejected by streamSize rather than misread.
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

// Any other length keeps the previous m_keyLen and is only reported through the message hook, if
// one is set.
void AesCipher::setKeyLength(int length) {
    if (length == 16 || length == 24 || length == 32) {
        m_keyLen = length;
        return;
    }
    if (m_messageHook)
        m_messageHook(KeyLengthErrorCaption, KeyLengthErrorText);
}

// Returns 1 on success and 0 on a null context, a null key or an unsupported length. On failure
// the context is left without either direction flag.
int AesCipher::encryptKeySchedule(const std::uint8_t* key, unsigned length, AesContext* ctx) {
    if (!ctx)
        return 0;
    if (!expandKey(key, length, ctx))
        return 0;
    ctx->block_flags |= EncLoaded;
    return 1;
}

int AesCipher::decryptKeySchedule(const std::uint8_t* key, unsigned length, AesContext* ctx) {
    if (!ctx)
        return 0;
    if (!expandKey(key, length, ctx))
        return 0;
    // The equivalent inverse cipher applies InvMixColumns before AddRoundKey, so the inner
    // round keys are stored with InvMixColumns already applied.
    for (unsigned i = 4; i < 4 * ctx->round_count; ++i)
        ctx->round_keys[i] = invMixWord(ctx->round_keys[i]);
    ctx->block_flags |= DecLoaded;
    return 1;
}

// Performs round_count - 1 full rounds, then a last round without the column mix. The final key
// starts at word 4 * round_count, for example word 40 of 44 with a 16-byte key. in and out may be
// the same buffer, since the state is a local copy.
int AesCipher::encryptRawBlock(const std::uint8_t* in, std::uint8_t* out, const AesContext* ctx) {
    if (!in || !out || !ctx || !(ctx->block_flags & EncLoaded) || !validRounds(ctx))
        return 0;
    std::uint8_t s[BlockSize];
    std::memcpy(s, in, BlockSize);
    const std::uint32_t* rk = ctx->round_keys;
    addRoundKey(s, rk);
    for (std::uint32_t round = 1; round < ctx->round_count; ++round) {
        subBytes(s, SBox);
        shiftRows(s, false);
        for (int c = 0; c < 4; ++c)
            mixColumn(s + 4 * c);
        addRoundKey(s, rk + 4 * round);
    }
    subBytes(s, SBox);
    shiftRows(s, false);
    addRoundKey(s, rk + 4 * ctx->round_count);
    std::memcpy(out, s, BlockSize);
    wipe(s, sizeof s);
    return 1;
}

int AesCipher::decryptRawBlock(const std::uint8_t* in, std::uint8_t* out, const AesContext* ctx) {
    if (!in || !out || !ctx || !(ctx->block_flags & DecLoaded) || !validRounds(ctx))
        return 0;
    std::uint8_t s[BlockSize];
    std::memcpy(s, in, BlockSize);
    const std::uint32_t* rk = ctx->round_keys;
    addRoundKey(s, rk + 4 * ctx->round_count);
    // round is unsigned, but round_count is at least 10 here, so the loop ends cleanly once round
    // drops to 0.
    for (std::uint32_t round = ctx->round_count - 1; round >= 1; --round) {
        subBytes(s, InvSBox);
        shiftRows(s, true);
        for (int c = 0; c < 4; ++c)
            invMixColumn(s + 4 * c);
        addRoundKey(s, rk + 4 * round);
    }
    subBytes(s, InvSBox);
    shiftRows(s, true);
    addRoundKey(s, rk);
    std::memcpy(out, s, BlockSize);
    wipe(s, sizeof s);
    return 1;
}

// out must hold 2n + 1 chars. Example: byte 0x3A becomes "3A", always in uppercase.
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

// Left-pads text with '0' to 2n digits before pairing the digits. Example: "abc" with n = 2
// becomes "0abc", which gives 0x0a 0xbc. out is written only after every digit has been checked,
// so a bad character leaves it untouched.
bool AesCipher::textToHex(const char* text, int length, std::uint8_t* out, int n) {
    if (length < 0 || n < 0 || static_cast<long long>(length) > 2LL * n)
        return false;
    if (length > 0 && !text)
        return false;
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
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
    return true;
}

// Needs m_keyLen key bytes. If the schedule fails, the context carries no flag and encryptRawBlock
// returns 0, giving false.
bool AesCipher::encryptBlock(const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* key) const {
    AesContext ctx;
    Wiper<AesContext> wiper{ctx};
    encryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx);
    return encryptRawBlock(in, out, &ctx) == 1;
}

bool AesCipher::decryptBlock(const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* key) const {
    AesContext ctx;
    Wiper<AesContext> wiper{ctx};
    decryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx);
    return decryptRawBlock(in, out, &ctx) == 1;
}

// Each cipher block also becomes the next block's chain value. Input is read before the matching
// output is written, so in and out may be the same buffer. Length must be a non-zero multiple of
// 16.
bool AesCipher::encryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                           const std::uint8_t* key, const std::uint8_t* iv) const {
    if (length == 0 || length % BlockSize != 0 || !in || !out || !iv)
        return false;
    AesContext ctx;
    Wiper<AesContext> ctxWiper{ctx};
    if (!encryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx))
        return false;
    std::uint8_t chain[BlockSize];
    Wiper<decltype(chain)> chainWiper{chain};
    std::memcpy(chain, iv, BlockSize);
    for (unsigned offset = 0; offset < length; offset += BlockSize) {
        for (std::size_t i = 0; i < BlockSize; ++i)
            chain[i] ^= in[offset + i];
        encryptRawBlock(chain, chain, &ctx);
        std::memcpy(out + offset, chain, BlockSize);
    }
    return true;
}

bool AesCipher::decryptCbc(const std::uint8_t* in, unsigned length, std::uint8_t* out,
                           const std::uint8_t* key, const std::uint8_t* iv) const {
    if (length == 0 || length % BlockSize != 0 || !in || !out || !iv)
        return false;
    AesContext ctx;
    Wiper<AesContext> ctxWiper{ctx};
    if (!decryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx))
        return false;
    std::uint8_t chain[BlockSize];
    std::uint8_t cipher[BlockSize];
    std::uint8_t plain[BlockSize];
    Wiper<decltype(plain)> plainWiper{plain};
    std::memcpy(chain, iv, BlockSize);
    for (unsigned offset = 0; offset < length; offset += BlockSize) {
        // Kept before the output is written: in and out may be the same buffer.
        std::memcpy(cipher, in + offset, BlockSize);
        decryptRawBlock(cipher, plain, &ctx);
        for (std::size_t i = 0; i < BlockSize; ++i)
            out[offset + i] = plain[i] ^ chain[i];
        std::memcpy(chain, cipher, BlockSize);
    }
    return true;
}

void AesCipher::wipe(void* data, std::size_t size) {
    // A volatile store survives the optimiser.
    volatile auto* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// Returns the byte size and restores the read position. The result is -1 for a null stream, a
// failed tell or seek, or a size above INT32_MAX.
std::int32_t AesCipher::streamSize(std::FILE* stream) {
    if (!stream)
        return -1;
    const std::int64_t position = tell(stream);
    if (position < 0 || !seek(stream, 0, SEEK_END))
        return -1;
    const std::int64_t size = tell(stream);
    seek(stream, position, SEEK_SET);
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(size);
}

// The output is a 16-byte header followed by ceil(length / 16) blocks. A 20-byte source gives 16 +
// 32 = 48 bytes. A failed schedule makes the header encryption return 0, so nothing more is
// written.
bool AesCipher::encryptFile(const char* source, const char* destination, const std::uint8_t* key,
                            std::uint8_t checkByte) const {
    if (!source || !destination || sameFile(source, destination))
        return false;
    std::FILE* in = openFile(source, "r+b");
    if (!in)
        return false;
    // Told before the destination is created, so a source the format can't hold leaves
    // nothing behind.
    const std::int32_t length = streamSize(in);
    if (length < 0) {
        std::fclose(in);
        return false;
    }
    std::FILE* out = openFile(destination, "w+b");
    if (!out) {
        std::fclose(in);
        return false;
    }

    AesContext ctx;
    Wiper<AesContext> ctxWiper{ctx};
    encryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx);

    bool ok = true;
    std::uint8_t header[BlockSize];
    const auto size = static_cast<std::uint32_t>(length);
    // The header holds the length as 4 little-endian bytes, then 12 copies of checkByte. It is
    // encrypted on its own, and its cipher text is not used as a chain value.
    for (int i = 0; i < 4; ++i)
        header[i] = std::uint8_t(size >> (8 * i));
    std::memset(header + 4, checkByte, BlockSize - 4);
    ok = encryptRawBlock(header, header, &ctx) == 1;
    ok = ok && std::fwrite(header, 1, BlockSize, out) == BlockSize;

    std::uint8_t chain[BlockSize] = {};
    std::uint8_t block[BlockSize];
    Wiper<decltype(block)> blockWiper{block};
    std::int64_t remaining = length;
    while (ok && remaining > 0) {
        // The last partial block reads only the bytes left, and the memset above zero-pads the
        // rest. A short read turns ok false and stops the loop before that block is written.
        const std::size_t want = remaining >= 16 ? BlockSize : std::size_t(remaining);
        std::memset(block, 0, BlockSize);
        ok = std::fread(block, 1, want, in) == want;
        for (std::size_t i = 0; i < BlockSize; ++i)
            block[i] ^= chain[i];
        encryptRawBlock(block, chain, &ctx);
        ok = ok && std::fwrite(chain, 1, BlockSize, out) == BlockSize;
        remaining -= 16;
    }
    // A full disk shows itself only when the buffer is flushed.
    ok = std::fclose(out) == 0 && ok;
    std::fclose(in);
    return ok;
}

// Same layout as encryptFile, built in memory. out must not be null. A size of 0 yields just the
// 16-byte header, and a size of 20 yields 48 bytes.
bool AesCipher::encryptData(const std::uint8_t* plain, std::size_t size, const std::uint8_t* key,
                            std::uint8_t checkByte, std::vector<std::uint8_t>* out) const {
    out->clear();
    if (size > std::size_t(INT32_MAX))
        return false;
    AesContext ctx;
    Wiper<AesContext> ctxWiper{ctx};
    encryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx);

    out->resize(BlockSize + (size + BlockSize - 1) / BlockSize * BlockSize);
    std::uint8_t* header = out->data();
    for (int i = 0; i < 4; ++i)
        header[i] = std::uint8_t(std::uint32_t(size) >> (8 * i));
    std::memset(header + 4, checkByte, BlockSize - 4);
    encryptRawBlock(header, header, &ctx);

    std::uint8_t chain[BlockSize] = {};
    std::uint8_t block[BlockSize];
    Wiper<decltype(block)> blockWiper{block};
    for (std::size_t offset = 0; offset < size; offset += BlockSize) {
        const std::size_t count = std::min<std::size_t>(BlockSize, size - offset);
        std::memset(block, 0, BlockSize);
        std::memcpy(block, plain + offset, count);
        for (std::size_t i = 0; i < BlockSize; ++i)
            block[i] ^= chain[i];
        encryptRawBlock(block, chain, &ctx);
        std::memcpy(out->data() + BlockSize + offset, chain, BlockSize);
    }
    return true;
}

// Returns DecOk, DecBadHeader, DecBadLength or DecCutShort, and plain holds whatever was decrypted
// before returning. Only header bytes 4 and 5 are compared with checkByte.
int AesCipher::decryptData(const std::uint8_t* data, std::size_t size, const std::uint8_t* key,
                           std::uint8_t checkByte, std::vector<std::uint8_t>* plain) const {
    plain->clear();
    AesContext ctx;
    Wiper<AesContext> ctxWiper{ctx};
    decryptKeySchedule(key, static_cast<unsigned>(m_keyLen), &ctx);

    std::uint8_t header[BlockSize] = {};
    Wiper<decltype(header)> headerWiper{header};
    // A source shorter than one block leaves zeros, which fail the check below.
    if (size < BlockSize)
        return DecBadHeader;
    decryptRawBlock(data, header, &ctx);
    if (header[4] != checkByte || header[5] != checkByte)
        return DecBadHeader;

    const std::int32_t length =
        std::int32_t(std::uint32_t(header[0]) | std::uint32_t(header[1]) << 8 |
                     std::uint32_t(header[2]) << 16 | std::uint32_t(header[3]) << 24);
    // The input must be whole blocks and no shorter than the length it claims. This check does not
    // count the header, so the loop can still run out of blocks.
    if (size > std::size_t(INT32_MAX) || std::int64_t(size) < length || size % 16 != 0)
        return DecBadLength;

    std::uint8_t chain[BlockSize] = {};
    std::uint8_t block[BlockSize];
    Wiper<decltype(block)> blockWiper{block};
    std::size_t offset = BlockSize;
    std::int64_t remaining = length;
    plain->reserve(length > 0 ? std::size_t(length) : 0);
    while (remaining > 0) {
        // Example: 32 bytes of input claiming 20 pass the check above. The block at offset 16 is
        // decrypted, then offset 32 + 16 > 32 returns DecCutShort with 16 bytes already in plain.
        if (offset + BlockSize > size)
            return DecCutShort;
        const std::uint8_t* cipher = data + offset;
        decryptRawBlock(cipher, block, &ctx);
        for (std::size_t i = 0; i < BlockSize; ++i)
            block[i] ^= chain[i];
        std::memcpy(chain, cipher, BlockSize);
        // The final block contributes only the remaining bytes. Its zero padding is dropped.
        const std::size_t count = remaining >= 16 ? BlockSize : std::size_t(remaining);
        plain->insert(plain->end(), block, block + count);
        offset += BlockSize;
        remaining -= 16;
    }
    return DecOk;
}

// The destination is created and truncated before the source is read, so it exists even when
// decryption fails.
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
    // The decrypted bytes are written even when result is not DecOk, and are zeroed in memory
    // afterwards.
    const int result = decryptData(encrypted.data(), encrypted.size(), key, checkByte, &plain);
    // Buffered writes fail late: a destination that can't be flushed is not decrypted.
    const bool allWritten =
        plain.empty() || std::fwrite(plain.data(), 1, plain.size(), out) == plain.size();
    const bool written = std::fclose(out) == 0 && allWritten;
    wipe(plain.data(), plain.size());
    // Parsed as (written || result != DecOk) ? result : DecCantOpen. A decryption error is
    // returned as it is. A successful decryption whose write or close failed returns DecCantOpen.
    return written || result != DecOk ? result : DecCantOpen;
}

} // namespace servoprog
