// An encrypted *.sfw file as the update reads it: decrypted in memory with the built-in key,
// split into lines and pre-flighted.
#include "aescipher.h"
#include "coresettings.h"
#include "firmwarefile.h"
#include "fuzzcheck.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

using namespace servoprog;
using servoprog::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CoreSettings settings;
    const FirmwareKey key(settings.keyByte);
    AesCipher aes;
    aes.setKeyLength(FirmwareKey::Length);

    std::vector<std::uint8_t> plain;
    const int result = aes.decryptData(data, size, key.data(), settings.checkByte, &plain);
    check(result == AesCipher::DecOk || result == AesCipher::DecBadHeader ||
          result == AesCipher::DecBadLength || result == AesCipher::DecCutShort);
    if (result == AesCipher::DecBadHeader || result == AesCipher::DecBadLength)
        check(plain.empty());
    if (!plain.empty()) {
        // Nothing but the body after the 16-byte header turns into plain text.
        check(size >= 16 && plain.size() <= size - 16);
        // CBC from a zero IV is deterministic: encrypting the plain text again gives back the
        // body's blocks that it filled completely.
        std::vector<std::uint8_t> again;
        check(aes.encryptData(plain.data(), plain.size(), key.data(), settings.checkByte, &again));
        const std::size_t whole = plain.size() / 16 * 16;
        check(again.size() >= 16 + whole);
        check(std::memcmp(again.data() + 16, data + 16, whole) == 0);
    }

    FirmwareText text;
    text.decryptResult = result;
    text.lines = splitFirmwareText(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    fuzz::checkPreflight(text, preflightFirmware(text));
    return 0;
}
