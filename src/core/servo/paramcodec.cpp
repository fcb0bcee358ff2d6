/*
 * Translates between the raw bytes of a servo parameter block and the editor's settings for the
 * two servo kinds. The decode functions read fields into MainParams or SecondKindParams without
 * range checks. The encode functions start from the block's existing bytes and overlay only their
 * own fields with clamped values. The kind-3 encoder collects every bit change and stores
 * ModeFlags once. Small helpers convert single fields, the overload ones in fixed steps taken
 * through single precision. Both kinds share the ModeFlags byte, Set1Pwm and Level1Time, so
 * encoding one kind changes what the other decodes.
 */
#include "paramcodec.h"

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

constexpr int AngleMin = 1;
constexpr int AngleMax = 255;
constexpr int NeutralMin = -127;
constexpr int NeutralMax = 127;
constexpr int NeutralBias = 128;
constexpr int SensitivityMax = 3;
constexpr int PwmMin = 100;
constexpr int PwmMax = 255;
constexpr int Set4PwmBelow = 20;
constexpr int DampingMin = 50;
constexpr int DampingMax = 600;

/// A time decoded from a byte comes back a few millionths of a count short of that byte once
/// it has been through single precision (83 gives 8.466 s, then 82.99999); this much slack keeps
/// a read followed by a write from shortening the servo's time. No time the editor can show
/// with one decimal lies this close below a whole count.
constexpr double TimeCountSlack = 1e-3;

// Keeps the low eight bits; every caller here clamps into 0..255 first.
std::uint8_t toByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

/// Nearest integer, an exact half going to the even neighbour.
double roundHalfEven(double x) {
    // 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3 with fraction 0.5, and since -3 is odd
    // the result is -2.
    const double down = std::floor(x);
    const double fraction = x - down;
    if (fraction > 0.5)
        return down + 1;
    if (fraction < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

void writePulseRange(ServoParams& block, PulseRange range) {
    writeWord(block, ParamOffset::PpmUpper, range.upper);
    writeWord(block, ParamOffset::PpmLower, range.lower);
}

void setBits(std::uint8_t& flags, std::uint8_t mask, bool on) {
    flags = static_cast<std::uint8_t>(on ? (flags | mask) : (flags & ~mask));
}

} // namespace

int standardRangeFromUpper(std::uint16_t ppmUpper) {
    // The limit is compared in microseconds; the quotient is formed in extended precision and
    // then narrowed to single, which decides the values right at the thresholds.
    const float micros = static_cast<float>(static_cast<long double>(ppmUpper) * 8.0L / 49.0L);
    // An upper limit of 15000 gives 120000 / 49 = 2448.98 microseconds, which is range 1. 16000
    // gives 2612.2, which is range 0. Anything at or below 2005 is range 2.
    if (micros > 2450.0f)
        return 0;
    if (micros > 2005.0f)
        return 1;
    return 2;
}

int sensitivityFromByte(std::uint8_t value) {
    // Encoding writes (level + 1) * 16, so levels 0..3 become 0x10, 0x20, 0x30 and 0x40, and each
    // lands inside its own band here.
    if (value < 0x20)
        return 0;
    if (value < 0x30)
        return 1;
    if (value < 0x40)
        return 2;
    return 3;
}

int lostSignalFromFlags(std::uint8_t flags) {
    // With the high bit clear the low bit means nothing.
    if (!(flags & ModeFlag::LostSignalHigh))
        return 0;
    return (flags & ModeFlag::LostSignalLow) ? 2 : 1;
}

std::uint8_t applyInversion(std::uint8_t flags, bool inverted) {
    const bool isInverted = flags & ModeFlag::Inversion;
    // When the bit already matches, nothing changes. Otherwise Inversion and InversionCompanion
    // are toggled together, so the companion keeps its state relative to the inversion bit.
    if (inverted == isInverted)
        return flags;
    return static_cast<std::uint8_t>(flags ^ (ModeFlag::Inversion | ModeFlag::InversionCompanion));
}

float overloadPwmFromByte(std::uint8_t value) {
    // Byte 153 gives 60 % and byte 73 gives 28.627 %.
    return static_cast<float>(static_cast<long double>(value) * 100.0L * (1.0L / 255.0L));
}

double overloadTimeFromByte(std::uint8_t value) {
    return value * 0.102;
}

std::uint8_t overloadPwmToByte(double percent) {
    // Percent times 255 is rounded, then divided by 100 with truncation. 60 % gives 15300 and byte
    // 153; 29 % gives 7395 and byte 73. Zero, negative or NaN input gives 0, and 100 % or more
    // gives 255.
    const double scaled = roundHalfEven(percent * 255.0);
    if (!(scaled > 0)) // also NaN
        return 0;
    if (scaled >= 255.0 * 100.0)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled) / 100);
}

