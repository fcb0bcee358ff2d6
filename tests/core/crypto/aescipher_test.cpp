/*
 * Tests the AES code at three levels: the fips197 key schedules and raw block routines against the
 * standard's own vectors, the AesCipher component's block, CBC and text helpers against a
 * reference, and AesCipher's encrypted file format. The reference, the helper named openssl, is
 * OpenSSL without padding when SERVOPROG_TEST_OPENSSL_REFERENCE is defined, and otherwise the
 * fips197 raw block routines chained by hand in ECB or CBC. referenceFile builds an encrypted file
 * from that reference alone: a 16-byte header block in ECB holding the plain length low byte first
 * in bytes 0 to 3 and the check byte in the other twelve, then the body zero-padded to whole
 * blocks and CBC-encrypted from a zero IV. The XaesDecFile fixture damages such files to pin each
 * decryptFile result (1, 0, -1, -2 and -3) and what each one leaves in the destination. Random
 * data comes from mt19937 generators with fixed seeds, so every run sees the same bytes.
 */
#include "aesblock.h"
#include "aescipher.h"
#include "coretest.h"
#include "fips197.h"

#ifdef SERVOPROG_TEST_OPENSSL_REFERENCE
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#endif

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

// Reads two hex digits per byte; a trailing odd digit is ignored, because the loop needs both
// digits.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case hex, two digits per byte, the form the expected strings use.
std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}

// Each byte keeps the low eight bits of one generator output.
Bytes randomBytes(std::size_t size, std::mt19937& rng) {
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

/// FIPS-197 words are written first byte first; the schedule keeps the first byte low.
std::uint32_t fipsWord(std::uint32_t w) {
    // Reverses the byte order: 0x2b7e1516 becomes 0x16157e2b, whose low byte is the first byte of
    // the FIPS word.
    return (w >> 24) | ((w >> 8) & 0xff00) | ((w << 8) & 0xff0000) | (w << 24);
}

#ifdef SERVOPROG_TEST_OPENSSL_REFERENCE
// Any length other than 16 or 24 falls through to the 256-bit ciphers; every call in this file
// passes 16, 24 or 32.
const EVP_CIPHER* cipherFor(std::size_t keyLength, bool cbc) {
    switch (keyLength) {
    case 16:
        return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    default:
        return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    }
}

/// The independent reference: OpenSSL without padding.
Bytes openssl(bool encrypt, bool cbc, const Bytes& key, const Bytes& iv, const Bytes& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cipherFor(key.size(), cbc), nullptr, key.data(),
                                cbc ? iv.data() : nullptr, encrypt ? 1 : 0),
              1);
    // With padding off, the output is the same size as the input, as the component gives for whole
    // blocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // 32 spare bytes leave room for EVP_CipherFinal_ex; the buffer is then cut to the n + m bytes
    // written.
    Bytes out(data.size() + 32);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}
#else
/// The independent reference where the build has no OpenSSL: the round-by-round FIPS-197 code
/// of the tests, chained here.
Bytes openssl(bool encrypt, bool cbc, const Bytes& key, const Bytes& iv, const Bytes& data) {
    fips197::AesContext ctx;
    const unsigned length = static_cast<unsigned>(key.size());
    EXPECT_EQ(encrypt ? fips197::encryptKeySchedule(key.data(), length, &ctx)
                      : fips197::decryptKeySchedule(key.data(), length, &ctx),
              1);
    EXPECT_EQ(data.size() % 16, 0u);
    Bytes out(data.size());
    // For CBC the chain starts at the IV; for ECB it stays zero and is never applied.
    Bytes chain = cbc ? iv : Bytes(16, 0);
    for (std::size_t offset = 0; offset + 16 <= data.size(); offset += 16) {
        std::uint8_t block[16];
        if (encrypt) {
            // CBC XORs the plain block with the previous cipher block before encrypting it.
            for (std::size_t i = 0; i < 16; ++i)
                block[i] = data[offset + i] ^ (cbc ? chain[i] : 0);
            EXPECT_EQ(fips197::encryptRawBlock(block, out.data() + offset, &ctx), 1);
            // The next chain value is this output block.
            chain.assign(out.begin() + long(offset), out.begin() + long(offset) + 16);
        } else {
            // Decryption XORs after decrypting the block, and its chain is the input cipher block,
            // not the output.
            EXPECT_EQ(fips197::decryptRawBlock(data.data() + offset, block, &ctx), 1);
            for (std::size_t i = 0; i < 16; ++i)
                out[offset + i] = block[i] ^ (cbc ? chain[i] : 0);
            chain.assign(data.begin() + long(offset), data.begin() + long(offset) + 16);
        }
    }
    return out;
}
#endif

