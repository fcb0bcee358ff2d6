#include "backupstore.h"

#include "parameterfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace servoprog {

namespace {

constexpr char TimeFormat[] = "yyyyMMdd-HHmmss";

const QRegularExpression& backupPattern() {
    // TIME-NAME-ACTION.svo, or TIME-NAME-ACTION-N.svo for a second backup within one second.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{8}-\d{6})-([A-Za-z0-9_-]+)-(write|default|update)(?:-(\d+))?\.svo$)"));
    return pattern;
}

} // namespace

BackupStore::BackupStore(QString directory, int keep)
    : m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory)),
      m_keep(std::max(1, keep)) {}

QString BackupStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/servoprog/backups");
}

QString BackupStore::simulatedDirectory() {
    return defaultDirectory() + QStringLiteral("/simulated");
}

QString BackupStore::actionName(BackupAction action) {
    switch (action) {
    case BackupAction::Write:
        return QStringLiteral("write");
    case BackupAction::Default:
        return QStringLiteral("default");
    case BackupAction::Update:
        return QStringLiteral("update");
    }
    return QString();
}

QString BackupStore::failureText(const QString& reason, BackupAction action, bool goingOn) {
    QString operation;
    switch (action) {
    case BackupAction::Write:
        operation = QStringLiteral("WRITE");
        break;
    case BackupAction::Default:
        operation = QStringLiteral("DEFAULT");
        break;
    case BackupAction::Update:
        operation = QStringLiteral("the firmware update");
        break;
    }
    return goingOn ? QStringLiteral("Backup failed: %1. %2 goes on without a backup of the "
                                    "servo's settings.")
                         .arg(reason, operation)
                   : QStringLiteral("Backup failed: %1. Nothing was sent: %2 needs a backup "
                                    "first (--no-backup goes on without one).")
                         .arg(reason, operation);
}

QString BackupStore::fileNamePart(const QString& servoName) {
    QString part;
    for (const QChar c : servoName) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
            u == u'_' || u == u'-')
            part += c;
    }
    return part.isEmpty() ? QStringLiteral("servo") : part;
}

std::optional<BackupEntry> BackupStore::parseFileName(const QString& fileName) {
    const QRegularExpressionMatch match = backupPattern().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    BackupEntry entry;
    entry.time = QDateTime::fromString(match.captured(1), QLatin1String(TimeFormat));
    if (!entry.time.isValid())
        return std::nullopt;
    entry.servoName = match.captured(2);
    entry.action = match.captured(3);
    return entry;
}

bool BackupStore::store(const ServoParams& block, const QString& servoName, BackupAction action,
                        QString* path, QString* error, const QDateTime& when) const {
    if (!QDir().mkpath(m_directory)) {
        *error = QStringLiteral("can't create the folder \"%1\"").arg(m_directory);
        return false;
    }
    const QString stem = when.toString(QLatin1String(TimeFormat)) + QLatin1Char('-') +
                         fileNamePart(servoName) + QLatin1Char('-') + actionName(action);
    const QDir dir(m_directory);
    QString target = dir.filePath(stem + QStringLiteral(".svo"));
    // A production bench keeps several servos of one name within a second.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(stem + QStringLiteral("-%1.svo").arg(n));
    ParameterFileWriter file(target);
    if (!file.open(error) || !file.write(block, error))
        return false;
    if (path)
        *path = target;
    if (m_count < 0)
        m_count = static_cast<int>(list().size());
    else
        ++m_count;
    if (m_count > m_keep)
        prune();
    return true;
}

std::vector<BackupEntry> BackupStore::list() const {
    std::vector<std::pair<QString, BackupEntry>> named;
    const QDir dir(m_directory);
    for (const QString& name : dir.entryList(QDir::Files)) {
        std::optional<BackupEntry> entry = parseFileName(name);
        if (!entry)
            continue;
        entry->path = dir.filePath(name);
        named.emplace_back(name, *entry);
    }
    // The name starts with the time; a later "-N" was stored later within the same second.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.second.time != b.second.time)
            return a.second.time > b.second.time;
        if (a.first.size() != b.first.size())
            return a.first.size() > b.first.size();
        return a.first > b.first;
    });
    std::vector<BackupEntry> entries;
    entries.reserve(named.size());
    for (auto& item : named)
        entries.push_back(std::move(item.second));
    return entries;
}

void BackupStore::prune() const {
    const std::vector<BackupEntry> entries = list();
    for (std::size_t i = static_cast<std::size_t>(m_keep); i < entries.size(); ++i)
        QFile::remove(entries[i].path);
    m_count = static_cast<int>(std::min(entries.size(), static_cast<std::size_t>(m_keep)));
}

} // namespace servoprog
