// The pre-flight of a decrypted firmware text: every line the transfer would send is converted
// here, from text that may be anything at all.
#include "aescipher.h"
#include "firmwarefile.h"
#include "fuzzcheck.h"

#include <QByteArray>

#include <cstdint>

using namespace servoprog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FirmwareText text;
    text.decryptResult = AesCipher::DecOk;
    text.lines = splitFirmwareText(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    fuzz::checkPreflight(text, preflightFirmware(text));
    return 0;
}