// An ASSERT in a void helper ends only this helper on failure; the caller carries on.
void writeFile(const std::string& path, const Bytes& data) {
    ASSERT_TRUE(writeBytes(path, data));
}

/// The tests name files in the platform's own encoding, as the product's callers do.
std::string local(const std::string& path) {
    // Returns the path unchanged.
    return path;
}

/// An encrypted file made by OpenSSL alone: header block ECB, body CBC from a zero IV.
Bytes referenceFile(const Bytes& key, std::int32_t length, std::uint8_t checkByte,
                    const Bytes& plain) {
    // The header starts as 16 check bytes, then the loop writes the length low byte first into
    // bytes 0 to 3: 100 gives 64 00 00 00, -5 gives fb ff ff ff.
    Bytes header(16, checkByte);
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
    // The header is one ECB block with no IV.
    Bytes file = openssl(true, false, key, {}, header);
    Bytes body = plain;
    // The body is rounded up to whole blocks with zeros, for example 100 bytes to 112.
    body.resize((plain.size() + 15) / 16 * 16, 0);
    // An empty plain text gives the header alone.
    if (!body.empty()) {
        const Bytes cipher = openssl(true, true, key, Bytes(16, 0), body);
        file.insert(file.end(), cipher.begin(), cipher.end());
    }
    return file;
}

// The check byte for every file made here, unless a test passes another.
constexpr std::uint8_t TestCheck = 0x3C;

} // namespace

// --- FIPS-197 ------------------------------------------------------------------------------

TEST(XaesFips, AppendixAKeyExpansion) {
    struct Case {
        const char* key;
        unsigned rounds;
        std::vector<std::pair<int, std::uint32_t>> words; // index, FIPS notation
    };
    // Keys from FIPS-197 Appendix A for 128, 192 and 256 bits. The last index checked is 4 *
    // rounds + 3: 43, 51 and 59.
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         10,
         {{0, 0x2b7e1516},
          {4, 0xa0fafe17},
          {5, 0x88542cb1},
          {7, 0x2a6c7605},
          {40, 0xd014f9a8},
          {43, 0xb6630ca6}}},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         12,
         {{5, 0x522c6b7b}, {6, 0xfe0c91f7}, {7, 0x2402f5a5}, {48, 0xe98ba06f}, {51, 0x01002202}}},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         14,
         {{7, 0x0914dff4},
          {8, 0x9ba35411},
          {9, 0x8e6925af},
          {12, 0xa8b09c1a},
          {56, 0xfe4890d1},
          {59, 0x706c631e}}},
    };
    for (const Case& c : cases) {
        const Bytes key = fromHex(c.key);
        fips197::AesContext ctx;
        ASSERT_EQ(fips197::encryptKeySchedule(key.data(), static_cast<unsigned>(key.size()), &ctx),
                  1);
        EXPECT_EQ(ctx.round_count, c.rounds) << c.key;
        // An encryption schedule sets block_flags to 17; the next tests show 18 for decryption and
        // 16 after a rejected key.
        EXPECT_EQ(ctx.block_flags, 17u) << c.key;
        // fipsWord turns each expected word from FIPS notation into the schedule's byte order.
        for (const auto& [index, word] : c.words)
            EXPECT_EQ(ctx.round_keys[index], fipsWord(word)) << c.key << " w" << index;
    }
}

