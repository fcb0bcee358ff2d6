#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>

namespace servoprog {

struct UnitRecord;

/// The CSV record of a production run, safely on disk: a header for a new file, then one line
/// per unit (the lines as the core's unitrecord makes them).
/// Lanes on several threads share one record, and several runs may share one file: every
/// append takes an advisory lock on the file (flock, so two handles in one process exclude
/// each other too), decides about the header inside it, and writes the whole line; a line
/// that can't be written whole is taken back out, so the file holds whole lines only. A file
/// found ending in the middle of a line (a run cut short by a crash or a power cut) goes on
/// from a new line, and the append says it repaired the file.
class ProductionRecord {
public:
    ProductionRecord() = default;
    ~ProductionRecord();
    ProductionRecord(const ProductionRecord&) = delete;
    ProductionRecord& operator=(const ProductionRecord&) = delete;

    /// Opens path for appending (creating it) and makes sure it starts with the header and
    /// ends with a whole line. False with the reason when it can't be used; notice says what
    /// was repaired, empty when nothing was.
    bool open(const QString& path, QString* error, QString* notice = nullptr);
    /// The record goes to write instead of a file (standard output); name is how messages
    /// call it. The header is written at once; false with the reason when it can't be.
    bool openOutput(std::function<bool(const QByteArray&)> write, const QString& name,
                    QString* error);
    bool isOpen() const;
    QString name() const;
    /// False with the reason when the line could not be written whole; nothing of it is left
    /// in the file then. notice as for open().
    bool append(const UnitRecord& record, QString* error, QString* notice = nullptr);
    void close();

private:
    bool appendLocked(const QByteArray& line, QString* error, QString* notice);

    mutable QMutex m_mutex;
    int m_fd = -1;
    QString m_name;
    std::function<bool(const QByteArray&)> m_output;
};

} // namespace servoprog
