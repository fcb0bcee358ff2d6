#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace servoprog {

/// The servo's parameter block: 95 bytes at address 0 of servo memory, and the whole content
/// of a *.svo file. Fields are reached through the offsets below, never through a struct
/// laid over the bytes, so the layout cannot drift with a compiler's packing rules.
inline constexpr std::size_t ServoParamsSize = 95;
using ServoParams = std::array<std::uint8_t, ServoParamsSize>;

/// Byte offsets of the fields the program interprets. Multi-byte values are big-endian.
/// Every byte not named here is the servo's own and passes through untouched.
namespace ParamOffset {
inline constexpr std::size_t PpmUpper = 0; // word, counts of 8/49 us
inline constexpr std::size_t PpmLower = 2; // word, same unit
inline constexpr std::size_t Angle = 4;
inline constexpr std::size_t AngleCopy = 5; // written alongside Angle, never read
inline constexpr std::size_t Neutral = 6;   // offset + 128
inline constexpr std::size_t Set1Damping = 10;
inline constexpr std::size_t Sensitivity = 12; // (level + 1) * 16
inline constexpr std::size_t Set4Pwm = 15;     // PWM power - 20
inline constexpr std::size_t Set3Pwm = 17;
inline constexpr std::size_t Set1Pwm = 18;
inline constexpr std::size_t Set2Pwm = 19;
inline constexpr std::size_t ModeFlags = 37;
inline constexpr std::size_t SetSelect = 38;
inline constexpr std::size_t Set2Damping = 39;
inline constexpr std::size_t Set3Damping = 41;
inline constexpr std::size_t Set4Damping = 43;
inline constexpr std::size_t MadeDay = 48;
inline constexpr std::size_t MadeMonth = 49;
inline constexpr std::size_t MadeYear = 50; // year - 2000
inline constexpr std::size_t Level1Pwm = 53;
inline constexpr std::size_t Level1Time = 54; // kind 4: ProPTL time in 0.1 s
inline constexpr std::size_t Level2Pwm = 55;
inline constexpr std::size_t Level2Time = 56;
inline constexpr std::size_t Level3Pwm = 57;
inline constexpr std::size_t Level3Time = 58;
inline constexpr std::size_t ServoName = 64;
inline constexpr std::size_t ServoNameLength = 8; // ASCII, '*' as filler, no terminator
} // namespace ParamOffset

/// Bits of ModeFlags.
namespace ModeFlag {
/// Follows the inversion bit: the servo expects it to flip whenever bit 1 flips.
inline constexpr std::uint8_t InversionCompanion = 0x01;
inline constexpr std::uint8_t Inversion = 0x02;
inline constexpr std::uint8_t SanwaSsr = 0x04;
inline constexpr std::uint8_t NarrowBand = 0x08;
inline constexpr std::uint8_t SoftStart = 0x10;
inline constexpr std::uint8_t LostSignalLow = 0x20;
inline constexpr std::uint8_t LostSignalHigh = 0x40;
/// Bytes 53 to 58 mean something only while this bit is set.
inline constexpr std::uint8_t OverloadProtection = 0x80;
} // namespace ModeFlag

/// Bit of SetSelect that makes the editor show parameter set 2 instead of set 1.
inline constexpr std::uint8_t SetSelectSecondSet = 0x40;

/// Upper and lower pulse-width limits in counts of 8/49 us: the microsecond value times
/// 6.125 with the fraction dropped.
struct PulseRange {
    std::uint16_t upper;
    std::uint16_t lower;
};

/// Standard ranges by position of the PPM range bar: 500~2500, 900~2100, 1100~1900 us.
inline constexpr std::array<PulseRange, 3> StandardPulseRanges{
    {{15312, 3062}, {12862, 5512}, {11637, 6737}}};
/// 450~1050 us.
inline constexpr PulseRange NarrowBandPulseRange{6431, 2756};
/// 130~470 us.
inline constexpr PulseRange SanwaSsrPulseRange{2878, 796};

inline std::uint16_t readWord(const ServoParams& block, std::size_t offset) {
    return static_cast<std::uint16_t>((block[offset] << 8) | block[offset + 1]);
}

inline void writeWord(ServoParams& block, std::size_t offset, std::uint16_t value) {
    block[offset] = static_cast<std::uint8_t>(value >> 8);
    block[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace servoprog