namespace {
/// MixColumns on one schedule word, written apart from the component's own code.
std::uint32_t mixWord(std::uint32_t w) {
    // Doubling in GF(2^8): shift left, and if the top bit was set, XOR with 0x1b.
    auto x2 = [](std::uint8_t b) {
        return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0));
    };
    // The word's low byte is the column's first byte, matching the schedule's order.
    const std::uint8_t a[4] = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                               std::uint8_t(w >> 24)};
    std::uint8_t r[4];
    // Each output byte is 2·a[i] ^ 3·a[i+1] ^ a[i+2] ^ a[i+3], where 3·x is written as x2(x) ^ x.
    for (int i = 0; i < 4; ++i)
        r[i] = x2(a[i]) ^ x2(a[(i + 1) % 4]) ^ a[(i + 1) % 4] ^ a[(i + 2) % 4] ^ a[(i + 3) % 4];
    return std::uint32_t(r[0]) | std::uint32_t(r[1]) << 8 | std::uint32_t(r[2]) << 16 |
           std::uint32_t(r[3]) << 24;
}
} // namespace

TEST(XaesFips, DecryptionScheduleIsTheEquivalentInverseCipherOne) {
    // The reference MixColumns itself, on the standard's worked column db 13 53 45.
    ASSERT_EQ(mixWord(0x455313db), 0xbca14d8eu);

    // A fixed seed keeps the random keys the same on every run.
    std::mt19937 rng(7);
    for (unsigned length : {16u, 24u, 32u}) {
        const Bytes key = randomBytes(length, rng);
        fips197::AesContext enc, dec;
        ASSERT_EQ(fips197::encryptKeySchedule(key.data(), length, &enc), 1);
        ASSERT_EQ(fips197::decryptKeySchedule(key.data(), length, &dec), 1);
        EXPECT_EQ(dec.block_flags, 18u);
        ASSERT_EQ(dec.round_count, enc.round_count);
        // last is the first word of the final round key; words 0 to 3 and last to last + 3 are the
        // same in both schedules.
        const unsigned last = 4 * dec.round_count;
        for (unsigned i = 0; i < last + 4; ++i) {
            // The middle words of the decryption schedule are InvMixColumns of the encryption
            // ones, so MixColumns applied to them gives the encryption words back.
            if (i < 4 || i >= last)
                EXPECT_EQ(dec.round_keys[i], enc.round_keys[i]) << length << " word " << i;
            else
                EXPECT_EQ(mixWord(dec.round_keys[i]), enc.round_keys[i]) << length << " word " << i;
        }
    }
}

TEST(XaesFips, AppendixCVectors) {
    // The plaintext and the key bytes 00, 01, 02 … from Appendix C.
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    const struct {
        int length;
        const char* cipher;
    } cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        Bytes key(static_cast<std::size_t>(c.length));
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i);

        fips197::AesContext enc, dec;
        ASSERT_EQ(fips197::encryptKeySchedule(key.data(), static_cast<unsigned>(c.length), &enc),
                  1);
        ASSERT_EQ(fips197::decryptKeySchedule(key.data(), static_cast<unsigned>(c.length), &dec),
                  1);
        Bytes block = plain;
        ASSERT_EQ(fips197::encryptRawBlock(block.data(), block.data(), &enc), 1); // in place
        EXPECT_EQ(toHex(block), c.cipher);
        ASSERT_EQ(fips197::decryptRawBlock(block.data(), block.data(), &dec), 1);
        EXPECT_EQ(block, plain);

        // The component must give the same cipher text through encryptBlock with its key length
        // set to match.
        AesCipher aes;
        aes.setKeyLength(c.length);
        Bytes out(16);
        ASSERT_TRUE(aes.encryptBlock(plain.data(), out.data(), key.data()));
        EXPECT_EQ(toHex(out), c.cipher);
        Bytes back(16);
        ASSERT_TRUE(aes.decryptBlock(out.data(), back.data(), key.data()));
        EXPECT_EQ(back, plain);
    }
}

