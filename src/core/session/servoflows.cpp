/*
 * Runs READ, WRITE, DEFAULT and the read-backs after them as sequences of block exchanges on a
 * ReportExchange, each returning a plain outcome struct that carries the one status line from the
 * message catalogue, so nothing here prints. readServo identifies the servo, pauses, then reads
 * the block. writeServo reads the current block, hands it to an optional BeforeWrite hook while
 * the write's first pause runs, then lays the settings over it and writes. verifyWrite and
 * readBackDefaults pause before they read back.
 */
#include "servoflows.h"

#include "commands.h"
#include "paramcodec.h"
#include "servokinds.h"

namespace servoprog {

std::string IdentityAnswer::versionText() const {
    return ServoIdentity::versionText(bytes[1], bytes[2], bytes[3]);
}

IdentityAnswer identifyServo(ReportExchange& link) {
    IdentityAnswer answer;
    // On a failed exchange kind keeps its default KindNone; only a clean answer is classified.
    if (link.readServoMemory(CmdPollPresence, 0, answer.bytes.data(), PresenceLength))
        answer.kind = classifyIdentity(answer.bytes.data());
    return answer;
}

ReadOutcome readServo(ReportExchange& link) {
    ReadOutcome outcome;
    outcome.identity = identifyServo(link);
    // A failed or unrecognised identity ends READ before the block exchange, with blockRead false,
    // so ok() is false.
    if (outcome.identity.kind == KindNone) {
        outcome.statusLine = messageText(SessionMessage::ReadIdentityFailed);
        return outcome;
    }
    // The identity and block exchanges are kept apart by the same pause used between chunks.
    link.sleep(ReportExchange::ChunkPause);
    // Only a whole block counts: a failure on the second chunk leaves the first one filled.
    ServoParams block{};
    if (!link.readServoMemory(CmdReadBlock, 0, block.data(), ServoBlockLength)) {
        outcome.statusLine = messageText(SessionMessage::ReadBlockFailed);
        return outcome;
    }
    outcome.blockRead = true;
    outcome.block = block;
    // A kind with no editor page leaves statusLine empty even though the block was read.
    if (hasEditorPage(outcome.identity.kind))
        outcome.statusLine = messageText(SessionMessage::ReadDone);
    return outcome;
}

WriteOutcome writeServo(ReportExchange& link, int kind, const ServoSettings& settings,
                        const BeforeWrite& beforeWrite) {
    WriteOutcome outcome;
    // No exchange is made for an unrecognised servo; blockRead stays false.
    if (kind == KindNone) {
        outcome.statusLine = messageText(SessionMessage::WriteNoServo);
        return outcome;
    }
    ServoParams current{};
    if (!link.readServoMemory(CmdReadBlock, 0, current.data(), ServoBlockLength)) {
        outcome.statusLine = messageText(SessionMessage::WriteCurrentUnread);
        return outcome;
    }
    // The block read is kept before the hook runs, so a caller sees it even when the hook stops
    // WRITE.
    outcome.blockRead = true;
    outcome.block = current;
    // The backup is stored during the write's first pause, not before it.
    link.startNextPause();
    // A hook that refuses ends WRITE with ok false and an empty statusLine; the pause started for
    // it is dropped, since no write follows.
    if (beforeWrite && !beforeWrite(current)) {
        link.dropStartedPause();
        return outcome;
    }
    // Only the bytes the settings of kind own are changed; every other byte goes back as it was
    // read.
    encodeSettings(kind, settings, outcome.block);
    outcome.ok = link.writeServoMemory(CmdWriteBlock, 0, outcome.block.data(), ServoBlockLength);
    outcome.statusLine =
        messageText(outcome.ok ? SessionMessage::WriteDone : SessionMessage::WriteFailed);
    return outcome;
}

VerifyOutcome verifyWrite(ReportExchange& link, const ServoParams& written) {
    VerifyOutcome outcome;
    // The servo stores the block before it answers for it again.
    link.sleep(ReportExchange::ChunkPause);
    if (!link.readServoMemory(CmdReadBlock, 0, outcome.block.data(), ServoBlockLength)) {
        outcome.statusLine = messageText(SessionMessage::VerifyReadBackFailed);
        return outcome;
    }
    outcome.blockRead = true;
    // Bytes are compared at the same offsets. Example: if bytes 3 and 7 differ, firstOffset is 3,
    // offsets is {3, 7} and differing is 2.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (outcome.block[i] == written[i])
            continue;
        if (outcome.firstOffset < 0)
            outcome.firstOffset = static_cast<int>(i);
        outcome.offsets.push_back(static_cast<int>(i));
        ++outcome.differing;
    }
    // The mismatch line gets the count of differing bytes, the block's length and the first
    // differing offset.
    outcome.statusLine =
        outcome.differing == 0
            ? messageText(SessionMessage::VerifyDone)
            : verifyMismatchText(outcome.differing, static_cast<int>(written.size()),
                                 outcome.firstOffset);
    return outcome;
}

DefaultReadBack readBackDefaults(ReportExchange& link) {
    DefaultReadBack outcome;
    link.sleep(ReportExchange::ChunkPause);
    // The block means anything only when blockRead is true; the line tells which way it went.
    outcome.blockRead =
        link.readServoMemory(CmdReadBlock, 0, outcome.block.data(), ServoBlockLength);
    outcome.statusLine = messageText(outcome.blockRead ? SessionMessage::DefaultReadBackDone
                                                       : SessionMessage::DefaultReadBackFailed);
    return outcome;
}

DefaultOutcome restoreDefaults(ReportExchange& link) {
    DefaultOutcome outcome;
    std::uint8_t answer = 0;
    // Both the exchange and the single answered byte must succeed; when the exchange fails, the
    // answer is not looked at.
    outcome.ok =
        link.readServoMemory(CmdRestoreDefaults, 0, &answer, 1) && answer == DefaultsRestored;
    outcome.statusLine =
        messageText(outcome.ok ? SessionMessage::DefaultDone : SessionMessage::DefaultRefused);
    return outcome;
}

} // namespace servoprog