std::uint8_t overloadTimeToByte(double seconds) {
    // The servo counts in steps of 0.102 s. Truncation means an entered time never becomes a
    // longer one; the single-precision steps are part of the conversion's definition.
    const float single = static_cast<float>(seconds);
    // 500/51 is the inverse of 0.102. 1.5 s gives 14.7 counts and byte 14, and 10.5 s gives 102.9
    // and byte 102. 8.466 s comes out at 82.999996 and reaches 83 only through the slack.
    const float counts = static_cast<float>(static_cast<long double>(single) * (500.0L / 51.0L));
    const double withSlack = static_cast<double>(counts) + TimeCountSlack;
    if (!(withSlack > 0)) // also NaN
        return 0;
    if (withSlack >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(withSlack);
}

MainParams decodeMainParams(const ServoParams& block) {
    MainParams params;
    const std::uint8_t flags = block[ParamOffset::ModeFlags];

    params.softStart = flags & ModeFlag::SoftStart;
    if (flags & ModeFlag::NarrowBand)
        params.pulseMode = PulseMode::NarrowBand;
    else if (flags & ModeFlag::SanwaSsr)
        params.pulseMode = PulseMode::SanwaSsr;
    else
        params.pulseMode = PulseMode::Standard;
    params.ppmRange = standardRangeFromUpper(readWord(block, ParamOffset::PpmUpper));
    params.inversion = flags & ModeFlag::Inversion;

    params.overloadProtection = flags & ModeFlag::OverloadProtection;
    const std::size_t pwmOffsets[3] = {ParamOffset::Level1Pwm, ParamOffset::Level2Pwm,
                                       ParamOffset::Level3Pwm};
    const std::size_t timeOffsets[3] = {ParamOffset::Level1Time, ParamOffset::Level2Time,
                                        ParamOffset::Level3Time};
    for (std::size_t i = 0; i < 3; ++i) {
        params.overload[i].pwmPercent = overloadPwmFromByte(block[pwmOffsets[i]]);
        params.overload[i].timeSeconds = overloadTimeFromByte(block[timeOffsets[i]]);
    }

    params.lostSignal = lostSignalFromFlags(flags);
    params.angle = block[ParamOffset::Angle];
    // Neutral is stored with a bias of 128: byte 128 reads as 0 and byte 1 as -127.
    params.neutral = block[ParamOffset::Neutral] - NeutralBias;
    params.sensitivity = sensitivityFromByte(block[ParamOffset::Sensitivity]);
    // The set-select bit decides which stored set the page shows: the second set when it is on,
    // the first otherwise.
    if (block[ParamOffset::SetSelect] & SetSelectSecondSet) {
        params.pwm = block[ParamOffset::Set2Pwm];
        params.damping = readWord(block, ParamOffset::Set2Damping);
    } else {
        params.pwm = block[ParamOffset::Set1Pwm];
        params.damping = readWord(block, ParamOffset::Set1Damping);
    }
    return params;
}

void encodeMainParams(const MainParams& params, ServoParams& block) {
    // Starts from the stored flags so that bits this page does not own keep their values. The
    // result is stored once, after every bit change.
    std::uint8_t flags = block[ParamOffset::ModeFlags];

    setBits(flags, ModeFlag::SoftStart, params.softStart);

    // Each pulse mode also rewrites the stored upper and lower limits. Standard picks its limits
    // by ppmRange, clamped to 0..2 so that it can index StandardPulseRanges.
    switch (params.pulseMode) {
    case PulseMode::NarrowBand:
        setBits(flags, ModeFlag::NarrowBand, true);
        setBits(flags, ModeFlag::SanwaSsr, false);
        writePulseRange(block, NarrowBandPulseRange);
        break;
    case PulseMode::SanwaSsr:
        setBits(flags, ModeFlag::SanwaSsr, true);
        setBits(flags, ModeFlag::NarrowBand, false);
        writePulseRange(block, SanwaSsrPulseRange);
        break;
    case PulseMode::Standard: {
        setBits(flags, ModeFlag::NarrowBand | ModeFlag::SanwaSsr, false);
        const auto range = static_cast<std::size_t>(std::clamp(params.ppmRange, 0, 2));
        writePulseRange(block, StandardPulseRanges[range]);
        break;
    }
    }

    // An angle of 0 becomes 1 and 300 becomes 255; the same byte goes to both Angle and AngleCopy.
    const auto angle = toByte(std::clamp(params.angle, AngleMin, AngleMax));
    block[ParamOffset::Angle] = angle;
    block[ParamOffset::AngleCopy] = angle;

    flags = applyInversion(flags, params.inversion);

    setBits(flags, ModeFlag::OverloadProtection, params.overloadProtection);
    // With protection off, the six level bytes keep whatever they held, so a later decode still
    // finds the old levels.
    if (params.overloadProtection) {
        const std::size_t pwmOffsets[3] = {ParamOffset::Level1Pwm, ParamOffset::Level2Pwm,
                                           ParamOffset::Level3Pwm};
        const std::size_t timeOffsets[3] = {ParamOffset::Level1Time, ParamOffset::Level2Time,
                                            ParamOffset::Level3Time};
        for (std::size_t i = 0; i < 3; ++i) {
            block[pwmOffsets[i]] = overloadPwmToByte(params.overload[i].pwmPercent);
            block[timeOffsets[i]] = overloadTimeToByte(params.overload[i].timeSeconds);
        }
    }

    // Index 0 clears both bits, index 1 sets only the high bit, anything else sets both.
    setBits(flags, ModeFlag::LostSignalLow, params.lostSignal != 0 && params.lostSignal != 1);
    setBits(flags, ModeFlag::LostSignalHigh, params.lostSignal != 0);
    block[ParamOffset::ModeFlags] = flags;

    // The neutral range -127..127 maps to bytes 1..255, so byte 0 is never written here.
    block[ParamOffset::Neutral] =
        toByte(std::clamp(params.neutral, NeutralMin, NeutralMax) + NeutralBias);
    // Level 1 becomes (1 + 1) * 16 = 0x20.
    block[ParamOffset::Sensitivity] =
        toByte((std::clamp(params.sensitivity, 0, SensitivityMax) + 1) * 16);

    // The editor shows one set but the servo keeps four; all of them get the shown values.
    const int pwm = std::clamp(params.pwm, PwmMin, PwmMax);
    block[ParamOffset::Set1Pwm] = toByte(pwm);
    block[ParamOffset::Set2Pwm] = toByte(pwm);
    block[ParamOffset::Set3Pwm] = toByte(pwm);
    // Set 4 is stored 20 below the others: a PWM of 100 puts 80 there.
    block[ParamOffset::Set4Pwm] = toByte(pwm - Set4PwmBelow);

    // The clamped damping, 50..600, is written as a 16-bit word into all four sets.
    const auto damping =
        static_cast<std::uint16_t>(std::clamp(params.damping, DampingMin, DampingMax));
    writeWord(block, ParamOffset::Set1Damping, damping);
    writeWord(block, ParamOffset::Set2Damping, damping);
    writeWord(block, ParamOffset::Set3Damping, damping);
    writeWord(block, ParamOffset::Set4Damping, damping);
}

SecondKindParams decodeSecondKindParams(const ServoParams& block) {
    SecondKindParams params;
    params.inversion = block[ParamOffset::ModeFlags] & ModeFlag::Inversion;
    params.pwm = block[ParamOffset::Set1Pwm];
    // proptl is the raw Level1Time byte, the same byte kind 3 reads as its first overload time.
    params.proptl = block[ParamOffset::Level1Time];
    return params;
}

void encodeSecondKindParams(const SecondKindParams& params, ServoParams& block) {
    block[ParamOffset::ModeFlags] = applyInversion(block[ParamOffset::ModeFlags], params.inversion);
    block[ParamOffset::Set1Pwm] = toByte(std::clamp(params.pwm, PwmMin, PwmMax));
    // Unlike kind 3's overload time, Level1Time takes the value unconverted, only clamped to
    // 0..255.
    block[ParamOffset::Level1Time] = toByte(std::clamp(params.proptl, 0, 255));
}

ServoSettings decodeSettings(const ServoParams& block) {
    // Both kinds are decoded from the same bytes whatever the servo's kind; the caller uses the
    // part that applies.
    return ServoSettings{decodeMainParams(block), decodeSecondKindParams(block)};
}

void encodeSettings(int kind, const ServoSettings& settings, ServoParams& block) {
    if (kind == KindMain)
        encodeMainParams(settings.main, block);
    else if (kind == KindSecond)
        encodeSecondKindParams(settings.secondKind, block);
}

} // namespace servoprog
