#include "identity.h"

namespace servoprog {

QString ServoIdentity::versionText(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return QStringLiteral("V%1%2%3")
        .arg(a, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .arg(c, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ServoIdentity::versionText(const PresencePoll& poll) {
    return versionText(poll.reply[6], poll.reply[7], poll.reply[8]);
}

QString ServoIdentity::name(const std::uint8_t* block) {
    QString text;
    for (int i = 0; i < NameLength; ++i) {
        const std::uint8_t b = block[NameOffset + i];
        if (b == 0)
            break;
        // The servo pads its name with asterisks.
        text += b == '*' ? QLatin1Char(' ') : QChar::fromLatin1(static_cast<char>(b));
    }
    return text;
}

QString ServoIdentity::madeText(const std::uint8_t* block) {
    return QStringLiteral("%1/%2/%3")
        .arg(block[MadeYearOffset] + 2000)
        .arg(block[MadeMonthOffset])
        .arg(block[MadeDayOffset]);
}

bool ServoIdentity::canRestoreDefaults(const std::uint8_t* block) {
    const int year = block[MadeYearOffset];
    const int month = block[MadeMonthOffset];
    return year > 20 || (year == 20 && month >= 5);
}

bool ServoIdentity::offersDefault(int kind, const std::uint8_t* block) {
    return kind == KindMain && canRestoreDefaults(block);
}

int ServoIdentity::kindNumber(int kind) {
    switch (kind) {
    case KindMain:
        return 3;
    case KindSecond:
        return 4;
    case KindSecondary:
        return 2;
    default:
        return 0;
    }
}

int classifyIdentity(const std::uint8_t identity[4]) {
    if (identity[0] == 3 && identity[2] == 0x0F)
        return KindMain;
    if (identity[0] == 2 && identity[2] == 0x0F)
        return KindSecondary;
    if (identity[0] == 4)
        return KindSecond;
    return KindNone;
}

} // namespace servoprog
