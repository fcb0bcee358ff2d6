// The window's Backups… list: what its folder line says, above all when the folder can't be
// read, where an empty list would pass for "no backups yet".
#include "backupsdialog.h"
#include "presence.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace servoprog;

namespace {

// Hands back the block it is given, unchanged; the dialog under test takes it as its third
// argument.
ServoParams sameBlock(const ServoParams& block) {
    return block;
}

TEST(BackupsDialog, TheFolderLineTellsNoneFromUnreadable) {
    // A plain file named "file" is made here so that "file/backups" below has a file where a
    // folder should be. Reading it then fails with ENOTDIR instead of passing for an empty folder.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString stored = dir.filePath(QStringLiteral("stored"));
    QString error;
    // Stores one backup in "stored" first, so the third row has exactly one entry to list. If
    // storing fails, the error text is printed.
    ASSERT_TRUE(BackupStore(stored).store(ServoParams{}, QStringLiteral("GOLD"),
                                          BackupAction::Write, nullptr, &error))
        << error.toStdString();

    struct Row {
        const char* name;
        QString folder;
        QString says;
        int rows;
    };
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString unreadable = dir.filePath(QStringLiteral("file/backups"));
    // Each row holds the folder given to the store, the folder line expected, and how many entries
    // the list must hold.
    const Row rows[] = {
        {"not made yet", missing,
         QStringLiteral("No backups yet in %1. One is made before every WRITE, DEFAULT and "
                        "firmware update.")
             .arg(missing),
         0},
        {"unreadable", unreadable,
         QStringLiteral("Can't read the backups folder %1: %2. Backups kept there can't be "
                        "shown until it can be read.")
             .arg(unreadable, QString::fromLocal8Bit(std::strerror(ENOTDIR))),
         0},
        {"one backup", stored, QStringLiteral("1 backup in %1").arg(stored), 1},
    };
    for (const Row& row : rows) {
        BackupsDialog dialog(BackupStore(row.folder), KindMain, sameBlock);
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("backupFolder"));
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("backupList"));
        ASSERT_TRUE(label && list) << row.name;
        EXPECT_EQ(label->text(), row.says) << row.name;
        EXPECT_EQ(list->topLevelItemCount(), row.rows) << row.name;
        // Load is enabled only when the list holds at least one entry, so neither the missing
        // folder nor the unreadable one leaves it clickable.
        EXPECT_EQ(dialog.loadButton->isEnabled(), row.rows > 0) << row.name;
    }
}

} // namespace
