#pragma once

// The few EVP calls the block cipher makes, reached through one table: linked in where the
// platform has no run-time loader we use, loaded from the shared library the first time a file
// is deciphered where it has (most starts of the window and of servoctl never decipher anything,
// and loading libcrypto costs every one of them time and about 1.5 MB).

#include <openssl/evp.h>

namespace servoprog::aesblock {

struct EvpCalls {
    decltype(&::EVP_CIPHER_fetch) cipherFetch;
    decltype(&::EVP_CIPHER_CTX_new) contextNew;
    decltype(&::EVP_CIPHER_CTX_free) contextFree;
    decltype(&::EVP_CipherInit_ex) init;
    decltype(&::EVP_CIPHER_CTX_set_padding) setPadding;
    decltype(&::EVP_CipherUpdate) update;
    decltype(&::EVP_CipherFinal_ex) final;
};

/// The calls, or null where the library can't be had (then the portable cipher serves).
/// Thread-safe; the library, once loaded, stays for the program's life.
const EvpCalls* evpCalls();

} // namespace servoprog::aesblock
