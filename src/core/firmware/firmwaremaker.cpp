#include "firmwaremaker.h"

#include "aescipher.h"
#include "firmwarefile.h"
#include "safefile.h"
#include "toolsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <vector>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FirmwareMaker", text);
}

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      std::uint8_t keyByte, std::uint8_t checkByte, QString* error) {
    const QString shown = QDir::toNativeSeparators(sfwPath);
    QString refused;
    if (!checkSaveDestination(sfwPath, &refused))
        return fail(error, tr("Can't create %1: %2").arg(shown, refused));

    // Encrypted in memory, then saved whole: the plain text goes nowhere on disk, and a failure
    // never leaves a half-written firmware file.
    const FirmwareKey key(keyByte);
    aes.setKeyLength(FirmwareKey::Length);
    std::vector<std::uint8_t> encrypted;
    if (!aes.encryptData(reinterpret_cast<const std::uint8_t*>(text.constData()),
                         static_cast<std::size_t>(text.size()), key.data(), checkByte, &encrypted))
        return fail(error,
                    tr("Can't write %1: the text is too large for a firmware file.").arg(shown));

    QSaveFile file(sfwPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, tr("Can't create %1: %2").arg(shown, file.errorString()));
    const auto size = static_cast<qint64>(encrypted.size());
    if (file.write(reinterpret_cast<const char*>(encrypted.data()), size) != size ||
        !file.flush() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, tr("Can't write %1: %2").arg(shown, reason));
    }
    // A firmware file is meant to be handed on.
    QFile::setPermissions(sfwPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                       QFile::ReadOther);
    return true;
}

bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      const ToolSettings& settings, QString* error) {
    return makeFirmwareFile(aes, text, sfwPath, settings.keyByte, settings.checkByte, error);
}

} // namespace servoprog
