#pragma once

#include <QByteArray>
#include <QString>

namespace servoprog {

class AesCipher;
struct CoreSettings;

/// Makes an *.sfw file of a firmware text (makeFirmwareBytes) and saves it at sfwPath. Sets
/// aes's key length to 16. An existing file at sfwPath is replaced only once the new one is
/// complete, and only when it is a regular file. On false, error (if given) says why.
bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      const CoreSettings& settings, QString* error = nullptr);

} // namespace servoprog
