#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace servoprog {

class AesCipher;
struct CoreSettings;

/// Turns a firmware text (header line, erase lines, Intel HEX records) into the bytes of an
/// *.sfw file the way firmware files are made: the encrypted file format with the 16-byte key
/// filled with keyByte. Sets aes's key length to 16. False, with out empty, when the text is
/// too large for the format. Saving the bytes is the caller's: whole or not at all.
bool makeFirmwareBytes(AesCipher& aes, std::string_view text, std::uint8_t keyByte,
                       std::uint8_t checkByte, std::vector<std::uint8_t>* out);
bool makeFirmwareBytes(AesCipher& aes, std::string_view text, const CoreSettings& settings,
                       std::vector<std::uint8_t>* out);

} // namespace servoprog
