#include "toolsettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace servoprog {

namespace {

/// "firmware/keyByte" as the user reads it in the INI file: "[firmware] keyByte".
QString keyName(const char* key) {
    return QString::fromLatin1(key).replace(QLatin1Char('/'), QLatin1String("] "));
}

void readByte(QSettings& s, const char* key, std::uint8_t& value, QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    const QString text = s.value(QLatin1String(key)).toString().trimmed();
    bool ok = false;
    uint parsed = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        parsed = text.mid(2).toUInt(&ok, 16);
    else
        parsed = text.toUInt(&ok, 10);
    if (ok && parsed <= 255) {
        value = static_cast<std::uint8_t>(parsed);
        return;
    }
    // The value is a secret: name the key, never the default.
    if (problems)
        problems->append(QStringLiteral("Settings: [%1 is not a byte (0-255 or 0x00-0xFF); "
                                        "using the built-in default")
                             .arg(keyName(key)));
}

void readCode(QSettings& s, const char* key, int digits, std::uint32_t& value,
              QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    const QString text = s.value(QLatin1String(key)).toString().trimmed();
    bool ok = text.size() == digits;
    for (QChar c : text)
        ok = ok && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                    (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
    if (ok) {
        value = text.toUInt(nullptr, 16);
        return;
    }
    if (problems)
        // A code the boot loader demands is no one's business on a console or in a log.
        problems->append(
            QStringLiteral("Settings: [%1 must be %2 hex digits; using the built-in default")
                .arg(keyName(key))
                .arg(digits));
}

void readMilliseconds(QSettings& s, const char* key, std::chrono::milliseconds min,
                      std::chrono::milliseconds max, std::chrono::milliseconds& value,
                      QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    bool ok = false;
    const qlonglong parsed = s.value(QLatin1String(key)).toString().trimmed().toLongLong(&ok, 10);
    if (ok && parsed >= min.count() && parsed <= max.count()) {
        value = std::chrono::milliseconds(parsed);
        return;
    }
    if (problems)
        problems->append(QStringLiteral("Settings: [%1 must be a number of milliseconds from %2 "
                                        "to %3; using the built-in default of %4 ms")
                             .arg(keyName(key))
                             .arg(min.count())
                             .arg(max.count())
                             .arg(value.count()));
}

void readUrl(QSettings& s, const char* key, QString& value, QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    const QString text = s.value(QLatin1String(key)).toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        value = text;
        return;
    }
    if (problems)
        problems->append(
            QStringLiteral("Settings: [%1 is not an http(s) address; using the default %2")
                .arg(keyName(key))
                .arg(value));
}

void readCount(QSettings& s, const char* key, int lowest, int highest, int& value,
               QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    bool ok = false;
    const int parsed = s.value(QLatin1String(key)).toString().trimmed().toInt(&ok, 10);
    if (ok && parsed >= lowest && parsed <= highest) {
        value = parsed;
        return;
    }
    if (problems)
        problems->append(QStringLiteral("Settings: [%1 must be a number from %2 to %3; using "
                                        "the default %4")
                             .arg(keyName(key))
                             .arg(lowest)
                             .arg(highest)
                             .arg(value));
}

void readSwitch(QSettings& s, const char* key, bool& value, QStringList* problems) {
    if (!s.contains(QLatin1String(key)))
        return;
    const QString text = s.value(QLatin1String(key)).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") ||
        text == QLatin1String("yes") || text == QLatin1String("on")) {
        value = true;
        return;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0") ||
        text == QLatin1String("no") || text == QLatin1String("off")) {
        value = false;
        return;
    }
    if (problems)
        problems->append(
            QStringLiteral("Settings: [%1 must be true or false; using the default %2")
                .arg(keyName(key), value ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace

QString ToolSettings::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/servoprog/servoprog.ini");
}

ToolSettings ToolSettings::load(const QString& path, QStringList* problems) {
    ToolSettings settings;
    // QSettings reads whatever it is given, whole: a pipe or a device would hang it or fill
    // the memory, and no settings file comes near the limit.
    const QFileInfo info(path);
    constexpr qint64 MaxSize = 1024 * 1024;
    if (info.exists() && (!info.isFile() || info.size() > MaxSize)) {
        if (problems)
            problems->append(QStringLiteral("Settings: %1 is %2; using the defaults")
                                 .arg(path, info.isFile() ? QStringLiteral("larger than 1 MiB")
                                                          : QStringLiteral("not a regular file")));
        return settings;
    }
    QSettings s(path, QSettings::IniFormat);
    if (s.status() == QSettings::FormatError && problems)
        problems->append(
            QStringLiteral("Settings: %1 can't be read as an INI file; using the defaults")
                .arg(path));
    readByte(s, "firmware/keyByte", settings.keyByte, problems);
    readByte(s, "firmware/checkByte", settings.checkByte, problems);
    readCode(s, "boot/entryCode", 8, settings.entryCode, problems);
    readCode(s, "boot/exitCode", 6, settings.exitCode, problems);
    readMilliseconds(s, "boot/replyTimeoutMs", MinBootReplyTimeout, MaxBootReplyTimeout,
                     settings.bootReplyTimeout, problems);
    readUrl(s, "links/site", settings.site, problems);
    readUrl(s, "links/support", settings.support, problems);
    readCount(s, "backups/keep", 1, 1000000, settings.backupKeep, problems);
    readSwitch(s, "write/verify", settings.verifyWrites, problems);
    return settings;
}

void ToolSettings::entryBytes(std::uint8_t out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(entryCode >> (8 * (3 - i)));
}

void ToolSettings::exitBytes(std::uint8_t out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>(exitCode >> (8 * (2 - i)));
}

} // namespace servoprog
