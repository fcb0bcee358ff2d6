/*
 * Makes and saves a firmware file in a fixed order. The destination is checked first, then the
 * text is encrypted in memory by makeFirmwareBytes, and then the bytes are written through
 * QSaveFile, whose commit replaces the target only once the write is complete. Permissions are set
 * after the commit.
 */
#include "firmwaresave.h"

#include "coresettings.h"
#include "firmwaremaker.h"
#include "safefile.h"

#include "aescipher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <string_view>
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
                      const CoreSettings& settings, QString* error) {
    const QString shown = QDir::toNativeSeparators(sfwPath);
    QString refused;
    // The check comes before encryption, so a folder or device at the path is refused before any
    // work is done.
    if (!checkSaveDestination(sfwPath, &refused))
        return fail(error, tr("Can't create %1: %2").arg(shown, refused));

    // Saved whole: a failure never leaves a half-written firmware file.
    std::vector<std::uint8_t> encrypted;
    // Any false from makeFirmwareBytes is reported as the text being too large.
    if (!makeFirmwareBytes(aes, std::string_view(text.constData(), std::size_t(text.size())),
                           settings, &encrypted))
        return fail(error,
                    tr("Can't write %1: the text is too large for a firmware file.").arg(shown));

    QSaveFile file(sfwPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, tr("Can't create %1: %2").arg(shown, file.errorString()));
    const auto size = static_cast<qint64>(encrypted.size());
    if (file.write(reinterpret_cast<const char*>(encrypted.data()), size) != size ||
        !file.flush() || !file.commit()) {
        // The reason is taken before cancelWriting discards the partly written copy and leaves any
        // existing file as it was.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, tr("Can't write %1: %2").arg(shown, reason));
    }
    // A firmware file is meant to be handed on.
    QFile::setPermissions(sfwPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                       QFile::ReadOther);
    return true;
}

} // namespace servoprog
