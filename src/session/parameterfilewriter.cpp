/*
 * Saves parameter files through QSaveFile. open first checks the destination with
 * checkSaveDestination, then creates the file; write writes, flushes and commits, and cancels on
 * any failure. ParameterFileSaver adapts this to FileSaver's std::string texts, with one writer
 * for each open and write pair.
 */
#include "parameterfilewriter.h"

#include "messages.h"
#include "parameterfile.h"
#include "safefile.h"

namespace servoprog {

bool ParameterFileWriter::open(QString* error) {
    QString refused;
    // The destination is refused before anything is created on disk.
    if (!checkSaveDestination(m_file.fileName(), &refused)) {
        *error = QString::fromStdString(
            cannotCreateFileText(m_file.fileName().toStdString(), refused.toStdString()));
        return false;
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        *error = QString::fromStdString(cannotCreateFileText(m_file.fileName().toStdString(),
                                                             m_file.errorString().toStdString()));
        return false;
    }
    return true;
}

bool ParameterFileWriter::write(const ServoParams& block, QString* error) {
    return write(parameterFileBytes(block), error);
}

bool ParameterFileWriter::write(const std::vector<std::uint8_t>& bytes, QString* error) {
    const auto size = static_cast<qint64>(bytes.size());
    const qint64 written = m_file.write(reinterpret_cast<const char*>(bytes.data()), size);
    // The bytes sit in a buffer until flushed; a disk that takes only part of them shows up
    // there, and commit() alone would still put the short file in place.
    if (written != size || !m_file.flush() || !m_file.commit()) {
        *error = QString::fromStdString(cannotSaveFileText(m_file.fileName().toStdString(),
                                                           m_file.errorString().toStdString()));
        // Discards the partly written file, so an earlier file of that name stays as it was.
        m_file.cancelWriting();
        return false;
    }
    return true;
}

bool ParameterFileSaver::open(const std::string& path, std::string* error) {
    m_writer = std::make_unique<ParameterFileWriter>(QString::fromStdString(path));
    QString reason;
    if (m_writer->open(&reason))
        return true;
    // A writer that failed to open is dropped, so a later write returns false.
    m_writer.reset();
    *error = reason.toStdString();
    return false;
}

bool ParameterFileSaver::write(const std::vector<std::uint8_t>& bytes, std::string* error) {
    // Without a successful open this fails and leaves error untouched.
    if (!m_writer)
        return false;
    QString reason;
    const bool written = m_writer->write(bytes, &reason);
    // The writer is dropped whatever the outcome, so each save needs a fresh open.
    m_writer.reset();
    if (!written)
        *error = reason.toStdString();
    return written;
}

} // namespace servoprog
