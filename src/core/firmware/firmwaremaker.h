#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace servoprog {

class AesCipher;
struct ToolSettings;

/// Turns a firmware text (header line, erase lines, Intel HEX records) into an *.sfw file the
/// way firmware files are made: the encrypted file format with the 16-byte key filled with
/// keyByte. Sets aes's key length to 16. An existing file at sfwPath is replaced only once the
/// new one is complete. On false, error (if given) says why.
bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      std::uint8_t keyByte, std::uint8_t checkByte, QString* error = nullptr);
bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      const ToolSettings& settings, QString* error = nullptr);

} // namespace servoprog
