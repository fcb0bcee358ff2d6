/*
 * In builds made without OpenSSL, routes run to the portable cipher and always reports "portable".
 */
#include "aesblock.h"

namespace servoprog::aesblock {

bool run(int keyLength, bool cbc, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
         const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    return portable::run(keyLength, cbc, encrypt, key, iv, in, length, out);
}

const char* backendName() {
    return "portable";
}

} // namespace servoprog::aesblock
