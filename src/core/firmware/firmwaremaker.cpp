/*
 * Encrypts a firmware text in memory with a 16-byte key filled with the key byte; the settings
 * overload forwards the configured key and check bytes.
 */
#include "firmwaremaker.h"

#include "aescipher.h"
#include "coresettings.h"
#include "firmwarefile.h"

namespace servoprog {

bool makeFirmwareBytes(AesCipher& aes, std::string_view text, std::uint8_t keyByte,
                       std::uint8_t checkByte, std::vector<std::uint8_t>* out) {
    // Encrypted in memory: the plain text goes nowhere on disk.
    const FirmwareKey key(keyByte);
    // Matches the cipher's key length to FirmwareKey's 16 bytes, as loadFirmwareLines does for
    // decryption.
    aes.setKeyLength(FirmwareKey::Length);
    return aes.encryptData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                           key.data(), checkByte, out);
}

bool makeFirmwareBytes(AesCipher& aes, std::string_view text, const CoreSettings& settings,
                       std::vector<std::uint8_t>* out) {
    return makeFirmwareBytes(aes, text, settings.keyByte, settings.checkByte, out);
}

} // namespace servoprog
