#pragma once

#include <cstdint>

namespace servoprog {

/// USB identity of the programming adapter.
inline constexpr std::uint16_t AdapterVendorId = 0x0471;
inline constexpr std::uint16_t AdapterProductId = 0x13AA;

/// Byte 0 of every output report.
inline constexpr std::uint8_t ReportNumber = 4;

// Servo-memory protocol.
inline constexpr std::uint8_t CmdPollPresence = 138;   // 0x8A: kind and firmware version
inline constexpr std::uint8_t CmdReadBlock = 205;      // 0xCD: the 95-byte servo block
inline constexpr std::uint8_t CmdWriteBlock = 203;     // 0xCB
inline constexpr std::uint8_t CmdReadMarker = 145;     // 0x91: ready marker in reply [0]
inline constexpr std::uint8_t CmdWriteMarker = 144;    // 0x90: marker carried in byte 2
inline constexpr std::uint8_t CmdRestoreDefaults = 90; // 0x5A: reply [0] 0xAA when restored

// Boot-loader protocol.
inline constexpr std::uint8_t CmdEnterBoot = 128; // 0x80
inline constexpr std::uint8_t CmdChallenge = 129; // 0x81
inline constexpr std::uint8_t CmdBootData = 130;  // 0x82
inline constexpr std::uint8_t CmdLeaveBoot = 131; // 0x83

/// Servo memory addresses and lengths.
inline constexpr std::uint16_t ServoBlockLength = 95;
inline constexpr std::uint16_t PresenceLength = 4;
inline constexpr std::uint16_t MarkerLength = 32;
inline constexpr std::uint16_t MarkerWriteAddress = 0x0F00;
inline constexpr std::uint8_t MarkerReady = 15;
inline constexpr std::uint8_t DefaultsRestored = 0xAA;

/// Reply layout: byte 1 status, byte 2 error, data from byte 5.
inline constexpr int ReplyStatus = 1;
inline constexpr int ReplyError = 2;
inline constexpr int ReplyData = 5;
/// Room for one chunk: bytes 5 to 63.
inline constexpr int MaxChunk = 59;

/// Request layout of a boot command: byte 2 the payload length, the payload from byte 3.
inline constexpr int BootRequestLength = 2;
inline constexpr int BootRequestPayload = 3;

} // namespace servoprog
