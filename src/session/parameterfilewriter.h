#pragma once

#include "servoparams.h"

#include <QSaveFile>
#include <QString>

namespace servoprog {

/// Stores a parameter file (parameterFileBytes: exactly the 95 bytes of the block). The file is
/// written beside its final name and put in place only when every byte is on disk, so a failed
/// save never destroys an earlier file of that name.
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
