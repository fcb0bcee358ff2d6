#include "firmwarefile.h"

#include "printable.h"
#include "safefile.h"

#include "aescipher.h"
#include "toolsettings.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FirmwareFile", text);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

/// The byte field at columns column and column + 1 (counted from 1).
bool byteField(const QString& line, int column, std::uint8_t& value, FirmwareFieldError* error) {
    const int index = column - 1;
    const int high = index < line.size() ? hexDigit(line[index]) : -1;
    const int low = index + 1 < line.size() ? hexDigit(line[index + 1]) : -1;
    if (high >= 0 && low >= 0) {
        value = static_cast<std::uint8_t>(high * 16 + low);
        return true;
    }
    if (error)
        *error = {column, column + 1, line.mid(index, 2)};
    return false;
}

QString fieldMessage(int line, const FirmwareFieldError& e) {
    const QString where =
        line == 0 ? tr("Firmware file line 0 (header)") : tr("Firmware file line %1").arg(line);
    if (e.found.size() < 2)
        return tr("%1 ends before columns %2-%3; a byte field is missing.")
            .arg(where)
            .arg(e.firstColumn)
            .arg(e.lastColumn);
    return tr("%1, columns %2-%3: \"%4\" is not a hexadecimal byte.")
        .arg(where)
        .arg(e.firstColumn)
        .arg(e.lastColumn)
        .arg(printableText(e.found));
}

QString decryptMessage(const FirmwareText& text) {
    // File names may hold line breaks; the message must stay one status-log line.
    const QString name = printableText(QFileInfo(text.path).fileName());
    if (!text.error.isEmpty())
        return tr("Firmware file \"%1\" %2.").arg(name, printableText(text.error));
    switch (text.decryptResult) {
    case AesCipher::DecCantOpen:
        return tr("Firmware file \"%1\" can't be opened.").arg(name);
    case AesCipher::DecBadHeader:
        return tr("Firmware file \"%1\" can't be decrypted: it isn't a firmware file, or it was "
                  "made with another key.")
            .arg(name);
    case AesCipher::DecBadLength:
        return tr("Firmware file \"%1\" is damaged: its length doesn't match its header.")
            .arg(name);
    case AesCipher::DecCutShort:
        return tr("Firmware file \"%1\" is cut short.").arg(name);
    default:
        return tr("Firmware file \"%1\" can't be decrypted (result %2).")
            .arg(name)
            .arg(text.decryptResult);
    }
}

FirmwarePreflight refuse(int line, const QString& message) {
    FirmwarePreflight result;
    result.line = line;
    result.message = message;
    return result;
}

} // namespace

FirmwareKey::~FirmwareKey() {
    AesCipher::wipe(m_bytes.data(), m_bytes.size());
}

FirmwareText loadFirmwareLines(AesCipher& aes, const QString& path, std::uint8_t keyByte,
                               std::uint8_t checkByte) {
    FirmwareText result;
    result.path = path;
    QByteArray encrypted;
    QString reason;
    switch (readBoundedFile(path, MaxFirmwareFileSize, &encrypted, &reason)) {
    case FileRead::Ok:
        break;
    case FileRead::Unreadable:
        result.decryptResult = AesCipher::DecCantOpen;
        result.error = tr("can't be opened: %1").arg(reason);
        return result;
    case FileRead::TooLarge:
        result.decryptResult = AesCipher::DecCantOpen;
        result.error = tr("is %1: no servo firmware is that large (the boot loader's flash "
                          "holds 64 KB)")
                           .arg(reason);
        return result;
    }

    const FirmwareKey key(keyByte);
    aes.setKeyLength(FirmwareKey::Length);
    // In memory only: a file of plain firmware could be left behind by a signal or a crash,
    // and nothing but this program needs the text.
    std::vector<std::uint8_t> plain;
    result.decryptResult =
        aes.decryptData(reinterpret_cast<const std::uint8_t*>(encrypted.constData()),
                        static_cast<std::size_t>(encrypted.size()), key.data(), checkByte, &plain);
    result.lines = splitFirmwareText(QByteArray::fromRawData(
        reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size())));
    AesCipher::wipe(plain.data(), plain.size());
    return result;
}

FirmwareText loadFirmwareLines(AesCipher& aes, const QString& path, const ToolSettings& settings) {
    return loadFirmwareLines(aes, path, settings.keyByte, settings.checkByte);
}

QStringList splitFirmwareText(const QByteArray& text) {
    QStringList lines;
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end && *p != '\0') {
        const char* start = p;
        while (p < end && *p != '\0' && *p != '\r' && *p != '\n')
            ++p;
        lines.append(QString::fromLatin1(start, static_cast<qsizetype>(p - start)));
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
    return lines;
}

