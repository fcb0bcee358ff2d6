#include "parameterfilewriter.h"

#include "parameterfile.h"
#include "safefile.h"

namespace servoprog {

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
    const std::vector<std::uint8_t> bytes = parameterFileBytes(block);
    const auto size = static_cast<qint64>(bytes.size());
    const qint64 written = m_file.write(reinterpret_cast<const char*>(bytes.data()), size);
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
