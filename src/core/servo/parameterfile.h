#pragma once

#include "servoparams.h"

#include <QSaveFile>
#include <QString>

namespace servoprog {

/// Reads up to 95 bytes from the start of a parameter file over the leading bytes of block;
/// a shorter file leaves the rest of block as it was, bytes past the 95th are not read. Any
/// file is taken as a block, whatever its name. On failure block is unchanged and error names
/// the file and the system's reason.
bool loadParameterFile(const QString& path, ServoParams& block, QString* error);

/// Stores a parameter file: exactly the 95 bytes of the block, no header. The file is written
/// beside its final name and put in place only when every byte is on disk, so a failed save
/// never destroys an earlier file of that name.
class ParameterFileWriter {
public:
    explicit ParameterFileWriter(const QString& path) : m_file(path) {}
    /// Creates the file; false with the reason when it can't be.
    bool open(QString* error);
    /// Writes the block and puts the file in place; false with the reason when it failed.
    bool write(const ServoParams& block, QString* error);
    QString fileName() const { return m_file.fileName(); }

private:
    QSaveFile m_file;
};

} // namespace servoprog
