#pragma once

#include <QByteArray>
#include <QString>

namespace servoprog {

// The rules for every file the tool reads or writes on the user's behalf: reads are bounded
// whatever the file turns out to be, and a save never replaces anything but a regular file.

/// Reads the whole of path into data when it holds at most limit bytes. At most limit + 1
/// bytes are read from any file, so a device or a pipe that never ends can't exhaust memory.
/// Otherwise reason says why: the system's text when the file can't be opened or read ("No
/// such file or directory"), the limit when it is too large ("larger than 1 MiB").
enum class FileRead { Ok, Unreadable, TooLarge };
FileRead readBoundedFile(const QString& path, qint64 limit, QByteArray* data, QString* reason);

/// limit as people write it: "1 MiB", "256 KiB", "95 bytes".
QString sizeText(qint64 bytes);

/// Whether a save may put a regular file at path: nothing is there yet, or a regular file is
/// (directly or through a symbolic link). Anything else is refused with a message: a device,
/// a pipe, a socket or a folder would be replaced by the save, and a link that leads nowhere
/// would create a file the user never named.
bool checkSaveDestination(const QString& path, QString* error);

/// Creates the folder path and any folders above it that are missing. False with the system's
/// reason when it can't ("Permission denied", "Not a directory" for a file in the way).
bool makeFolder(const QString& path, QString* reason);

/// A file name from the command line as the program will use it: its bytes must survive the
/// conversion to a file name and back, or the tool would read or write a different file.
/// False with a message when they don't (a name that isn't valid in the locale's encoding).
bool fileNameFromArgument(const QByteArray& argument, QString* name, QString* error);

} // namespace servoprog
