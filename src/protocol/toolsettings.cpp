/*
 * Reads the tool's INI settings into ToolSettings with QSettings and writes single keys back by
 * editing the file's text. load() refuses anything that isn't a regular file of at most 1 MiB.
 * Each read helper leaves the built-in default when its key is absent, and keeps that default with
 * a problem line when the value doesn't parse or is out of range. store() does not write through
 * QSettings: it reads the file with a size bound, withValue() replaces or adds one line in the raw
 * text, quotedValue() makes the value read back exactly, and QSaveFile replaces the whole file at
 * once, so comments and order elsewhere stay as they were.
 */
#include "toolsettings.h"

#include "safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cctype>

namespace servoprog {

namespace {

/// "firmware/keyByte" as the user reads it in the INI file: "[firmware] keyByte".
QString keyName(const char* key) {
    // Every slash becomes "] ": "firmware/keyByte" gives "firmware] keyByte", and the messages
    // supply the opening bracket to make "[firmware] keyByte".
    return QString::fromLatin1(key).replace(QLatin1Char('/'), QLatin1String("] "));
}

// Accepts decimal or hex with a 0x or 0X prefix: "0x1F" gives 31 and "31" gives 31, while "256" or
// "0x100" fails the range check and leaves value as it was.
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
    // The text must have exactly digits characters, every one a hex digit. Empty or signed text
    // fails here, which is why the parse below needs no ok flag, and at most 8 digits always fit
    // in 32 bits.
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

// Both bounds are inclusive. Unlike the codes, a timeout isn't secret, so the message shows the
// default that stays.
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
    // Strict parsing and an http or https scheme are both required. The trimmed text is kept as
    // the user wrote it, not QUrl's normalised form.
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

// Matching is case-insensitive after toLower(), with four spellings for each state; anything else
// keeps value.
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

// key is the full "group/name". An empty or absolute path is stored, and an empty one is inserted
// too. A relative one is left out of remembered entirely, so its key stays absent rather than
// holding a bad path.
void readRemembered(QSettings& s, const QString& key, QMap<QString, QString>& remembered,
                    QStringList* problems) {
    const QString text = s.value(key).toString();
    // Empty: nothing chosen (a production run without firmware).
    if (text.isEmpty() || QDir::isAbsolutePath(text)) {
        remembered.insert(key, text);
        return;
    }
    if (problems)
        problems->append(
            QStringLiteral("Settings: [%1 must be an absolute path; it is not remembered")
                .arg(QString(key).replace(QLatin1Char('/'), QLatin1String("] "))));
}

/// value as a quoted INI value that QSettings reads back exactly (raw UTF-8 inside quotes;
/// commas and semicolons lose their meaning there).
QByteArray quotedValue(const QString& value) {
    // QSettings reads a leading "@" as a type tag ("@Invalid()") unless it is doubled.
    const QByteArray text =
        value.startsWith(QLatin1Char('@')) ? "@" + value.toUtf8() : value.toUtf8();
    QByteArray out = "\"";
    // Stays true across a run of escaped hex digits, because the branches that escape a byte
    // continue before the reset below.
    bool afterHexEscape = false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A hex escape takes every hex digit that follows, so one after it is escaped too.
        const bool hexDigit = std::isxdigit(byte) != 0;
        // Control bytes other than newline, carriage return and tab are written as \x escapes, so
        // byte 0x01 becomes \x1; those three get their short escapes in the switch. Bytes of 0x80
        // and above pass unchanged, as raw UTF-8.
        if (byte < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            out += "\\x" + QByteArray::number(byte, 16);
            afterHexEscape = true;
            continue;
        }
        // A hex digit right after a \x escape would be read as part of it: byte 0x01 followed by
        // "ab" is written as \x1\x61\x62, not \x1ab.
        if (afterHexEscape && hexDigit) {
            out += "\\x" + QByteArray::number(byte, 16);
            continue;
        }
        afterHexEscape = false;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

/// Whether a line goes on in the next one: QSettings joins a line ending in an unescaped
/// backslash with the next.
bool continues(const QByteArray& line) {
    // The carriage return of a CRLF file is dropped first, so such files are counted the same way.
    QByteArray text = line;
    if (text.endsWith('\r'))
        text.chop(1);
    qsizetype backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\')
        ++backslashes;
    // Pairs of backslashes are escaped backslashes: "a\\" (two) ends no line, while "a\\\" (three)
    // ends in one that joins the next line.
    return backslashes % 2 == 1;
}

/// text with key of group set to value: every line of that key in every part of that group
/// replaced (QSettings takes the last of several), or a line added at the end of the group's
/// last part, or the group added at the end. Nothing else changes.
QByteArray withValue(const QByteArray& text, const QByteArray& group, const QByteArray& key,
                     const QByteArray& value) {
    QList<QByteArray> lines = text.split('\n');
    // A file ending in a line end splits into a last empty piece; it is the end, not a line.
    const bool endsWithNewline = text.isEmpty() || text.endsWith('\n');
    // For empty text this removes the single empty piece, leaving no lines, so the group is added
    // as new.
    if (endsWithNewline)
        lines.removeLast();
    // The line end style is taken from the first line alone; every added line gets a "\r" before
    // the "\n" of the join.
    const bool crlf = !lines.isEmpty() && lines.constFirst().endsWith('\r');
    const QByteArray newLine = key + '=' + value + (crlf ? "\r" : "");

    // The group of the line being looked at, empty before the first header; a group from store()
    // is never empty, so lines before any header are never matched.
    QByteArray current;
    bool replaced = false;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        // A logical line runs from i to last over its continuation lines; setting i to last at the
        // end of the loop keeps those lines from being read as keys or headers.
        qsizetype last = i;
        while (continues(lines[last]) && last + 1 < lines.size())
            ++last;
        if (trimmed.startsWith('[')) {
            const qsizetype close = trimmed.indexOf(']');
            // "[ boot ]" gives "boot"; a header with no "]" takes the rest of the line.
            current = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // Pointing just past the header puts a new key there when this part of the group has
            // no keys of its own.
            if (current == group)
                insertAt = i + 1;
        } else if (current == group && !trimmed.isEmpty() && !trimmed.startsWith(';') &&
                   !trimmed.startsWith('#')) {
            const qsizetype equals = trimmed.indexOf('=');
            // equals > 0 skips a line that starts with "="; the key is compared on raw bytes after
            // trimming.
            if (equals > 0 && trimmed.left(equals).trimmed() == key) {
                lines[i] = newLine;
                // The old value's continuation lines go with it. The loop goes on afterwards,
                // because QSettings takes the last of several lines with one key, so each of them
                // must be replaced.
                lines.remove(i + 1, last - i);
                last = i;
                replaced = true;
            }
            // Updated only on key lines, and reset by each new header of the group, so an added
            // key lands after the last key of the group's last part, before any comments or blank
            // lines that follow it.
            insertAt = last + 1;
        }
        i = last;
    }
    if (!replaced) {
        if (insertAt >= 0) {
            lines.insert(insertAt, newLine);
        } else {
            // A blank line separates the new group from what comes before it, unless the file is
            // empty or already ends in a blank line.
            if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
                lines.append(crlf ? "\r" : "");
            lines.append('[' + group + ']' + (crlf ? "\r" : ""));
            lines.append(newLine);
        }
    }
    QByteArray out = lines.join('\n');
    // Adding lines always leaves a final newline; a replacement keeps the file's own ending, with
    // or without one.
    if (endsWithNewline || !replaced)
        out += '\n';
    return out;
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
    // A missing file is not refused: QSettings finds nothing, every default stays, and path is
    // still set, so the first remember() creates the file.
    if (info.exists() && (!info.isFile() || info.size() > MaxSize)) {
        if (problems)
            problems->append(QStringLiteral("Settings: %1 is %2; using the defaults")
                                 .arg(path, info.isFile() ? QStringLiteral("larger than 1 MiB")
                                                          : QStringLiteral("not a regular file")));
        // Returned before path is set, so a later remember() only changes memory and never
        // overwrites the refused file.
        return settings;
    }
    QSettings s(path, QSettings::IniFormat);
    // Reading goes on after a format error, with whatever keys QSettings did find.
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
    readMilliseconds(s, "production/restartTimeoutMs", MinProductionRestartTimeout,
                     MaxProductionRestartTimeout, settings.productionRestartTimeout, problems);
    readUrl(s, "links/site", settings.site, problems);
    readUrl(s, "links/support", settings.support, problems);
    readCount(s, "backups/keep", 1, 1000000, settings.backupKeep, problems);
    readSwitch(s, "write/verify", settings.verifyWrites, problems);
    readCount(s, "trace/maxMiB", 1, MaxTraceMaxMiB, settings.traceMaxMiB, problems);
    // Every key under [folders] is read as a remembered folder, whatever its name. The three
    // production keys are read only when present, because readRemembered() would insert an empty
    // value for an absent key.
    s.beginGroup(QStringLiteral("folders"));
    QStringList folders = s.childKeys();
    s.endGroup();
    for (QString& name : folders)
        name.prepend(QLatin1String("folders/"));
    for (const char* key : {"production/profile", "production/firmware", "production/record"})
        if (s.contains(QLatin1String(key)))
            folders.append(QLatin1String(key));
    for (const QString& key : folders)
        readRemembered(s, key, settings.remembered, problems);
    settings.path = path;
    return settings;
}

bool ToolSettings::store(const QString& path, const QString& key, const QString& value,
                         QString* error) {
    // key must have a group before its first slash: "folders/x" is written as x in [folders].
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    Q_ASSERT(slash > 0);
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Can't save the settings in %1: %2")
                         .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    QByteArray text;
    if (QFileInfo::exists(path)) {
        QString reason;
        // An existing file must pass checkSaveDestination() before it is read or replaced.
        if (!checkSaveDestination(path, &reason))
            return fail(reason);
        // As load() refuses to read more, this refuses to rewrite more.
        constexpr qint64 MaxSize = 1024 * 1024;
        switch (readBoundedFile(path, MaxSize, &text, &reason)) {
        case FileRead::Ok:
            break;
        case FileRead::Unreadable:
        case FileRead::TooLarge:
            return fail(reason);
        }
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return fail(QStringLiteral("its folder can't be made"));
    }
    // QSaveFile writes to a temporary file and replaces path only on commit(), so a failure leaves
    // the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(
        withValue(text, key.left(slash).toUtf8(), key.mid(slash + 1).toUtf8(), quotedValue(value)));
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool ToolSettings::remember(const QString& key, const QString& value, QString* error) {
    // The map is updated even when storing fails; with no path (never loaded, or the load was
    // refused) nothing is written and the result is true.
    remembered.insert(key, value);
    return path.isEmpty() || store(path, key, value, error);
}

} // namespace servoprog
