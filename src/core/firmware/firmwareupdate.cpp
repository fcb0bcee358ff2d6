#include "firmwareupdate.h"

#include "commands.h"
#include "firmwaretext.h"
#include "hiddevice.h"
#include "presence.h"
#include "printable.h"
#include "textformat.h"
#include "updatehost.h"

#include <cstdio>

namespace servoprog {

using firmwaretext::withoutSpaces;

namespace {

/// Adapters whose product string holds this need the ready marker cleared before their
/// servo's boot loader can be reached, when no servo was recognised.
constexpr char MarkerClearingAdapter[] = "1.2";

/// Boot loaders that answer "V0?2" predate this protocol.
bool tooOld(const std::uint8_t reply[4]) {
    return reply[3] == '2' && reply[1] == '0';
}

/// The four version characters of an enter reply, as the log shows them: a control character
/// from the device must not split the log.
std::string versionCharacters(const std::uint8_t reply[4]) {
    return printableText(text::fromLatin1(std::string(reinterpret_cast<const char*>(reply), 4)));
}

/// Restores m_running however the run ends.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

FirmwareUpdate::FirmwareUpdate(ReportExchange& link, LinkState& state, const CoreSettings& settings,
                               UpdateHost& host)
    : m_link(link), m_state(state), m_settings(settings), m_host(host),
      m_boot(link, state, settings) {}

std::string FirmwareUpdate::bootVersionText(const std::uint8_t reply[4]) {
    return "Boot Version:" + versionCharacters(reply);
}

std::string FirmwareUpdate::writeErrorText(std::uint8_t received, int line) {
    char text[48];
    std::snprintf(text, sizeof text, "-->0x%.2x at %d line", received, line);
    return text;
}

std::string FirmwareUpdate::confirmationText(const std::string& firmwareModel) {
    return "Unable to determine the current module model.The firmware you currently select is "
           "suitable for module [ " +
           firmwareModel +
           " ].If you select an inappropriate firmware to update to the current module, it may "
           "cause damage.Please select YES to update, else please choose No.";
}

void FirmwareUpdate::run() {
    if (m_running)
        return;
    RunningFlag flag(m_running);
    m_outcome = Outcome::Failed;
    runSteps();
}

std::string FirmwareUpdate::askFirmwareFile() {
    return m_questions ? m_questions->firmwareFile() : std::string();
}

bool FirmwareUpdate::askModel(const std::string& text) {
    return m_questions && m_questions->confirmModel(text);
}

void FirmwareUpdate::runSteps() {
    // 1. Guard. A refusal leaves the poll as it was: pollBusy set by a failed poll clears only
    // when a later poll completes, so a poll stopped here would keep every button refusing.
    if (!m_state.adapterReady || m_state.pollBusy) {
        m_host.logStatus(MsgUpdateRefused);
        return;
    }

    // 2. No presence poll between boot commands.
    m_host.setPollEnabled(false);
    HidDevice* const adapter = m_link.activeAdapter;

    // 3. Marker.
    bool markerCleared = false;
    if (m_state.servoKind == KindNone && adapter &&
        adapter->productName().find(MarkerClearingAdapter) != std::string::npos) {
        writeReadyMarker(0);
        markerCleared = true;
        m_host.readParameters();
    }

    // 4-7. Enter and check the boot loader's version.
    std::uint8_t reply[BootProtocol::EnterReplyLength] = {};
    if (m_boot.enter(reply) == 0 || reply[0] != BootProtocol::VersionMark) {
        m_host.logStatus(MsgBootVersionError);
        leaveAndResumePoll();
        return;
    }
    m_host.logStatus(bootVersionText(reply));
    m_boot.bootTarget = {reply[4], reply[5]};
    if (tooOld(reply)) {
        LineFacts facts;
        facts.bootVersion = versionCharacters(reply);
        m_host.logExplained(MsgBootTooOld, facts);
        leaveAndResumePoll();
        return;
    }

    // 8. The file.
    const std::string path = askFirmwareFile();
    takeDeviceNotices();
    if (path.empty() || stoppedBeforeErase()) {
        leaveWithPollStopped(false);
        return;
    }

    // 9. Load and check the whole file now: a bad one must end the run before the challenge,
    // with the servo still untouched.
    std::vector<std::uint8_t> bytes;
    const FirmwarePreflight firmware = m_questions && m_questions->firmwareBytes(path, &bytes)
                                           ? checkFirmwareBytes(path, bytes, m_settings)
                                           : checkFirmwareFile(path, m_settings);
    if (!firmware.ok) {
        leaveAndResumePoll();
        m_host.logStatus(firmware.message);
        return;
    }

    // 10. Challenge.
    if (!m_boot.challenge()) {
        leaveAndResumePoll();
        m_host.logStatus(MsgChallengeFailed);
        return;
    }

    // 11. Header.
    switch (validateFirmwareHeader(firmware.header, m_boot.bootTarget[0], m_boot.bootTarget[1],
                                   m_state.servoName, m_state.servoKind)) {
    case HeaderOutcome::NoHeader:
        leaveAndResumePoll();
        m_host.explain(ExplainNoHeader);
        return;
    case HeaderOutcome::WrongTarget:
        leaveAndResumePoll();
        m_host.logExplained(MsgFirmwareWrongTarget, headerFacts(firmware.header));
        return;
    case HeaderOutcome::WrongModel:
        leaveAndResumePoll();
        m_host.logExplained(MsgFirmwareWrongModel, headerFacts(firmware.header));
        return;
    case HeaderOutcome::ModelUndetermined: {
        const bool yes = askModel(confirmationText(firmware.header.firmwareModel));
        takeDeviceNotices();
        if (!yes || stoppedBeforeErase()) {
            leaveAndResumePoll();
            m_host.logExplained(MsgFirmwareTerminated, headerFacts(firmware.header));
            return;
        }
        break;
    }
    case HeaderOutcome::Accepted:
        break;
    }

    if (m_dryRun) {
        // Nothing was done to the servo: the adapter gets its marker back as after an update.
        if (markerCleared)
            writeReadyMarker(MarkerReady);
        leaveAndResumePoll();
        m_outcome = Outcome::DryRunPassed;
        m_host.explain(ExplainDryRun);
        return;
    }

    if (!m_host.backupBeforeErase()) {
        if (markerCleared)
            writeReadyMarker(MarkerReady);
        leaveAndResumePoll();
        return;
    }

    // 12-13. Erase and write.
    m_host.logStatus(MsgUpdating);
    m_host.progress(0);
    takeDeviceNotices();
    const Transfer transferred = transfer(firmware);
    m_host.transferFinished();
    if (transferred != Transfer::Done) {
        leaveWithPollStopped(true);
        if (transferred == Transfer::Stopped)
            m_host.explain(ExplainStoppedDuringTransfer);
        return;
    }

    // 14. With the adapter gone (or another one in its place) nothing reached the servo since
    // then, whatever the acknowledgements compared as: not a success, and nothing to send.
    if (!m_state.adapterReady || !m_link.activeAdapter || m_link.activeAdapter != adapter) {
        LineFacts facts;
        facts.erased = true;
        m_host.logExplained(MsgUpdateAborted, facts);
        return;
    }
    if (markerCleared)
        writeReadyMarker(MarkerReady);
    m_boot.leaveBootLoader();
    // The servo restarts in its new firmware: the next poll must announce it afresh.
    m_state.pollBusy = false;
    m_state.servoPresent = false;
    m_state.servoWasPresent = false;
    m_state.servoKind = KindNone;
    m_host.setPollEnabled(true);
    m_outcome = Outcome::Succeeded;
    m_host.logStatus(MsgUpdateDone);
}

bool FirmwareUpdate::stoppedBeforeErase() {
    if (!m_host.stopRequested())
        return false;
    m_host.explain(ExplainStoppedBeforeErase);
    return true;
}

FirmwareUpdate::Transfer FirmwareUpdate::transfer(const FirmwarePreflight& firmware) {
    const auto total = static_cast<std::int64_t>(firmware.items.size());
    for (std::int64_t j = 0; j < total; ++j) {
        const FirmwareLineItems& items = firmware.items[static_cast<std::size_t>(j)];
        if (items.erase) {
            BootProtocol::WorkArea payload = m_boot.erasePayload(*items.erase);
            if (m_boot.sendData(payload) != BootProtocol::EraseAcknowledged) {
                m_host.logStatus(MsgEraseError);
                return Transfer::Refused;
            }
        }
        // A line can be both; the record follows its erase.
        if (items.record) {
            const std::uint8_t expected = items.record->checksum();
            BootProtocol::WorkArea payload = m_boot.recordPayload(*items.record);
            const std::uint8_t answer = m_boot.sendData(payload);
            if (answer != expected) {
                m_host.logStatus(MsgWriteError);
                LineFacts facts;
                facts.line = static_cast<int>(j);
                facts.expected = expected;
                facts.answered = answer;
                m_host.logExplained(writeErrorText(answer, static_cast<int>(j)), facts);
                return Transfer::Refused;
            }
        }
        m_host.progress(static_cast<int>(j * 100 / total));
        takeDeviceNotices();
        // The last line needs no stop: the run is as good as done.
        if (j + 1 < total && m_host.stopRequested())
            return Transfer::Stopped;
    }
    return Transfer::Done;
}

void FirmwareUpdate::writeReadyMarker(std::uint8_t value) {
    // Only bytes 0 to 2 make this request; the rest keep what the previous request left.
    m_link.outReport[0] = ReportNumber;
    m_link.outReport[1] = CmdWriteMarker;
    m_link.outReport[2] = value;
    m_link.sendOut();
    m_link.receiveIn();
}

void FirmwareUpdate::leaveWithPollStopped(bool erased) {
    m_boot.leaveBootLoader();
    LineFacts facts;
    facts.erased = erased;
    m_host.logExplained(MsgUpdateAborted, facts);
}

LineFacts FirmwareUpdate::headerFacts(const FirmwareHeader& header) const {
    LineFacts facts;
    facts.firmwareModel = header.firmwareModel;
    facts.servoModel = withoutSpaces(m_state.servoName);
    facts.firmwareTarget = {header.targetA, header.targetB};
    facts.bootTarget = m_boot.bootTarget;
    return facts;
}

void FirmwareUpdate::leaveAndResumePoll() {
    m_boot.leaveBootLoader();
    m_host.setPollEnabled(true);
}

void FirmwareUpdate::takeDeviceNotices() {
    m_host.takeDeviceNotices();
    m_host.setPollEnabled(false);
}

} // namespace servoprog
