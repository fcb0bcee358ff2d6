#pragma once

#include "presence.h"
#include "servoparams.h"
#include "statushints.h"

#include <array>
#include <chrono>
#include <string>

namespace servoprog {

/// The identity labels of both editor pages: what each shows after its caption.
enum class IdentityField {
    MainName,
    MainMade,
    MainFirmware,
    SecondName,
    SecondMade,
    SecondFirmware
};
inline constexpr int IdentityFieldCount = 6;
/// The labels' texts, in IdentityField order (UTF-8).
using IdentityLabels = std::array<std::string, IdentityFieldCount>;

/// A status-log line is the system's own; a problem line tells of a device or a setting that is
/// not as it should be (the window logs both, servoctl puts problems on stderr).
enum class LineKind { Status, Problem };

/// How the last adapter's arrival ended.
enum class Arrival { Ready, CheckOutFailed, MemoryCheckFailed };

/// What an AdapterSession tells its host: every status-log line, every change of state the
/// views show, and the two timers the host runs for it. Every call comes on the thread the
/// session runs on, in the order things happened; each has an empty default, so a host hears
/// only what it cares for. Texts are UTF-8.
///
/// The timers are the host's (a QTimer, a browser's setTimeout); the session decides when they
/// run. The host calls back into the session when one fires: the poll's ticks call
/// AdapterSession::pollPresence(), its first tick AdapterSession::firstPollTick(), the in-use
/// retry AdapterSession::retryAdapterInUse(). A call that fires after the session stopped the
/// timer does no harm.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    /// Every status-log line, in order.
    virtual void statusLine(const std::string& text, LineKind kind) {
        static_cast<void>(text);
        static_cast<void>(kind);
    }
    /// Right after the statusLine of an error or a warning: what it means and what to do
    /// (empty when nothing can be said). Not part of the log itself.
    virtual void lineExplained(const std::string& text, LineSeverity severity,
                               const std::string& hint) {
        static_cast<void>(text);
        static_cast<void>(severity);
        static_cast<void>(hint);
    }
    virtual void adapterReadyChanged(bool ready) { static_cast<void>(ready); }
    /// The adapter and servo state changed; told once at the end of each step that changed it.
    virtual void linkStateChanged(const LinkState& state) { static_cast<void>(state); }
    /// One identity label is set (the same text again included).
    virtual void identityFieldChanged(IdentityField field, const std::string& text) {
        static_cast<void>(field);
        static_cast<void>(text);
    }
    /// The editor shows the second-kind page (a kind-4 servo) or the main page; told on every
    /// poll that finds a servo kind.
    virtual void secondKindPageChanged(bool secondKind) { static_cast<void>(secondKind); }
    /// A block for the editor to show, decoded as a servo of kind (KindMain or KindSecond).
    virtual void parametersLoaded(int kind, const ServoParams& block) {
        static_cast<void>(kind);
        static_cast<void>(block);
    }
    /// DEFAULT is offered or not; told whenever a servo's block was read.
    virtual void defaultAvailableChanged(bool available) { static_cast<void>(available); }
    /// An operation started or ended.
    virtual void busyChanged(bool busy) { static_cast<void>(busy); }
    /// A parameter file could not be opened, read or written; text names it and the reason.
    virtual void fileError(const std::string& text) { static_cast<void>(text); }
    /// SAVE stored block (the buffer as it now is) in the file at path, with the settings of
    /// kind laid over it (KindNone: the buffer went as it was).
    virtual void parameterFileSaved(const std::string& path, int kind, const ServoParams& block) {
        static_cast<void>(path);
        static_cast<void>(kind);
        static_cast<void>(block);
    }
    virtual void updateProgress(int percent) { static_cast<void>(percent); }
    virtual void updateTransferFinished() {}
    /// Something the user must hear of where the status log is silent.
    virtual void notice(const std::string& text) { static_cast<void>(text); }
    /// What the servo holds changed as far as the session knows (kind KindNone: no servo's
    /// block is known). The editor marks what it shows differently.
    virtual void servoBlockChanged(int kind, const ServoParams& block) {
        static_cast<void>(kind);
        static_cast<void>(block);
    }
    virtual void verifyChanged(bool verify) { static_cast<void>(verify); }
    /// A backup was stored; where is what the storage named it by (a file's path).
    virtual void backupStored(const std::string& where) { static_cast<void>(where); }
    /// An adapter's arrival has been handled.
    virtual void adapterArrivalChecked(Arrival result) { static_cast<void>(result); }

    /// Starts (or starts again) the presence poll: a tick every interval, and a first tick as
    /// soon as the host is back in its event loop, once the step that started the poll has
    /// returned (never inside it). The first tick calls AdapterSession::firstPollTick(), the
    /// others AdapterSession::pollPresence().
    virtual void startPollTimer(std::chrono::milliseconds interval) { static_cast<void>(interval); }
    /// Stops the poll's ticks, the first tick included.
    virtual void stopPollTimer() {}
    /// Once, after delay: AdapterSession::retryAdapterInUse().
    virtual void startInUseRetry(std::chrono::milliseconds delay) { static_cast<void>(delay); }
    virtual void stopInUseRetry() {}
};

} // namespace servoprog