TEST(XaesCore, RejectedKeyLengthsAndWrongScheduleWriteNothing) {
    const Bytes key(32, 0x11);
    // Lengths other than 16, 24 and 32, including near misses and 0.
    for (unsigned length : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 64u}) {
        fips197::AesContext ctx;
        // round_count is preset to 10, so the check below shows that a rejected call clears it.
        ctx.round_count = 10;
        EXPECT_EQ(fips197::encryptKeySchedule(key.data(), length, &ctx), 0) << length;
        EXPECT_EQ(ctx.round_count, 0u);
        EXPECT_EQ(ctx.block_flags, 16u);
        EXPECT_EQ(fips197::decryptKeySchedule(key.data(), length, &ctx), 0) << length;
        EXPECT_EQ(ctx.round_count, 0u);

        const Bytes in(16, 0x22);
        Bytes out(16, 0xEE);
        // A context left by a rejected key refuses both raw block calls, and out keeps its 0xEE
        // fill.
        EXPECT_EQ(fips197::encryptRawBlock(in.data(), out.data(), &ctx), 0);
        EXPECT_EQ(fips197::decryptRawBlock(in.data(), out.data(), &ctx), 0);
        EXPECT_EQ(out, Bytes(16, 0xEE));
    }

    // A schedule of one direction refuses the other direction.
    fips197::AesContext enc, dec;
    ASSERT_EQ(fips197::encryptKeySchedule(key.data(), 16, &enc), 1);
    ASSERT_EQ(fips197::decryptKeySchedule(key.data(), 16, &dec), 1);
    const Bytes in(16, 0x33);
    Bytes out(16, 0xEE);
    // Using a schedule in the wrong direction returns 0 and writes nothing.
    EXPECT_EQ(fips197::decryptRawBlock(in.data(), out.data(), &enc), 0);
    EXPECT_EQ(fips197::encryptRawBlock(in.data(), out.data(), &dec), 0);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

// --- Component operations ------------------------------------------------------------------

TEST(XaesComponent, RunsOnTheBlockCipherThisProgramWasBuiltFor) {
    // Both ciphers are held to the same tests only if each program links the one it names.
    EXPECT_STREQ(aesblock::backendName(), SERVOPROG_TEST_AES_BACKEND);
}

TEST(XaesComponent, SetKeyLenKeepsLengthAndReportsBadValues) {
    AesCipher aes;
    // The key length defaults to 16.
    EXPECT_EQ(aes.keyLength(), 16);
    std::vector<std::pair<std::string, std::string>> shown;
    // The hook records each message instead of showing it.
    aes.setMessageHook([&](const std::string& caption, const std::string& text) {
        shown.emplace_back(caption, text);
    });

    // The steps run in order on one object: a bad value keeps the length set before it and reports
    // once, so 0 after 24 leaves 24.
    const struct {
        int value;
        int expectedKeyLen;
        bool message;
    } steps[] = {
        {20, 16, true},  {24, 24, false}, {0, 24, true},   {-16, 24, true},
        {32, 32, false}, {33, 32, true},  {16, 16, false},
    };
    for (const auto& s : steps) {
        shown.clear();
        aes.setKeyLength(s.value);
        EXPECT_EQ(aes.keyLength(), s.expectedKeyLen) << s.value;
        ASSERT_EQ(shown.size(), s.message ? 1u : 0u) << s.value;
        if (s.message) {
            EXPECT_EQ(shown[0].first, "Error");
            // Each message has the caption Error and the same fixed text.
            EXPECT_EQ(shown[0].second, "密钥长度只能为16，24，32");
        }
    }
}

