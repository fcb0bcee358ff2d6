/*
 * Shows the backups a BackupStore lists, in the order its list call returns them, and lets the
 * user look at one, compare it or choose it. reload fills the tree and m_entries in the same
 * order, so a row index is also an index into m_entries; selected, selectedBlock and the handlers
 * all rely on that. Showing and comparing read the backup's file again through loadParameterFile
 * each time. Loading only records the path in m_chosen and accepts, so the caller reads the file
 * itself.
 */
#include "backupsdialog.h"

#include "parameterfile.h"
#include "paramtext.h"
#include "qtbridge.h"
#include "servokinds.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace servoprog {

namespace {

// Turns a block into text lines in the form the chosen kind uses; split later takes these lines
// apart at their ": ".
QStringList describe(const ServoParams& block, int kind) {
    return toQStringList(describeParams(block, kindNumber(kind)));
}

/// "Servo Angle: 180" as ("Servo Angle", "180"); a line without a colon is its own key.
std::pair<QString, QString> split(const QString& line) {
    // Only the first ": " splits the line, so "Mode: A: B" gives ("Mode", "A: B").
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return {line, QString()};
    return {line.left(colon), line.mid(colon + 2)};
}

} // namespace

BackupsDialog::BackupsDialog(BackupStore store, int kind,
                             std::function<ServoParams(const ServoParams&)> editorBlock,
                             QWidget* parent)
    : QDialog(parent), m_store(std::move(store)), m_kind(kind),
      m_editorBlock(std::move(editorBlock)) {
    setObjectName(QStringLiteral("dlgBackups"));
    setWindowTitle(tr("Backups"));
    resize(620, 460);

    auto* layout = new QVBoxLayout(this);
    folderLabel = new QLabel(this);
    folderLabel->setObjectName(QStringLiteral("backupFolder"));
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderLabel->setWordWrap(true);
    layout->addWidget(folderLabel);

    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("backupList"));
    list->setColumnCount(3);
    list->setHeaderLabels({tr("Time"), tr("Servo"), tr("Before")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setToolTip(tr("The servo's block as it was before each WRITE, DEFAULT and firmware "
                        "update, newest first"));
    // The list and the details share the height three to two.
    layout->addWidget(list, 3);

    details = new QPlainTextEdit(this);
    details->setObjectName(QStringLiteral("backupDetails"));
    details->setReadOnly(true);
    details->setToolTip(tr("The settings the chosen backup holds, or how they differ from the "
                           "editor"));
    layout->addWidget(details, 2);

    auto* buttons = new QDialogButtonBox(this);
    loadButton = buttons->addButton(tr("&Load into editor"), QDialogButtonBox::AcceptRole);
    loadButton->setToolTip(tr("Show the backup's settings in the editor; WRITE then puts them "
                              "into the servo. Undo (Ctrl+Z) brings the editor back."));
    compareButton = buttons->addButton(tr("&Compare with editor"), QDialogButtonBox::ActionRole);
    compareButton->setToolTip(tr("List the settings in which the backup and the editor differ"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setToolTip(tr("Close the list (Esc)"));
    layout->addWidget(buttons);
    loadButton->setDefault(true);

    // Moving the current row shows that row's settings. Activating a row loads it, just as the
    // load button does.
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(list, &QTreeWidget::itemActivated, this, [this] { loadSelected(); });
    connect(loadButton, &QPushButton::clicked, this, &BackupsDialog::loadSelected);
    connect(compareButton, &QPushButton::clicked, this, &BackupsDialog::compareSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    reload();
}

void BackupsDialog::reload() {
    QString unreadable;
    m_entries = m_store.list(&unreadable);
    list->clear();
    // Items are added in the order of m_entries, which lets selected map a row back to its entry.
    for (const BackupEntry& entry : m_entries) {
        auto* item =
            new QTreeWidgetItem(list, {entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       entry.servoName, entry.action.toUpper()});
        item->setToolTip(0, entry.path);
    }
    // An empty list from a folder that can't be read must not pass for "no backups yet".
    const QString folder = m_store.directory();
    if (!unreadable.isEmpty())
        folderLabel->setText(tr("Can't read the backups folder %1: %2. Backups kept there can't "
                                "be shown until it can be read.")
                                 .arg(folder, unreadable));
    else if (m_entries.empty())
        folderLabel->setText(tr("No backups yet in %1. One is made before every WRITE, DEFAULT "
                                "and firmware update.")
                                 .arg(folder));
    else if (m_entries.size() == 1)
        folderLabel->setText(tr("1 backup in %1").arg(folder));
    else
        folderLabel->setText(tr("%1 backups in %2").arg(m_entries.size()).arg(folder));
    // Making the first row current shows its settings through currentItemChanged. The explicit
    // showSelected below also covers an empty list, where no row becomes current and the details
    // must be cleared.
    if (!m_entries.empty())
        list->setCurrentItem(list->topLevelItem(0));
    loadButton->setEnabled(!m_entries.empty());
    compareButton->setEnabled(!m_entries.empty());
    showSelected();
}

const BackupEntry* BackupsDialog::selected() const {
    // With no current item the row is -1, so nothing is chosen. The returned pointer stays valid
    // only until the next reload replaces m_entries.
    const int row = list->indexOfTopLevelItem(list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return nullptr;
    return &m_entries[static_cast<std::size_t>(row)];
}

bool BackupsDialog::selectedBlock(ServoParams& block, QString* error) const {
    const BackupEntry* entry = selected();
    // error must not be null, since every failure writes to it.
    if (!entry) {
        *error = tr("No backup is chosen.");
        return false;
    }
    // Starts from a default block, so none of the caller's earlier contents goes into the load.
    block = ServoParams{};
    std::string reason;
    if (loadParameterFile(entry->path.toStdString(), block, &reason))
        return true;
    *error = QString::fromStdString(reason);
    return false;
}

void BackupsDialog::showSelected() {
    ServoParams block{};
    QString error;
    // With no selection the details are cleared. If the file can't be read, the reason is shown in
    // their place.
    if (!selected()) {
        details->clear();
        return;
    }
    if (!selectedBlock(block, &error)) {
        details->setPlainText(error);
        return;
    }
    details->setPlainText(describe(block, m_kind).join(QLatin1Char('\n')));
}

QStringList BackupsDialog::comparison(const ServoParams& backup) const {
    // mine is the editor's settings laid over the backup, and theirs is the backup alone. Both are
    // described the same way, so their keys line up.
    const QStringList mine = describe(m_editorBlock(backup), m_kind);
    const QStringList theirs = describe(backup, m_kind);
    QStringList lines;
    // The first pass checks each backup key against the editor's value for the same key; if
    // several editor lines match, the last one wins. For example, a backup "Servo Angle: 180"
    // against an editor "Servo Angle: 270" yields "Servo Angle: backup 180, editor 270".
    for (const QString& line : theirs) {
        const auto [key, value] = split(line);
        QString editorValue = tr("(not set)");
        for (const QString& other : mine)
            if (split(other).first == key)
                editorValue = split(other).second;
        if (editorValue != value)
            lines << tr("%1: backup %2, editor %3").arg(key, value, editorValue);
    }
    // The second pass finds keys that only the editor's description has and reports the backup as
    // not set for them. Without this pass, such settings would never show up as differences.
    for (const QString& other : mine) {
        const QString key = split(other).first;
        bool known = false;
        for (const QString& line : theirs)
            known = known || split(line).first == key;
        if (!known)
            lines << tr("%1: backup (not set), editor %2").arg(key, split(other).second);
    }
    return lines;
}

void BackupsDialog::compareSelected() {
    ServoParams block{};
    QString error;
    if (!selectedBlock(block, &error)) {
        details->setPlainText(error);
        return;
    }
    const QStringList lines = comparison(block);
    // An empty comparison means every key and value matched in both directions.
    details->setPlainText(lines.isEmpty()
                              ? tr("The editor holds the same settings as this backup.")
                              : tr("Differs from the editor:\n") + lines.join(QLatin1Char('\n')));
}

void BackupsDialog::loadSelected() {
    const BackupEntry* entry = selected();
    if (!entry)
        return;
    // Only the path is kept; the caller reads it through chosenPath once the dialog is accepted.
    m_chosen = entry->path;
    accept();
}

} // namespace servoprog
