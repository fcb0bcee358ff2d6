#include "servoflows.h"

#include "commands.h"
#include "paramcodec.h"
#include "servokinds.h"

namespace servoprog {

QString IdentityAnswer::versionText() const {
    return QString::fromStdString(ServoIdentity::versionText(bytes[1], bytes[2], bytes[3]));
}

IdentityAnswer identifyServo(ReportExchange& link) {
    IdentityAnswer answer;
    if (link.readServoMemory(CmdPollPresence, 0, answer.bytes.data(), PresenceLength))
        answer.kind = classifyIdentity(answer.bytes.data());
    return answer;
}

ReadOutcome readServo(ReportExchange& link) {
    ReadOutcome outcome;
    outcome.identity = identifyServo(link);
    if (outcome.identity.kind == KindNone) {
        outcome.statusLine = QLatin1String(FlowText::ReadIdentityError);
        return outcome;
    }
    link.sleep(ReportExchange::ChunkPause);
    // Only a whole block counts: a failure on the second chunk leaves the first one filled.
    ServoParams block{};
    if (!link.readServoMemory(CmdReadBlock, 0, block.data(), ServoBlockLength)) {
        outcome.statusLine = QLatin1String(FlowText::ReadBlockError);
        return outcome;
    }
    outcome.blockRead = true;
    outcome.block = block;
    if (hasEditorPage(outcome.identity.kind))
        outcome.statusLine = QLatin1String(FlowText::ReadOk);
    return outcome;
}

WriteOutcome writeServo(ReportExchange& link, int kind, const ServoSettings& settings,
                        const BeforeWrite& beforeWrite) {
    WriteOutcome outcome;
    if (kind == KindNone) {
        outcome.statusLine = QLatin1String(FlowText::WriteNoServo);
        return outcome;
    }
    ServoParams current{};
    if (!link.readServoMemory(CmdReadBlock, 0, current.data(), ServoBlockLength)) {
        outcome.statusLine = QLatin1String(FlowText::WriteReadError);
        return outcome;
    }
    outcome.blockRead = true;
    outcome.block = current;
    if (beforeWrite && !beforeWrite(current))
        return outcome;
    encodeSettings(kind, settings, outcome.block);
    outcome.ok = link.writeServoMemory(CmdWriteBlock, 0, outcome.block.data(), ServoBlockLength);
    outcome.statusLine = QLatin1String(outcome.ok ? FlowText::WriteOk : FlowText::WriteError);
    return outcome;
}

VerifyOutcome verifyWrite(ReportExchange& link, const ServoParams& written) {
    VerifyOutcome outcome;
    // The servo stores the block before it answers for it again.
    link.sleep(ReportExchange::ChunkPause);
    if (!link.readServoMemory(CmdReadBlock, 0, outcome.block.data(), ServoBlockLength)) {
        outcome.statusLine = QLatin1String(FlowText::VerifyReadError);
        return outcome;
    }
    outcome.blockRead = true;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (outcome.block[i] == written[i])
            continue;
        if (outcome.firstOffset < 0)
            outcome.firstOffset = static_cast<int>(i);
        outcome.offsets.push_back(static_cast<int>(i));
        ++outcome.differing;
    }
    outcome.statusLine = outcome.differing == 0 ? QLatin1String(FlowText::VerifyOk)
                                                : QString::fromLatin1(FlowText::VerifyMismatch)
                                                      .arg(outcome.differing)
                                                      .arg(written.size())
                                                      .arg(outcome.firstOffset);
    return outcome;
}

DefaultReadBack readBackDefaults(ReportExchange& link) {
    DefaultReadBack outcome;
    link.sleep(ReportExchange::ChunkPause);
    outcome.blockRead =
        link.readServoMemory(CmdReadBlock, 0, outcome.block.data(), ServoBlockLength);
    outcome.statusLine = QLatin1String(outcome.blockRead ? FlowText::DefaultReadBackOk
                                                         : FlowText::DefaultReadBackError);
    return outcome;
}

DefaultOutcome restoreDefaults(ReportExchange& link) {
    DefaultOutcome outcome;
    std::uint8_t answer = 0;
    outcome.ok =
        link.readServoMemory(CmdRestoreDefaults, 0, &answer, 1) && answer == DefaultsRestored;
    outcome.statusLine = QLatin1String(outcome.ok ? FlowText::DefaultOk : FlowText::DefaultError);
    return outcome;
}

} // namespace servoprog
