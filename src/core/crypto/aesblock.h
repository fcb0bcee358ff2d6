#pragma once

// The block cipher under AesCipher: OpenSSL's EVP where the build finds OpenSSL, a portable
// FIPS-197 one where it doesn't (or where it is asked for, or where OpenSSL can't be loaded when
// it is first needed). Internal to the crypto library; the file format and its rules stay in
// aescipher.cpp.

#include <cstddef>
#include <cstdint>

namespace servoprog::aesblock {

constexpr std::size_t BlockSize = 16;

/// Whole blocks in ECB (cbc false, iv unused) or in CBC from iv (only read), without padding;
/// in and out may be the same buffer. keyLength is 16, 24 or 32 and key points at that many
/// bytes. False, with nothing promised about out, for any other key length, a missing key or
/// iv, or a length that isn't a whole number of blocks; a length of 0 does nothing and
/// succeeds. Key material made on the way is wiped before returning.
bool run(int keyLength, bool cbc, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
         const std::uint8_t* in, std::size_t length, std::uint8_t* out);

/// "openssl" or "portable": which implementation run() uses in this program.
const char* backendName();

namespace portable {
/// The portable cipher, with run()'s contract; carried by every build.
bool run(int keyLength, bool cbc, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
         const std::uint8_t* in, std::size_t length, std::uint8_t* out);
} // namespace portable

} // namespace servoprog::aesblock