TEST(XaesComponent, hexToText) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x5F};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // Returns out; three bytes become six upper-case digits plus a NUL, seven characters in all.
    EXPECT_EQ(AesCipher::hexToText(bytes, out, 3), out);
    EXPECT_EQ(std::string(out, 7), std::string("00AB5F\0", 7));
    std::memset(out, 'x', sizeof out);
    // Zero bytes still write the terminating NUL and nothing after it.
    AesCipher::hexToText(bytes, out, 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
}

TEST(XaesComponent, textToHex) {
    // A short text is right-aligned behind zero nibbles: "abc" into two bytes gives 0a bc, and ""
    // into one byte gives 00. Text too long for the output, a non-hex character, a 0x prefix or a
    // negative length fails and leaves the output untouched.
    const struct {
        const char* text;
        int length;
        int n;
        bool ok;
        std::string out; // hex of the output after the call (starts as ee...)
    } cases[] = {
        {"abc", 3, 2, true, "0abc"}, {"ABcd", 4, 2, true, "abcd"}, {"abcde", 5, 2, false, "eeee"},
        {"", 0, 1, true, "00"},      {"a c", 3, 2, false, "eeee"}, {"0x12", 4, 2, false, "eeee"},
        {"12zz", 2, 1, true, "12"}, // only length characters are read
        {"-1", 2, 1, false, "ee"},   {"12", -1, 1, false, "ee"},
    };
    for (const auto& c : cases) {
        Bytes out(static_cast<std::size_t>(c.n), 0xEE);
        EXPECT_EQ(AesCipher::textToHex(c.text, c.length, out.data(), c.n), c.ok) << c.text;
        EXPECT_EQ(toHex(out), c.out) << c.text;
    }
}

TEST(XaesComponent, EcbMatchesOpenSsl) {
    std::mt19937 rng(1);
    AesCipher aes;
    for (int length : {16, 24, 32}) {
        aes.setKeyLength(length);
        // 50 random keys and blocks for each key length.
        for (int round = 0; round < 50; ++round) {
            const Bytes key = randomBytes(static_cast<std::size_t>(length), rng);
            const Bytes plain = randomBytes(16, rng);
            Bytes cipher(16);
            ASSERT_TRUE(aes.encryptBlock(plain.data(), cipher.data(), key.data()));
            ASSERT_EQ(cipher, openssl(true, false, key, {}, plain)) << length;
            Bytes back(16);
            ASSERT_TRUE(aes.decryptBlock(cipher.data(), back.data(), key.data()));
            ASSERT_EQ(back, plain) << length;
        }
    }
}

TEST(XaesComponent, CbcMatchesOpenSslInPlaceAndKeepsIv) {
    std::mt19937 rng(2);
    AesCipher aes;
    for (int length : {16, 24, 32}) {
        aes.setKeyLength(length);
        // Sizes from one block up to 256 blocks.
        for (std::size_t size : {16u, 32u, 48u, 256u, 4096u}) {
            const Bytes key = randomBytes(static_cast<std::size_t>(length), rng);
            const Bytes iv = randomBytes(16, rng);
            const Bytes ivCopy = iv;
            const Bytes plain = randomBytes(size, rng);
            const Bytes expected = openssl(true, true, key, iv, plain);

            Bytes cipher(size);
            ASSERT_TRUE(aes.encryptCbc(plain.data(), static_cast<unsigned>(size), cipher.data(),
                                       key.data(), iv.data()));
            EXPECT_EQ(cipher, expected) << length << "/" << size;
            // The IV passed in is left unchanged.
            EXPECT_EQ(iv, ivCopy);

            // Encrypting in place must give the same result.
            Bytes inPlace = plain;
            ASSERT_TRUE(aes.encryptCbc(inPlace.data(), static_cast<unsigned>(size), inPlace.data(),
                                       key.data(), iv.data()));
            EXPECT_EQ(inPlace, expected);

            // The reference decrypts the component's output back to the plaintext.
            EXPECT_EQ(openssl(false, true, key, iv, cipher), plain);
            ASSERT_TRUE(aes.decryptCbc(inPlace.data(), static_cast<unsigned>(size), inPlace.data(),
                                       key.data(), iv.data()));
            EXPECT_EQ(inPlace, plain) << length << "/" << size;
            EXPECT_EQ(iv, ivCopy);
        }
    }
}

