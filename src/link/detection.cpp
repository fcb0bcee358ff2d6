/*
 * Reads servo identity out of the servo block and the presence reply, runs the first memory check
 * of an adapter, and sends one presence poll. Identity helpers work on raw block bytes at fixed
 * offsets. The poll writes a request, reads the reply into the PresencePoll, and sets completed
 * only when both steps succeed.
 */
#include "detection.h"

#include "commands.h"
#include "hiddevice.h"

namespace servoprog {

QString ServoIdentity::versionText(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    // A base-16 arg gives lower-case digits, so toUpper turns 1, 0x0F, 3 into "V010F03".
    return QStringLiteral("V%1%2%3")
        .arg(a, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .arg(c, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ServoIdentity::name(const std::uint8_t* block) {
    QString text;
    // Reads at most NameLength bytes, so a name with no zero byte still ends; "AB**" becomes "AB
    // ".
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
    // No zero padding is added: year byte 21, month 5 and day 3 give "2021/5/3".
    return QStringLiteral("%1/%2/%3")
        .arg(block[MadeYearOffset] + 2000)
        .arg(block[MadeMonthOffset])
        .arg(block[MadeDayOffset]);
}

bool ServoIdentity::canRestoreDefaults(const std::uint8_t* block) {
    const int year = block[MadeYearOffset];
    const int month = block[MadeMonthOffset];
    // Year byte 20 with month 4 gives false, while year byte 21 with any month gives true.
    return year > 20 || (year == 20 && month >= 5);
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

MemoryCheck InitialMemoryCheck(ReportExchange& exchange) {
    std::uint8_t marker[MarkerLength] = {};
    if (!exchange.ReadServoMemory(CmdReadMarker, 0, marker, MarkerLength))
        return MemoryCheck::Failed;
    // A non-zero marker means the adapter was set up before; any value other than MarkerReady
    // fails.
    if (marker[0] != 0)
        return marker[0] == MarkerReady ? MemoryCheck::Ready : MemoryCheck::Failed;
    // A fresh adapter: 144 carries the marker value in the address field's high byte.
    if (!exchange.WriteServoMemory(CmdWriteMarker, MarkerWriteAddress, marker, MarkerLength))
        return MemoryCheck::Failed;
    // The write is trusted only after a fresh read shows MarkerReady.
    if (!exchange.ReadServoMemory(CmdReadMarker, 0, marker, MarkerLength))
        return MemoryCheck::Failed;
    return marker[0] == MarkerReady ? MemoryCheck::Initialised : MemoryCheck::Failed;
}

int PresencePoll::kind() const {
    // Unlike classifyIdentity, kind 4 here also needs 15 in byte 2, and kind 2 is never reported.
    if (reply[ReplyData] == 3 && reply[ReplyData + 2] == 15)
        return KindMain;
    if (reply[ReplyData] == 4 && reply[ReplyData + 2] == 15)
        return KindSecond;
    return KindNone;
}

QString PresencePoll::versionText() const {
    return ServoIdentity::versionText(reply[6], reply[7], reply[8]);
}

PresencePoll pollPresence(ReportExchange& exchange) {
    PresencePoll poll;
    HidDevice* adapter = exchange.ActiveAdapter;
    // With no adapter, a failed write or a failed read, the poll is returned with completed still
    // false.
    if (!adapter)
        return poll;
    std::array<std::uint8_t, 64> request{};
    request[0] = ReportNumber;
    request[1] = CmdPollPresence;
    request[4] = PresenceLength;
    int count = 0;
    if (!adapter->WriteFile(request.data(), HidDevice::ReportSize, count))
        return poll;
    if (!adapter->ReadFile(poll.reply.data(), HidDevice::ReportSize, count))
        return poll;
    poll.completed = true;
    return poll;
}

} // namespace servoprog
