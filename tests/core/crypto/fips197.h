#pragma once

// The block cipher of FIPS-197, written out round by round: the reference the tests hold the
// product's cipher (OpenSSL's) to, besides the standard's own vectors. Not part of the product.

#include <cstdint>

namespace servoprog::fips197 {

/// One expanded AES key.
struct AesContext {
    /// The expanded key; 4 x (round_count + 1) words are used. Each word is one four-byte
    /// column of the key schedule with its first byte in the low-order 8 bits.
    std::uint32_t round_keys[64] = {};
    /// 10, 12 or 14 after a key setup; 0 after a rejected key length.
    std::uint32_t round_count = 0;
    /// The block size 16, plus bit 0 for an encryption schedule or bit 1 for a decryption one.
    std::uint32_t block_flags = 16;
};

/// Expands a 16, 24 or 32-byte key for encryption; 1 on success, 0 (and an empty record) for
/// any other length.
int encryptKeySchedule(const std::uint8_t* key, unsigned length, AesContext* ctx);
/// The same for decryption (the equivalent inverse cipher's schedule).
int decryptKeySchedule(const std::uint8_t* key, unsigned length, AesContext* ctx);
/// One block with a schedule of the matching direction; 1 on success, 0 with nothing written
/// otherwise. in and out may be the same.
int encryptRawBlock(const std::uint8_t* in, std::uint8_t* out, const AesContext* ctx);
int decryptRawBlock(const std::uint8_t* in, std::uint8_t* out, const AesContext* ctx);

} // namespace servoprog::fips197
