/*
 * Runs a new adapter's first marker check and the presence poll. The check reads, writes and
 * rereads through the exchange's chunked transfers. The poll sends one raw report with buffers of
 * its own.
 */
#include "presence.h"

#include "commands.h"
#include "hiddevice.h"

namespace servoprog {

MemoryCheck checkAdapterMemory(ReportExchange& exchange) {
    std::uint8_t marker[MarkerLength] = {};
    if (!exchange.readServoMemory(CmdReadMarker, 0, marker, MarkerLength))
        return MemoryCheck::Failed;
    // A nonzero marker other than 15 is not initialised again; the check fails.
    if (marker[0] != 0)
        return marker[0] == MarkerReady ? MemoryCheck::Ready : MemoryCheck::Failed;
    // A fresh adapter: 144 carries the marker value in the address field's high byte.
    if (!exchange.writeServoMemory(CmdWriteMarker, MarkerWriteAddress, marker, MarkerLength))
        return MemoryCheck::Failed;
    if (!exchange.readServoMemory(CmdReadMarker, 0, marker, MarkerLength))
        return MemoryCheck::Failed;
    return marker[0] == MarkerReady ? MemoryCheck::Initialised : MemoryCheck::Failed;
}

int PresencePoll::kind() const {
    // Both kinds need 15 in the third data byte; only the first data byte tells them apart.
    if (reply[ReplyData] == 3 && reply[ReplyData + 2] == 15)
        return KindMain;
    if (reply[ReplyData] == 4 && reply[ReplyData + 2] == 15)
        return KindSecond;
    return KindNone;
}

PresencePoll pollPresence(ReportExchange& exchange) {
    PresencePoll poll;
    HidDevice* adapter = exchange.activeAdapter;
    if (!adapter)
        return poll;
    std::array<std::uint8_t, 64> request{};
    request[0] = ReportNumber;
    request[1] = CmdPollPresence;
    request[4] = PresenceLength;
    int count = 0;
    // Counted before the write, so a request whose write fails still counts.
    exchange.countRequest();
    if (!adapter->writeReport(request.data(), HidDevice::ReportSize, count))
        return poll;
    if (!adapter->readReport(poll.reply.data(), HidDevice::ReportSize, count))
        return poll;
    poll.completed = true;
    return poll;
}

} // namespace servoprog
