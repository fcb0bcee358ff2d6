/*
 * Turns a parameter block into a profile object with the format, version, kind, named settings and
 * every byte of the block as two lowercase hex digits.
 */
#include "profileexport.h"

#include "paramtext.h"

namespace servoprog {

nlohmann::json exportProfile(const ServoParams& block, int kind) {
    static const char hex[] = "0123456789abcdef";
    std::string raw;
    for (const std::uint8_t byte : block) {
        // High nibble first, so byte 0x4A becomes "4a", the order in which importing reads the
        // digits back.
        raw += hex[byte >> 4];
        raw += hex[byte & 0x0F];
    }
    return {{"format", ProfileFormat},
            {"version", ProfileVersion},
            {"kind", kind},
            {"settings", settingsJson(block, kind)},
            {"raw", raw}};
}

} // namespace servoprog
