/*
 * Carries out aesblock::run through the OpenSSL EVP calls that evpCalls() hands over, and falls
 * back to the portable cipher when those calls are unavailable. cipherFor picks one of six ciphers
 * by key length and mode. run drives a new context through init, padding off, update and final,
 * and demands the whole length back.
 */
#include "aesblock.h"
#include "libcrypto.h"

#include <limits>
#include <memory>

namespace servoprog::aesblock {

namespace {

/// Fetched once: an implicit fetch on every initialisation costs as much as decrypting a few
/// kilobytes.
const EVP_CIPHER* cipherFor(const EvpCalls& evp, int keyLength, bool cbc) {
    // Filled on the first call only; an entry whose fetch failed stays null, and run then returns
    // false instead of falling back.
    static EVP_CIPHER* const fetched[6] = {
        evp.cipherFetch(nullptr, "AES-128-ECB", nullptr),
        evp.cipherFetch(nullptr, "AES-192-ECB", nullptr),
        evp.cipherFetch(nullptr, "AES-256-ECB", nullptr),
        evp.cipherFetch(nullptr, "AES-128-CBC", nullptr),
        evp.cipherFetch(nullptr, "AES-192-CBC", nullptr),
        evp.cipherFetch(nullptr, "AES-256-CBC", nullptr),
    };
    // Key length 24 with CBC gives size 1 and index 3 + 1 = 4, AES-192-CBC; any other key length
    // gives null.
    const int size = keyLength == 16 ? 0 : keyLength == 24 ? 1 : keyLength == 32 ? 2 : -1;
    return size < 0 ? nullptr : fetched[(cbc ? 3 : 0) + size];
}

} // namespace

bool run(int keyLength, bool cbc, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
         const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    const EvpCalls* evp = evpCalls();
    if (!evp)
        return portable::run(keyLength, cbc, encrypt, key, iv, in, length, out);
    const EVP_CIPHER* cipher = cipherFor(*evp, keyLength, cbc);
    // update takes an int length, so longer inputs are refused before any context is made.
    if (!cipher || !key || (cbc && !iv) || length % BlockSize != 0 ||
        length > std::size_t(std::numeric_limits<int>::max()))
        return false;
    if (length == 0)
        return true;
    // The context is freed (and its key schedule cleansed) on every path.
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(evp->contextNew(),
                                                                         evp->contextFree);
    int written = 0;
    int last = 0;
    // With padding off, final adds nothing for whole blocks, and the sum check confirms that every
    // input byte came out.
    return ctx &&
           evp->init(ctx.get(), cipher, nullptr, key, cbc ? iv : nullptr, encrypt ? 1 : 0) == 1 &&
           evp->setPadding(ctx.get(), 0) == 1 &&
           evp->update(ctx.get(), out, &written, in, static_cast<int>(length)) == 1 &&
           evp->final(ctx.get(), out + written, &last) == 1 &&
           std::size_t(written + last) == length;
}

const char* backendName() {
    return evpCalls() ? "openssl" : "portable";
}

} // namespace servoprog::aesblock
