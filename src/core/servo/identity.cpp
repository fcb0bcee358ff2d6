/*
 * Reads a servo's identity from raw bytes: the firmware version from a presence reply, and the
 * name and manufacture date from the servo block, plus whether factory defaults can be restored.
 * Both name functions share latin1Name, which maps block bytes to Latin-1 text before conversion
 * to UTF-8; the block must hold at least bytes 48 to 71.
 */
#include "identity.h"

#include "servokinds.h"
#include "textformat.h"

namespace servoprog {

// Each byte gives two digits, high nibble first: bytes 1, 15, 3 give V010F03.
std::string ServoIdentity::versionText(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "V";
    for (const std::uint8_t byte : {a, b, c}) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string ServoIdentity::versionText(const PresencePoll& poll) {
    return versionText(poll.reply[6], poll.reply[7], poll.reply[8]);
}

namespace {

std::string latin1Name(const std::uint8_t* block) {
    std::string bytes;
    for (int i = 0; i < ServoIdentity::NameLength; ++i) {
        const std::uint8_t b = block[ServoIdentity::NameOffset + i];
        // A zero byte ends the name early, so at most NameLength characters are taken.
        if (b == 0)
            break;
        // The servo pads its name with asterisks.
        bytes += b == '*' ? ' ' : static_cast<char>(b);
    }
    return bytes;
}

} // namespace

std::string ServoIdentity::name(const std::uint8_t* block) {
    return text::fromLatin1(latin1Name(block));
}

std::string ServoIdentity::trimmedName(const std::uint8_t* block) {
    return text::fromLatin1(text::trimmedLatin1(latin1Name(block)));
}

std::string ServoIdentity::madeText(const std::uint8_t* block) {
    // No zero-padding: year byte 21, month 5, day 3 give 2021/5/3.
    return std::to_string(block[MadeYearOffset] + 2000) + "/" +
           std::to_string(block[MadeMonthOffset]) + "/" + std::to_string(block[MadeDayOffset]);
}

bool ServoIdentity::canRestoreDefaults(const std::uint8_t* block) {
    const int year = block[MadeYearOffset];
    const int month = block[MadeMonthOffset];
    // Year byte 20 with month 4 fails; 20 with month 5, or any year byte above 20, passes.
    return year > 20 || (year == 20 && month >= 5);
}

bool ServoIdentity::offersDefault(int kind, const std::uint8_t* block) {
    const ServoKind* known = kindByCode(kind);
    return known && known->restoresDefaults && canRestoreDefaults(block);
}

int classifyIdentity(const std::uint8_t identity[4]) {
    // Kinds 3 and 2 also need 0x0F in byte 2, kind 4 does not, and bytes 1 and 3 are never
    // checked.
    if (identity[0] == 3 && identity[2] == 0x0F)
        return KindMain;
    if (identity[0] == 2 && identity[2] == 0x0F)
        return KindReadOnly;
    if (identity[0] == 4)
        return KindSecond;
    return KindNone;
}

} // namespace servoprog