std::optional<FirmwareHeader> parseFirmwareHeader(const QString& line, FirmwareFieldError* error) {
    FirmwareHeader header;
    if (!byteField(line, 2, header.targetA, error) || !byteField(line, 4, header.targetB, error))
        return std::nullopt;
    header.firmwareModel = line.mid(5, 8).remove(QLatin1Char(' '));
    header.hasMarker = line.contains(QLatin1Char('@'));
    return header;
}

bool isEraseLine(const QString& line) {
    return line.contains(QLatin1Char('$'));
}

bool isDataRecord(const QString& line) {
    return line.contains(QLatin1Char(':')) && line.mid(7, 2) == QLatin1String("00");
}

std::optional<EraseBytes> convertEraseLine(const QString& line, FirmwareFieldError* error) {
    EraseBytes bytes;
    if (!byteField(line, 2, bytes.byte1, error) || !byteField(line, 4, bytes.byte2, error))
        return std::nullopt;
    return bytes;
}

std::optional<DataRecord> convertDataRecord(const QString& line, FirmwareFieldError* error) {
    DataRecord record;
    const int pairs = (line.size() - 1) / 2;
    record.bytes.resize(static_cast<std::size_t>(std::max(pairs, 0)));
    for (int i = 0; i < pairs; ++i)
        if (!byteField(line, 2 + 2 * i, record.bytes[static_cast<std::size_t>(i)], error))
            return std::nullopt;
    return record;
}

bool sameModelName(const QString& a, const QString& b, const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b) == 0;
}

HeaderOutcome validateFirmwareHeader(const FirmwareHeader& header, std::uint8_t bootTargetA,
                                     std::uint8_t bootTargetB, const QString& servoName,
                                     int servoKind) {
    if (!header.hasMarker)
        return HeaderOutcome::NoHeader;
    if (header.targetA != bootTargetA || header.targetB != bootTargetB)
        return HeaderOutcome::WrongTarget;
    const QString name = QString(servoName).remove(QLatin1Char(' '));
    if (name.size() >= 2 || servoKind != 0)
        return sameModelName(name, header.firmwareModel) ? HeaderOutcome::Accepted
                                                         : HeaderOutcome::WrongModel;
    return HeaderOutcome::ModelUndetermined;
}

FirmwarePreflight preflightFirmware(const FirmwareText& text) {
    if (text.decryptResult != AesCipher::DecOk || !text.error.isEmpty())
        return refuse(-1, decryptMessage(text));
    if (text.lines.isEmpty())
        return refuse(-1, tr("Firmware file \"%1\" holds no lines, not even a header.")
                              .arg(printableText(QFileInfo(text.path).fileName())));

    FirmwarePreflight result;
    FirmwareFieldError error;
    const std::optional<FirmwareHeader> header = parseFirmwareHeader(text.lines[0], &error);
    if (!header)
        return refuse(0, fieldMessage(0, error));
    result.header = *header;

    result.items.resize(static_cast<std::size_t>(text.lines.size()));
    for (int j = 0; j < text.lines.size(); ++j) {
        const QString& line = text.lines[j];
        FirmwareLineItems& items = result.items[static_cast<std::size_t>(j)];
        if (isEraseLine(line)) {
            items.erase = convertEraseLine(line, &error);
            if (!items.erase)
                return refuse(j, fieldMessage(j, error));
        }
        if (isDataRecord(line)) {
            if (line.size() > MaxRecordLineLength)
                return refuse(j, tr("Firmware file line %1 is %2 characters long; a record "
                                    "line may have at most %3.")
                                     .arg(j)
                                     .arg(line.size())
                                     .arg(MaxRecordLineLength));
            items.record = convertDataRecord(line, &error);
            if (!items.record)
                return refuse(j, fieldMessage(j, error));
            const int count = items.record->count();
            if (count > MaxRecordDataBytes)
                return refuse(j, tr("Firmware file line %1: the record holds %2 data bytes; at "
                                    "most %3 fit.")
                                     .arg(j)
                                     .arg(count)
                                     .arg(MaxRecordDataBytes));
            if (!items.record->complete()) {
                const int column = 2 * (count + 4) + 2;
                return refuse(j, tr("Firmware file line %1 ends before its checksum in columns "
                                    "%2-%3.")
                                     .arg(j)
                                     .arg(column)
                                     .arg(column + 1));
            }
        }
    }
    result.ok = true;
    return result;
}

FirmwarePreflight checkFirmwareFile(const QString& path, const ToolSettings& settings) {
    // A cipher of its own: loading sets the key length, and no caller's cipher should change
    // under it.
    AesCipher aes;
    return preflightFirmware(loadFirmwareLines(aes, path, settings));
}

} // namespace servoprog
