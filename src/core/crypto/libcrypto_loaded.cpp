#include "libcrypto.h"

#include <dlfcn.h>

namespace servoprog::aesblock {

namespace {

template <typename Call> bool resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

const EvpCalls* load() {
    // By the soname of the library the build was made against, found as the dynamic linker
    // would have found it at start.
    void* library = dlopen(SERVOPROG_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static EvpCalls calls{};
    if (resolve(library, "EVP_CIPHER_fetch", calls.cipherFetch) &&
        resolve(library, "EVP_CIPHER_CTX_new", calls.contextNew) &&
        resolve(library, "EVP_CIPHER_CTX_free", calls.contextFree) &&
        resolve(library, "EVP_CipherInit_ex", calls.init) &&
        resolve(library, "EVP_CIPHER_CTX_set_padding", calls.setPadding) &&
        resolve(library, "EVP_CipherUpdate", calls.update) &&
        resolve(library, "EVP_CipherFinal_ex", calls.final))
        return &calls;
    dlclose(library);
    return nullptr;
}

} // namespace

const EvpCalls* evpCalls() {
    static const EvpCalls* const calls = load();
    return calls;
}

} // namespace servoprog::aesblock
