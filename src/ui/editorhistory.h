#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QUndoStack;

namespace servoprog {

class EditorPages;

/// Undo and redo of the editor's settings. Every user change is one step: a click, a key on a
/// track bar, a whole drag of one, an edit of a spin box once it is finished; a block loaded
/// into the editor (READ, OPEN, DEFAULT, a backup) is one step as a whole. A step holds the
/// values of every control before and after, so undoing it restores the editor exactly. The
/// first block loaded is the bottom: the design values the controls start with never come back.
class EditorHistory : public QObject {
    Q_OBJECT
public:
    explicit EditorHistory(EditorPages* editor, QObject* parent = nullptr);
    ~EditorHistory() override;

    QUndoStack* stack() const { return m_stack; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }

    /// Everything that changes from here to endStep() is one step named text.
    void beginStep(const QString& text);
    void endStep();
    /// What the editor shows now is the bottom of the history: nothing before it can be
    /// undone to (the first settings loaded, which the design values before them must never
    /// come back over).
    void makeBottom();
    /// Disabled, undo and redo are unavailable: the editor can't be changed meanwhile.
    void setEnabled(bool enabled);

private:
    class Step;
    /// Every control's value, both pages in page order (EditorPages::valueOf).
    using Values = std::vector<double>;
    Values capture() const;
    void apply(const Values& values);
    /// Takes what changed since the last step as a new one, unless a change is still going on.
    void takeChange();
    void updateActions();

    EditorPages* m_editor;
    QUndoStack* m_stack;
    QAction* m_undo;
    QAction* m_redo;
    Values m_stable;
    QString m_stepText;
    int m_stepDepth = 0;
    bool m_applying = false;
    bool m_enabled = true;
};

} // namespace servoprog