TEST(XaesComponent, BufferLengthsThatAreNotWholeBlocksWriteNothing) {
    AesCipher aes;
    const Bytes key(16, 0x42), iv(16, 0x24);
    // 0 is refused like any other length that isn't made of whole blocks.
    for (unsigned length : {0u, 1u, 15u, 17u, 31u}) {
        const Bytes in(48, 0x10);
        Bytes out(48, 0xEE);
        EXPECT_FALSE(aes.encryptCbc(in.data(), length, out.data(), key.data(), iv.data()));
        EXPECT_FALSE(aes.decryptCbc(in.data(), length, out.data(), key.data(), iv.data()));
        // A refused call writes nothing.
        EXPECT_EQ(out, Bytes(48, 0xEE)) << length;
    }
}

TEST(XaesComponent, GetFileSizeKeepsThePosition) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("f");
    writeFile(path, Bytes(1234, 1));
    std::FILE* f = std::fopen(local(path).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Starting 100 bytes in shows that streamSize puts the position back.
    std::fseek(f, 100, SEEK_SET);
    EXPECT_EQ(AesCipher::streamSize(f), 1234);
    EXPECT_EQ(std::ftell(f), 100);
    std::fclose(f);
}

// --- Encrypted file format -----------------------------------------------------------------

TEST(XaesFile, FormatMatchesOpenSslBothWays) {
    std::mt19937 rng(3);
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string plainPath = dir.filePath("plain.bin");
    const std::string sfwPath = dir.filePath("plain.sfw");
    const std::string backPath = dir.filePath("back.bin");
    AesCipher aes;
    for (int keyLength : {16, 32}) {
        aes.setKeyLength(keyLength);
        // Sizes around block edges: empty, partial, whole and one byte over.
        for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "key " << keyLength << ", size " << size);
            const Bytes key = randomBytes(static_cast<std::size_t>(keyLength), rng);
            const Bytes plain = randomBytes(size, rng);
            writeFile(plainPath, plain);

            ASSERT_TRUE(aes.encryptFile(local(plainPath).c_str(), local(sfwPath).c_str(),
                                        key.data(), TestCheck));
            const Bytes file = readBytes(sfwPath);
            // 16 header bytes plus the body rounded up: 17 bytes give 16 + 32 = 48.
            ASSERT_EQ(file.size(), 16 + (size + 15) / 16 * 16);
            // The file must match the reference file byte for byte.
            EXPECT_EQ(file, referenceFile(key, static_cast<std::int32_t>(size), TestCheck, plain));

            ASSERT_EQ(aes.decryptFile(local(sfwPath).c_str(), local(backPath).c_str(), key.data(),
                                      TestCheck),
                      1);
            EXPECT_EQ(readBytes(backPath), plain);

            // And a file that only OpenSSL made.
            writeFile(sfwPath,
                      referenceFile(key, static_cast<std::int32_t>(size), TestCheck, plain));
            // Then a file made by the reference alone must decrypt to the same plaintext.
            ASSERT_EQ(aes.decryptFile(local(sfwPath).c_str(), local(backPath).c_str(), key.data(),
                                      TestCheck),
                      1);
            EXPECT_EQ(readBytes(backPath), plain);
        }
    }
}

