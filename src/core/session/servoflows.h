#pragma once

#include "identity.h"
#include "messages.h"
#include "paramcodec.h"
#include "reportexchange.h"
#include "servoparams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace servoprog {

// READ, WRITE and DEFAULT as the session runs them: each returns what it found and the one
// status-log line the session writes (made by the message catalogue), and leaves the printing
// to its caller. The adapter must be checked out and ready.

/// READ's identity step: the presence answer read through the block exchange.
struct IdentityAnswer {
    /// KindMain, KindSecond, KindReadOnly, or KindNone when the read failed or the kind is
    /// not recognised.
    int kind = KindNone;
    std::array<std::uint8_t, 4> bytes{};

    /// The firmware version, "V%.2X%.2X%.2X" of bytes 1 to 3.
    std::string versionText() const;
};
IdentityAnswer identifyServo(ReportExchange& link);

struct ReadOutcome {
    IdentityAnswer identity;
    /// Whether the block was read; then block holds exactly the servo's bytes.
    bool blockRead = false;
    ServoParams block{};
    /// READ's line; empty for a kind-2 servo, for which READ writes none.
    std::string statusLine;

    bool ok() const { return blockRead; }
};
/// READ: the identity, the 25 ms pause, the block.
ReadOutcome readServo(ReportExchange& link);

struct WriteOutcome {
    bool ok = false;
    std::string statusLine;
    /// Whether the servo's current block could be read; only then is block meaningful.
    bool blockRead = false;
    /// What was sent (or would have been): the servo's block with the settings laid over it.
    ServoParams block{};
};
/// Told the servo's block as WRITE read it, before anything is written; false stops WRITE
/// there (nothing is written and WRITE has no line of its own).
using BeforeWrite = std::function<bool(const ServoParams& current)>;

/// WRITE for a servo of kind (as READ or the poll recognised it): reads the servo's current
/// block and lays the settings of its kind over it, so every byte the settings don't own goes
/// back exactly as the servo sent it. A kind-2 servo gets its block back unchanged, as the
/// window sends it.
WriteOutcome writeServo(ReportExchange& link, int kind, const ServoSettings& settings,
                        const BeforeWrite& beforeWrite = {});

/// The read-back after a WRITE: whether the servo now holds what was written.
struct VerifyOutcome {
    /// Whether the block could be read back; only then do the counts mean anything.
    bool blockRead = false;
    int differing = 0;
    /// The first offset that differs; -1 when none does.
    int firstOffset = -1;
    /// Every offset that differs, in order.
    std::vector<int> offsets;
    ServoParams block{};
    std::string statusLine;

    bool ok() const { return blockRead && differing == 0; }
};
/// Reads the block back and compares it with what was written, byte by byte.
VerifyOutcome verifyWrite(ReportExchange& link, const ServoParams& written);

struct DefaultOutcome {
    bool ok = false;
    std::string statusLine;
};
/// The block after a DEFAULT, read again so that what is shown is what the servo now holds.
struct DefaultReadBack {
    bool blockRead = false;
    ServoParams block{};
    std::string statusLine;
};
DefaultReadBack readBackDefaults(ReportExchange& link);

/// DEFAULT: command 90, one byte; 0xAA means the servo restored its factory parameters.
DefaultOutcome restoreDefaults(ReportExchange& link);

} // namespace servoprog
