#pragma once

#include "presence.h"
#include "servoparams.h"

#include <array>
#include <cstdint>

namespace servoprog {

/// Which pulse-width range the servo expects. Narrow band wins when a block has both bits.
enum class PulseMode { Standard, NarrowBand, SanwaSsr };

/// One overload-protection level: PWM in percent of full power, time in seconds.
struct OverloadLevel {
    double pwmPercent = 0;
    double timeSeconds = 0;
};

/// The settings of a kind-3 servo (850) as the main parameter page holds them, in the units
/// of its controls. Decoding hands over raw values (an angle byte of 0 stays 0); keeping them
/// within range is the controls' job. Encoding holds every value to its control's range.
struct MainParams {
    bool softStart = false;
    PulseMode pulseMode = PulseMode::Standard;
    int ppmRange = 0; // standard range 0..2; only meaningful in PulseMode::Standard
    int angle = 22;
    bool inversion = false;
    bool overloadProtection = false;
    /// Decoded from bytes 53 to 58 whatever the protection bit says; encoded only while on.
    std::array<OverloadLevel, 3> overload{{{60, 1.5}, {40, 5}, {29, 10.5}}};
    int lostSignal = 0; // 0 "Release", 1 "Keep Position", 2 "Go Neutral Position"
    int neutral = 0;
    int sensitivity = 1; // 0 "Ultra High" .. 3 "Low"
    int pwm = 100;       // of the displayed set
    int damping = 50;    // of the displayed set
};

/// The settings of a kind-4 servo (855).
struct SecondKindParams {
    bool inversion = false;
    int pwm = 100;
    int proptl = 60; // tenths of a second
};

/// The editor's settings for both kinds of servo. WRITE and SAVE lay the part of the servo's
/// kind over a block.
struct ServoSettings {
    MainParams main;
    SecondKindParams secondKind;
};

/// Both kinds' settings as a block holds them.
ServoSettings decodeSettings(const ServoParams& block);
/// Lays the settings of a servo of kind over the block: the main page's for KindMain, the
/// second-kind page's for KindSecond. Any other kind has no page, and its block stays as it is.
void encodeSettings(int kind, const ServoSettings& settings, ServoParams& block);

/// Reads the kind-3 fields; the block is not touched.
MainParams decodeMainParams(const ServoParams& block);
/// Overlays the kind-3 fields on the block; every other byte and bit keeps its content.
void encodeMainParams(const MainParams& params, ServoParams& block);

SecondKindParams decodeSecondKindParams(const ServoParams& block);
/// Changes only bits 0 and 1 of ModeFlags, Set1Pwm and Level1Time.
void encodeSecondKindParams(const SecondKindParams& params, ServoParams& block);

/// Standard range 0, 1 or 2 from the stored upper limit.
int standardRangeFromUpper(std::uint16_t ppmUpper);
/// Sensitivity level 0..3 from its byte; anything from 0x40 up is level 3.
int sensitivityFromByte(std::uint8_t value);
/// Lost-signal item index 0..2 from ModeFlags.
int lostSignalFromFlags(std::uint8_t flags);
/// ModeFlags with the inversion bit set as asked; bit 0 flips exactly when bit 1 does.
std::uint8_t applyInversion(std::uint8_t flags, bool inverted);

float overloadPwmFromByte(std::uint8_t value);
double overloadTimeFromByte(std::uint8_t value);
std::uint8_t overloadPwmToByte(double percent);
std::uint8_t overloadTimeToByte(double seconds);

} // namespace servoprog
