// The pre-flight of a decrypted firmware text: every line the transfer would send is converted
// here, from text that may be anything at all.
#include "aescipher.h"
#include "firmwarefile.h"
#include "fuzzcheck.h"

#include <cstdint>
#include <string_view>

using namespace servoprog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FirmwareText text;
    text.decryptResult = AesCipher::DecOk;
    text.lines = splitFirmwareText(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::checkPreflight(text, preflightFirmware(text));
    return 0;
}
