#pragma once

#include "presence.h"

#include <cstdint>
#include <string>

namespace servoprog {

/// What the servo block and the presence reply say about a servo.
namespace ServoIdentity {
/// Offsets in the servo block.
inline constexpr int NameOffset = 64;
inline constexpr int NameLength = 8;
inline constexpr int MadeDayOffset = 48;
inline constexpr int MadeMonthOffset = 49;
inline constexpr int MadeYearOffset = 50;

/// The identity labels' captions, and the lines servoctl prints with the same words.
inline constexpr char NamePrefix[] = "Servo Name: ";
inline constexpr char ManufacturePrefix[] = "Manufacture: ";
/// The same words where a line is made of a caption and a value (decode, diff).
inline constexpr char NameCaption[] = "Servo Name";
inline constexpr char ManufactureCaption[] = "Manufacture";
inline constexpr char FirmwarePrefix[] = "Firmware: ";

/// "V" and two upper-case hex digits per byte: V010F03.
std::string versionText(std::uint8_t a, std::uint8_t b, std::uint8_t c);
/// The firmware version of a presence reply (bytes 6, 7, 8).
std::string versionText(const PresencePoll& poll);
/// Bytes 64..71, every '*' a blank, ending at the first zero byte; each byte one Latin-1
/// character, as UTF-8.
std::string name(const std::uint8_t* block);
/// The name without the blanks at either end, as profiles and --json give it.
std::string trimmedName(const std::uint8_t* block);
/// year/month/day of bytes 50 (years after 2000), 49, 48: 2021/5/3.
std::string madeText(const std::uint8_t* block);
/// Servos made in May 2020 or later can restore their factory parameters.
bool canRestoreDefaults(const std::uint8_t* block);
/// DEFAULT is offered for a kind that restores defaults (servoKinds()) when the servo can
/// restore its factory parameters, never for another kind.
bool offersDefault(int kind, const std::uint8_t* block);
} // namespace ServoIdentity

/// READ's view of the presence answer (kind, version...): KindMain for kind 3, KindReadOnly
/// for kind 2 (both only with 0x0F in byte 2), KindSecond for kind 4 whatever byte 2 holds,
/// KindNone otherwise.
int classifyIdentity(const std::uint8_t identity[4]);

} // namespace servoprog