namespace {
// Fixture: 100 random bytes encrypted into fw.sfw with sixteen 0x6B key bytes and TestCheck.
// Members are initialised in declaration order, so dir exists before the paths taken from it.
struct XaesDecFile : testing::Test {
    TempDir dir;
    AesCipher aes;
    Bytes key = Bytes(16, 0x6B);
    Bytes plain;
    std::string plainPath = dir.filePath("plain.txt");
    std::string sfwPath = dir.filePath("fw.sfw");
    std::string outPath = dir.filePath("out.txt");

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::mt19937 rng(4);
        // The encrypted file is 16 + 112 = 128 bytes.
        plain = randomBytes(100, rng); // 7 body blocks, the last one partial
        writeFile(plainPath, plain);
        ASSERT_TRUE(aes.encryptFile(local(plainPath).c_str(), local(sfwPath).c_str(), key.data(),
                                    TestCheck));
    }
    // Decrypts fw.sfw into out.txt with the given key and check byte.
    int decrypt(const Bytes& withKey, std::uint8_t check = TestCheck) {
        return aes.decryptFile(local(sfwPath).c_str(), local(outPath).c_str(), withKey.data(),
                               check);
    }
    // Drops the given number of bytes from the end of fw.sfw.
    void cutBy(int bytes) {
        Bytes file = readBytes(sfwPath);
        file.resize(file.size() - static_cast<std::size_t>(bytes));
        writeFile(sfwPath, file);
    }
};
} // namespace

TEST_F(XaesDecFile, WrongKeyOrCheckByteGivesMinusOneAndAnEmptyDestination) {
    writeFile(outPath, Bytes(5, 'x')); // truncated, not kept
    // A wrong key fails the header check: -1, with the destination present but empty.
    EXPECT_EQ(decrypt(Bytes(16, 0x6C)), -1);
    ASSERT_TRUE(fileExists(outPath));
    EXPECT_TRUE(readBytes(outPath).empty());

    // Flipping every bit of the check byte fails the same way.
    EXPECT_EQ(decrypt(key, TestCheck ^ 0xFF), -1);
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, CutByOneBlockGivesMinusThreeAndTheBlocksBeforeIt) {
    // 128 - 16 = 112 bytes: the header and six whole blocks, while the header promises 100 bytes.
    cutBy(16);
    EXPECT_EQ(decrypt(key), -3);
    // The six blocks that are present, 96 bytes, are written before -3 is returned.
    EXPECT_EQ(readBytes(outPath), Bytes(plain.begin(), plain.begin() + 96));
}

TEST_F(XaesDecFile, CutByAFewBytesGivesMinusTwoAndAnEmptyDestination) {
    // 125 bytes are not whole blocks: -2, with no output.
    cutBy(3);
    EXPECT_EQ(decrypt(key), -2);
    ASSERT_TRUE(fileExists(outPath));
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, HeaderLengthBeyondTheFileGivesMinusTwo) {
    // The header says 1000 bytes, but the body holds one block.
    writeFile(sfwPath, referenceFile(key, 1000, TestCheck, Bytes(16, 1)));
    EXPECT_EQ(decrypt(key), -2);
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, NegativeHeaderLengthWritesNothingAndSucceeds) {
    // A negative length leaves no body to write and counts as success.
    writeFile(sfwPath, referenceFile(key, -5, TestCheck, Bytes(16, 1)));
    EXPECT_EQ(decrypt(key), 1);
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, SourceShorterThanABlockGivesMinusOne) {
    // 10 bytes can't hold the header block.
    writeFile(sfwPath, Bytes(10, 0));
    EXPECT_EQ(decrypt(key), -1);
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, BytesAfterTheLastBodyBlockAreIgnored) {
    Bytes file = readBytes(sfwPath);
    // 32 extra bytes; the header's length still limits the output to 100 bytes.
    file.insert(file.end(), 32, 0x99);
    writeFile(sfwPath, file);
    EXPECT_EQ(decrypt(key), 1);
    EXPECT_EQ(readBytes(outPath), plain);
}

