#pragma once

#include "coresettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace servoprog {

/// Everything a user or a maker may need to change, from the application's INI file
/// (on Linux $XDG_CONFIG_HOME/servoprog/servoprog.ini): the core's settings and the desktop's
/// own. Each has a default here.
struct ToolSettings : CoreSettings {
    QString site = QStringLiteral("https://servoprog.org/");
    QString support = QStringLiteral("https://servoprog.org/support");
    /// What the windows remember between starts, by key: "folders/NAME" the folder a file
    /// dialog showed last, "production/profile", "production/firmware" and "production/record"
    /// the production window's last choices. Every value is an absolute path.
    QMap<QString, QString> remembered;
    /// The file these settings were read from; empty when nothing was (they are the defaults,
    /// and remember() keeps values for this run only).
    QString path;

    /// The standard place of the settings file.
    static QString defaultPath();
    /// Reads path; a missing file gives the defaults. A bad value keeps its default and adds
    /// one line to problems naming the key and the default used.
    static ToolSettings load(const QString& path, QStringList* problems);

    /// Sets key ("group/name") to value in the settings file at path and changes nothing else
    /// in it: the user's keys, comments, order and line ends stay as they are. The value is
    /// written so that load() reads it back as given. A missing file (and its folder) is made;
    /// the file is replaced only once the new one is complete. False with a message naming the
    /// file when it can't be read or written.
    static bool store(const QString& path, const QString& key, const QString& value,
                      QString* error);
    /// Keeps value under key of remembered and, when these settings came from a file, writes it
    /// there too. False with a message when the file can't be written; the value is kept for
    /// this run all the same.
    bool remember(const QString& key, const QString& value, QString* error);
};

} // namespace servoprog
