/*
 * Hands out the EVP calls of the linked library as one table, built on first use and never null.
 */
#include "libcrypto.h"

namespace servoprog::aesblock {

const EvpCalls* evpCalls() {
    static const EvpCalls calls{&::EVP_CIPHER_fetch,           &::EVP_CIPHER_CTX_new,
                                &::EVP_CIPHER_CTX_free,        &::EVP_CipherInit_ex,
                                &::EVP_CIPHER_CTX_set_padding, &::EVP_CipherUpdate,
                                &::EVP_CipherFinal_ex};
    return &calls;
}

} // namespace servoprog::aesblock