TEST_F(XaesDecFile, MissingSourceLeavesTheDestinationUntouched) {
    writeFile(outPath, Bytes(5, 'x'));
    // With the source missing the result is 0, and out.txt keeps its 5 bytes, so the destination
    // was not touched.
    sfwPath = dir.filePath("missing.sfw");
    EXPECT_EQ(decrypt(key), 0);
    EXPECT_EQ(readBytes(outPath), Bytes(5, 'x'));
}

TEST_F(XaesDecFile, DestinationThatCantBeCreatedOrWrittenGivesZero) {
    // A folder that does not exist: 0, and no file is created.
    outPath = dir.filePath("no/such/folder/out.txt");
    EXPECT_EQ(decrypt(key), 0);
    EXPECT_FALSE(fileExists(outPath));

    // A full disk must not pass for a decrypted file.
    outPath = "/dev/full";
    // On /dev/full every write fails for lack of space, so the result is 0.
    EXPECT_EQ(decrypt(key), 0);
}

TEST_F(XaesDecFile, SameFileAsSourceAndDestinationIsRefusedAndKept) {
    const Bytes before = readBytes(sfwPath);
    // The same path as source and destination: 0, with the source bytes kept.
    outPath = sfwPath;
    EXPECT_EQ(decrypt(key), 0);
    EXPECT_EQ(readBytes(sfwPath), before);
    // encryptFile refuses the same pair too.
    EXPECT_FALSE(
        aes.encryptFile(local(sfwPath).c_str(), local(sfwPath).c_str(), key.data(), TestCheck));
    EXPECT_EQ(readBytes(sfwPath), before);
}

TEST_F(XaesDecFile, EmptyPlainFileGivesTheHeaderAlone) {
    writeFile(plainPath, {});
    ASSERT_TRUE(
        aes.encryptFile(local(plainPath).c_str(), local(sfwPath).c_str(), key.data(), TestCheck));
    // Only the header block: 16 bytes.
    EXPECT_EQ(readBytes(sfwPath).size(), 16u);
    writeFile(outPath, Bytes(5, 'x'));
    // Decrypting it empties the existing destination and succeeds.
    EXPECT_EQ(decrypt(key), 1);
    ASSERT_TRUE(fileExists(outPath));
    EXPECT_TRUE(readBytes(outPath).empty());
}

TEST_F(XaesDecFile, EncryptingAReadOnlySourceFailsWithoutCreatingTheDestination) {
    // Others must reach the folder: the call may run as an unprivileged user.
    ASSERT_EQ(chmod(local(dir.path()).c_str(), 0777), 0);
    // The source is made read-only.
    ASSERT_EQ(chmod(local(plainPath).c_str(), 0444), 0);
    const std::string target = dir.filePath("new.sfw");
    bool result = true;
    {
        // result is taken inside the block and checked after it; the test is skipped where
        // privileges can't be dropped.
        Unprivileged user;
        if (!user.active())
            GTEST_SKIP() << "can't drop root privileges here";
        result =
            aes.encryptFile(local(plainPath).c_str(), local(target).c_str(), key.data(), TestCheck);
    }
    EXPECT_FALSE(result);
    // No destination file is left behind.
    EXPECT_FALSE(fileExists(target));
}

TEST_F(XaesDecFile, EncryptingFailsForMissingSourceOrUnwritableDestination) {
    // A missing source gives false and creates no destination.
    EXPECT_FALSE(aes.encryptFile(local(dir.filePath("missing")).c_str(), local(outPath).c_str(),
                                 key.data(), TestCheck));
    EXPECT_FALSE(fileExists(outPath));
    // A destination folder that does not exist.
    EXPECT_FALSE(aes.encryptFile(local(plainPath).c_str(),
                                 local(dir.filePath("no/dir/x.sfw")).c_str(), key.data(),
                                 TestCheck));
    // /dev/full as destination fails, because its writes fail.
    EXPECT_FALSE(aes.encryptFile(local(plainPath).c_str(), "/dev/full", key.data(), TestCheck));
}
