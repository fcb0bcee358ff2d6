#pragma once

#include "filesaver.h"
#include "servoparams.h"

#include <QSaveFile>
#include <QString>

#include <memory>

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
    /// The same for a file's bytes as they are.
    bool write(const std::vector<std::uint8_t>& bytes, QString* error);
    QString fileName() const { return m_file.fileName(); }

private:
    QSaveFile m_file;
};

/// The desktop's way a session saves its parameter files: a ParameterFileWriter each.
class ParameterFileSaver : public FileSaver {
public:
    bool open(const std::string& path, std::string* error) override;
    bool write(const std::vector<std::uint8_t>& bytes, std::string* error) override;

private:
    std::unique_ptr<ParameterFileWriter> m_writer;
};

} // namespace servoprog
