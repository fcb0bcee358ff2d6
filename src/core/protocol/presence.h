#pragma once

#include "reportexchange.h"

#include <array>
#include <cstdint>
#include <string>

namespace servoprog {

/// servoKind values.
inline constexpr int KindNone = 0;
inline constexpr int KindReadOnly = 760; // kind-2 servo, known to READ only
inline constexpr int KindMain = 850;     // kind-3 servo: main parameter page
inline constexpr int KindSecond = 855;   // kind-4 servo: second-kind page

/// Adapter and servo state shared by detection, READ/WRITE/DEFAULT and the firmware update.
/// All false, zero or empty at start.
struct LinkState {
    bool adapterCheckedOut = false;
    bool adapterReady = false;
    bool adapterAnnounced = false;
    bool pollBusy = false;
    bool servoPresent = false;
    bool servoWasPresent = false;
    int servoKind = KindNone;
    /// The name in the servo's block as last read (UTF-8); empty when none is known.
    std::string servoName;

    bool operator==(const LinkState& other) const {
        return adapterCheckedOut == other.adapterCheckedOut && adapterReady == other.adapterReady &&
               adapterAnnounced == other.adapterAnnounced && pollBusy == other.pollBusy &&
               servoPresent == other.servoPresent && servoWasPresent == other.servoWasPresent &&
               servoKind == other.servoKind && servoName == other.servoName;
    }
    bool operator!=(const LinkState& other) const { return !(*this == other); }
};

/// How the first check of a new adapter ended.
enum class MemoryCheck { Failed, Ready, Initialised };

/// Reads the ready marker; a marker of 0 is initialised (written back with 15 in the address
/// field) and read again. A failed read fails the check.
MemoryCheck checkAdapterMemory(ReportExchange& exchange);

/// One presence poll. It uses buffers of its own, so outReport and inReport stay untouched.
struct PresencePoll {
    bool completed = false; // false: the write or the read failed
    std::array<std::uint8_t, 64> reply{};

    /// Status exactly 1 and error 0: stricter than the block reads.
    bool goodStatus() const { return reply[1] == 1 && reply[2] == 0; }
    /// With a good status: KindMain, KindSecond or KindNone.
    int kind() const;
};

PresencePoll pollPresence(ReportExchange& exchange);

} // namespace servoprog
