#pragma once

#include "bootprotocol.h"
#include "coresettings.h"
#include "firmwarefile.h"
#include "updatehost.h"

#include <cstdint>
#include <string>

namespace servoprog {

class UpdateHost;
class UpdateQuestions;
struct LinkState;

/// The update procedure's own status-log lines (the header outcomes' lines are the firmware
/// file's).
inline constexpr char MsgUpdateRefused[] = "Error :Please check connect of module!";
inline constexpr char MsgBootVersionError[] = "Boot Version:ERROR!";
inline constexpr char MsgBootTooOld[] =
    "Boot Version is too old, Can't update.Please use v1.1 software to update.";
inline constexpr char MsgChallengeFailed[] = "Error Update-01 please check connect.";
inline constexpr char MsgUpdating[] = "Update....Don't Remove device!";
inline constexpr char MsgEraseError[] = "Error Update-02 Erase error.";
inline constexpr char MsgWriteError[] = "Error Update-02 Write error.";
inline constexpr char MsgUpdateAborted[] = "Error Update,please check connect.";
inline constexpr char MsgUpdateDone[] = "Success Update!";
/// Not a status-log line: the log stays silent when line 0 holds no header, so the user is told
/// this instead.
inline constexpr char ExplainStoppedBeforeErase[] =
    "The update was stopped before anything was erased; the servo keeps its firmware.";
inline constexpr char ExplainStoppedDuringTransfer[] =
    "The update was stopped while the firmware was being written: the servo's firmware is "
    "incomplete. Run the update again before using the servo.";
inline constexpr char ExplainDryRun[] =
    "Dry run: the file passed its checks and the boot loader accepted it for this servo. "
    "Nothing was erased or written.";
inline constexpr char ExplainNoHeader[] =
    "The firmware file has no header: its line 0 holds no \"@\". The update stopped before "
    "anything was erased; the servo keeps its firmware.";

/// Replaces the servo's firmware from an *.sfw file through its boot loader: the UPF
/// button's procedure. The servo session owns one and calls run(); what it needs from the
/// session goes through UpdateHost, what it asks the user through UpdateQuestions.
class FirmwareUpdate {
public:
    FirmwareUpdate(ReportExchange& link, LinkState& state, const CoreSettings& settings,
                   UpdateHost& host);

    /// Who answers the file and model questions; null: the file question is cancelled and the
    /// model question answered No. Not owned.
    void setQuestions(UpdateQuestions* questions) { m_questions = questions; }

    /// The whole run, start to end, on the calling thread. A call while a run is in progress
    /// does nothing.
    void run();

    /// A dry run does everything up to the erase (the file's checks, the boot loader's
    /// hand-shake, the header against the servo) and then leaves the boot loader: nothing is
    /// erased or written.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    enum class Outcome { Failed, Succeeded, DryRunPassed };
    /// How the last run ended.
    Outcome lastOutcome() const { return m_outcome; }
    bool running() const { return m_running; }

    BootProtocol& boot() { return m_boot; }

    /// "Boot Version:" and the four version characters; a control character shows as "?".
    static std::string bootVersionText(const std::uint8_t reply[4]);
    /// The line after a refused record: the byte received and the line number (0 = header).
    static std::string writeErrorText(std::uint8_t received, int line);
    /// The confirmation window's text for a servo whose model can't be determined.
    static std::string confirmationText(const std::string& firmwareModel);

private:
    void runSteps();
    enum class Transfer { Done, Refused, Stopped };
    /// Step 13. Refused after the first refused acknowledgement, its lines logged; Stopped
    /// when a stop was requested between two lines.
    Transfer transfer(const FirmwarePreflight& firmware);
    /// A stop requested before anything was erased: the run ends as a cancel does.
    bool stoppedBeforeErase();
    /// The ready marker in byte 2 of a bare CmdWriteMarker request; neither the write nor
    /// the read is judged.
    void writeReadyMarker(std::uint8_t value);
    /// Ends a run with the boot loader told to leave and "Error Update,please check connect."
    /// logged. The poll is left stopped: the adapter's next arrival starts it again. erased:
    /// whether the transfer had begun, so the servo's firmware may be incomplete.
    void leaveWithPollStopped(bool erased);
    /// What the header check compared, for the explanation of its line.
    LineFacts headerFacts(const FirmwareHeader& header) const;
    /// Ends a run with the boot loader told to leave and the poll running again.
    void leaveAndResumePoll();
    /// After each answer and each line the adapter's arrivals and removals are taken, so an
    /// unplug ends the run where it happened. An arrival starts the poll, and no presence poll
    /// may interleave with boot commands: it is stopped again.
    void takeDeviceNotices();
    std::string askFirmwareFile();
    bool askModel(const std::string& text);

    ReportExchange& m_link;
    LinkState& m_state;
    CoreSettings m_settings;
    UpdateHost& m_host;
    UpdateQuestions* m_questions = nullptr;
    bool m_dryRun = false;
    Outcome m_outcome = Outcome::Failed;
    BootProtocol m_boot;
    bool m_running = false;
};

} // namespace servoprog
