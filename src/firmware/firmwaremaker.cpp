#include "firmwaremaker.h"

#include "aescipher.h"
#include "firmwarefile.h"
#include "toolsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <array>
#include <filesystem>
#include <system_error>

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

    // The plain text goes to a private file of its own; the encrypted one is built beside its
    // destination and renamed over it, so a failure never leaves a half-written firmware file.
    QTemporaryFile plain(QDir::tempPath() + QStringLiteral("/servoprog-XXXXXX.txt"));
    if (!plain.open() || plain.write(text) != text.size() || !plain.flush())
        return fail(
            error, tr("Can't write the temporary file for %1: %2").arg(shown, plain.errorString()));

    const QFileInfo target(sfwPath);
    QTemporaryFile encrypted(target.absolutePath() + QLatin1Char('/') + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!encrypted.open())
        return fail(error, tr("Can't create %1: %2").arg(shown, encrypted.errorString()));

    const FirmwareKey key(keyByte);
    aes.setKeyLength(FirmwareKey::Length);
    const bool written =
        aes.encryptFile(QFile::encodeName(plain.fileName()).constData(),
                        QFile::encodeName(encrypted.fileName()).constData(), key.data(), checkByte);
    if (!written)
        return fail(error, tr("Can't write %1.").arg(shown));

    encrypted.close();
    std::error_code code;
    std::filesystem::rename(QFile::encodeName(encrypted.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), code);
    if (code)
        return fail(error,
                    tr("Can't replace %1: %2").arg(shown, QString::fromStdString(code.message())));
    encrypted.setAutoRemove(false);
    // A firmware file is meant to be handed on; the temporary one was private to the user.
    QFile::setPermissions(target.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool makeFirmwareFile(AesCipher& aes, const QByteArray& text, const QString& sfwPath,
                      const ToolSettings& settings, QString* error) {
    return makeFirmwareFile(aes, text, sfwPath, settings.keyByte, settings.checkByte, error);
}

} // namespace servoprog
