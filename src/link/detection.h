#pragma once

#include "reportexchange.h"

#include <QString>

#include <array>
#include <cstdint>

namespace servoprog {

/// ServoKind values.
inline constexpr int KindNone = 0;
inline constexpr int KindSecondary = 760; // kind-2 servo, known to READ only
inline constexpr int KindMain = 850;      // kind-3 servo: main parameter page
inline constexpr int KindSecond = 855;    // kind-4 servo: second-kind page

/// Program-wide adapter and servo state, shared by detection, READ/WRITE/DEFAULT and the
/// firmware update. All false, zero or empty at start.
struct LinkState {
    bool AdapterCheckedOut = false;
    bool AdapterReady = false;
    bool AdapterAnnounced = false;
    bool PollBusy = false;
    bool ServoPresent = false;
    bool ServoWasPresent = false;
    int ServoKind = KindNone;
    QString ServoNameText;
};

/// What the servo block and the presence reply say about a servo.
namespace ServoIdentity {
/// Offsets in the servo block.
inline constexpr int NameOffset = 64;
inline constexpr int NameLength = 8;
inline constexpr int MadeDayOffset = 48;
inline constexpr int MadeMonthOffset = 49;
inline constexpr int MadeYearOffset = 50;

/// "V" and two upper-case hex digits per byte: V010F03.
QString versionText(std::uint8_t a, std::uint8_t b, std::uint8_t c);
/// Bytes 64..71, every '*' a blank, ending at the first zero byte.
QString name(const std::uint8_t* block);
/// year/month/day of bytes 50 (years after 2000), 49, 48: 2021/5/3.
QString madeText(const std::uint8_t* block);
/// Servos made in May 2020 or later can restore their factory parameters.
bool canRestoreDefaults(const std::uint8_t* block);
} // namespace ServoIdentity

/// READ's view of the presence answer (kind, version...): KindMain for kind 3, KindSecondary
/// for kind 2 (both only with 0x0F in byte 2), KindSecond for kind 4 whatever byte 2 holds,
/// KindNone otherwise.
int classifyIdentity(const std::uint8_t identity[4]);

/// How the first check of a new adapter ended.
enum class MemoryCheck { Failed, Ready, Initialised };

/// Reads the ready marker; a marker of 0 is initialised (written back with 15 in the address
/// field) and read again. A failed read fails the check.
MemoryCheck InitialMemoryCheck(ReportExchange& exchange);

/// One presence poll. It uses buffers of its own, so OutReport and InReport stay untouched.
struct PresencePoll {
    bool completed = false; // false: the write or the read failed
    std::array<std::uint8_t, 64> reply{};

    /// Status exactly 1 and error 0: stricter than the block reads.
    bool goodStatus() const { return reply[1] == 1 && reply[2] == 0; }
    /// With a good status: KindMain, KindSecond or KindNone.
    int kind() const;
    /// The firmware version of the reply (bytes 6, 7, 8).
    QString versionText() const;
};

PresencePoll pollPresence(ReportExchange& exchange);

} // namespace servoprog
