#include "parameterfile.h"

#include "safefile.h"

#include <QFile>

#include <algorithm>

namespace servoprog {

bool loadParameterFile(const QString& path, ServoParams& block, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Can't open file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(block.size()));
    if (bytes.isNull() && file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Can't read file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return true;
}

bool ParameterFileWriter::open(QString* error) {
    QString refused;
    if (!checkSaveDestination(m_file.fileName(), &refused)) {
        *error = QStringLiteral("Can't create file \"%1\": %2").arg(m_file.fileName(), refused);
        return false;
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Can't create file \"%1\": %2")
                     .arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    return true;
}

bool ParameterFileWriter::write(const ServoParams& block, QString* error) {
    const auto size = static_cast<qint64>(block.size());
    const qint64 written = m_file.write(reinterpret_cast<const char*>(block.data()), size);
    // The bytes sit in a buffer until flushed; a disk that takes only part of them shows up
    // there, and commit() alone would still put the short file in place.
    if (written != size || !m_file.flush() || !m_file.commit()) {
        *error = QStringLiteral("Can't save file \"%1\": %2")
                     .arg(m_file.fileName(), m_file.errorString());
        m_file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace servoprog
