#pragma once

#include "backupstore.h"
#include "servoparams.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace servoprog {

/// The automatic backups, newest first: when, which servo, what was about to happen, and the
/// settings each holds. The user loads one into the editor (then WRITE as usual) or compares
/// it with the editor.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    /// kind: how the blocks are read (KindMain or KindSecond, the page the editor shows).
    /// editorBlock gives the editor's settings laid over a block.
    BackupsDialog(BackupStore store, int kind,
                  std::function<ServoParams(const ServoParams&)> editorBlock,
                  QWidget* parent = nullptr);

    /// Reads the folder again.
    void reload();
    /// The backup the user chose to load; empty until then.
    QString chosenPath() const { return m_chosen; }

    QTreeWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    QPushButton* loadButton = nullptr;
    QPushButton* compareButton = nullptr;
    QLabel* folderLabel = nullptr;

    /// The lines the comparison shows for a backup's block (tests call it directly).
    QStringList comparison(const ServoParams& backup) const;

private:
    const BackupEntry* selected() const;
    bool selectedBlock(ServoParams& block, QString* error) const;
    void showSelected();
    void compareSelected();
    void loadSelected();

    BackupStore m_store;
    int m_kind;
    std::function<ServoParams(const ServoParams&)> m_editorBlock;
    std::vector<BackupEntry> m_entries;
    QString m_chosen;
};

} // namespace servoprog
