/*
 * Holds the file rules the tool applies to what it reads and writes. Reads stop one byte past a
 * limit, saves are checked so that only a missing path or a regular file (directly or through a
 * link) is accepted, folders are made with their missing parents, and command-line names must
 * survive decoding and re-encoding unchanged. Every message is translated under the "files"
 * context.
 */
#include "safefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("files", text);
}

// stat follows links, so a link to a folder counts as a folder; any stat failure gives false.
bool isFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// 0 or the errno that stopped it.
int makeFolderPath(const QByteArray& path) {
    // Tries the whole path first and climbs only on ENOENT, a missing parent; for "/a/b/c" with
    // "/a" missing, it makes "/a", then "/a/b", then "/a/b/c" on the way back down.
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    // errno is copied at once, because the recursion and the second mkdir overwrite it.
    int error = errno;
    if (error == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        // slash > 0 ends the climb: "/a" has its slash at 0, and a relative "a" has none.
        if (slash > 0) {
            // A parent's error is passed up unchanged, so the reason names the folder that really
            // failed.
            if (const int above = makeFolderPath(path.left(slash)); above != 0)
                return above;
            if (::mkdir(path.constData(), 0777) == 0)
                return 0;
            error = errno;
        }
    }
    // Made meanwhile by someone else, or there already; anything else in the way is no folder.
    if (error == EEXIST)
        return isFolder(path) ? 0 : ENOTDIR;
    return error;
}

} // namespace

// Uses the largest unit that divides exactly: 1048576 gives "1 MiB", 262144 gives "256 KiB", and
// 1536 gives "1536 bytes" because 1536 % 1024 is 512.
QString sizeText(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0)
        return tr("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0)
        return tr("%1 KiB").arg(bytes / 1024);
    return tr("%1 bytes").arg(bytes);
}

FileRead readBoundedFile(const QString& path, qint64 limit, QByteArray* data, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return FileRead::Unreadable;
    }
    // The size a device or a pipe reports is 0, so only what is actually read can be judged.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return FileRead::Unreadable;
    }
    if (bytes.size() > limit) {
        *reason = tr("larger than %1").arg(sizeText(limit));
        return FileRead::TooLarge;
    }
    *data = std::move(bytes);
    return FileRead::Ok;
}

bool checkSaveDestination(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    // lstat sees a link itself rather than its target; a failing lstat is taken as nothing there.
    if (::lstat(native.constData(), &link) != 0)
        return true; // nothing there: the save creates a regular file
    struct stat target {};
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink && ::stat(native.constData(), &target) != 0) {
        *error = tr("\"%1\" is a link to \"%2\", which doesn't exist; nothing was written")
                     .arg(path, QFileInfo(path).symLinkTarget());
        return false;
    }
    // For a link, the target's type decides; otherwise the entry's own type does.
    const mode_t mode = isLink ? target.st_mode : link.st_mode;
    if (S_ISREG(mode))
        return true;
    const QString kind = S_ISDIR(mode)    ? tr("a folder")
                         : S_ISCHR(mode)  ? tr("a character device")
                         : S_ISBLK(mode)  ? tr("a block device")
                         : S_ISFIFO(mode) ? tr("a pipe (FIFO)")
                         : S_ISSOCK(mode) ? tr("a socket")
                                          : tr("not a regular file");
    *error = tr("\"%1\" is %2, not a regular file; nothing was written").arg(path, kind);
    return false;
}

bool makeFolder(const QString& path, QString* reason) {
    QByteArray native = QFile::encodeName(path);
    // Trailing slashes go, but a lone "/" stays, so "a/b/" is made as "a/b".
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    const int error = makeFolderPath(native);
    if (error != 0)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return error == 0;
}

bool fileNameFromArgument(const QByteArray& argument, QString* name, QString* error) {
    // Equal bytes after the round trip mean the QString names the very file that was given.
    const QString decoded = QFile::decodeName(argument);
    if (QFile::encodeName(decoded) != argument) {
        *error = tr("the file name \"%1\" is not valid in this system's encoding; rename the "
                    "file and try again")
                     .arg(decoded);
        return false;
    }
    *name = decoded;
    return true;
}

} // namespace servoprog
