#include "editorhistory.h"

#include "editorpages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QUndoCommand>
#include <QUndoStack>

namespace servoprog {

class EditorHistory::Step : public QUndoCommand {
public:
    Step(EditorHistory& history, Values before, Values after, const QString& text)
        : QUndoCommand(text), m_history(history), m_before(std::move(before)),
          m_after(std::move(after)) {}

    // The first redo() comes as the step is pushed, with the controls already there.
    void redo() override { m_history.apply(m_after); }
    void undo() override { m_history.apply(m_before); }

private:
    EditorHistory& m_history;
    Values m_before;
    Values m_after;
};

EditorHistory::EditorHistory(EditorPages* editor, QObject* parent)
    : QObject(parent), m_editor(editor), m_stack(new QUndoStack(this)) {
    // Actions of their own rather than the stack's, so that they also follow whether the
    // editor can be changed at all.
    m_undo = new QAction(this);
    m_redo = new QAction(this);
    connect(m_undo, &QAction::triggered, m_stack, &QUndoStack::undo);
    connect(m_redo, &QAction::triggered, m_stack, &QUndoStack::redo);
    connect(m_stack, &QUndoStack::indexChanged, this, &EditorHistory::updateActions);
    connect(m_stack, &QUndoStack::cleanChanged, this, &EditorHistory::updateActions);
    updateActions();
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    m_stable = capture();

    // Connected after the editor's own handlers: an interlock has already moved the other
    // control when the change is taken, so a click and its consequences are one step.
    for (const EditorControl* c : m_editor->allControls()) {
        QWidget* input = c->input;
        if (auto* bar = qobject_cast<QSlider*>(input)) {
            connect(bar, &QSlider::valueChanged, this, &EditorHistory::takeChange);
            connect(bar, &QSlider::sliderReleased, this, &EditorHistory::takeChange);
        } else if (auto* box = qobject_cast<QCheckBox*>(input)) {
            connect(box, &QCheckBox::toggled, this, &EditorHistory::takeChange);
        } else if (auto* list = qobject_cast<QComboBox*>(input)) {
            connect(list, &QComboBox::currentIndexChanged, this, &EditorHistory::takeChange);
        } else if (auto* edit = qobject_cast<QDoubleSpinBox*>(input)) {
            connect(edit, &QDoubleSpinBox::valueChanged, this, &EditorHistory::takeChange);
            connect(edit, &QDoubleSpinBox::editingFinished, this, &EditorHistory::takeChange);
        }
    }
}

EditorHistory::~EditorHistory() = default;

EditorHistory::Values EditorHistory::capture() const {
    Values values;
    for (const EditorControl* c : m_editor->allControls())
        values.push_back(EditorPages::valueOf(*c));
    return values;
}

void EditorHistory::apply(const Values& values) {
    if (values == capture()) {
        m_stable = values;
        return;
    }
    m_applying = true;
    // The same order as a decoded block: the boxes' interlocks scale the angle, which is set
    // exactly afterwards.
    const std::vector<const EditorControl*> controls = m_editor->allControls();
    std::vector<EditorPages::ControlValue> restored;
    for (std::size_t i = 0; i < controls.size() && i < values.size(); ++i)
        restored.push_back({controls[i], values[i]});
    m_editor->setValues(restored);
    m_applying = false;
    m_stable = capture();
}

void EditorHistory::updateActions() {
    const bool undo = m_enabled && m_stack->canUndo();
    const bool redo = m_enabled && m_stack->canRedo();
    m_undo->setEnabled(undo);
    m_redo->setEnabled(redo);
    m_undo->setText(undo ? tr("Undo %1").arg(m_stack->undoText()) : tr("Undo"));
    m_redo->setText(redo ? tr("Redo %1").arg(m_stack->redoText()) : tr("Redo"));
}

void EditorHistory::makeBottom() {
    m_stack->clear();
    m_stable = capture();
    updateActions();
}

void EditorHistory::setEnabled(bool enabled) {
    m_enabled = enabled;
    updateActions();
}

void EditorHistory::beginStep(const QString& text) {
    if (m_stepDepth++ == 0)
        m_stepText = text;
}

void EditorHistory::endStep() {
    if (m_stepDepth == 0 || --m_stepDepth > 0)
        return;
    takeChange();
    m_stepText.clear();
}

void EditorHistory::takeChange() {
    if (m_applying || m_stepDepth > 0)
        return;
    for (const EditorControl* c : m_editor->allControls()) {
        // A drag is one step: taken when the bar is let go.
        if (const auto* bar = qobject_cast<const QSlider*>(c->input); bar && bar->isSliderDown())
            return;
        // A spin box being typed into is taken when the edit is finished.
        const auto* edit = qobject_cast<const QDoubleSpinBox*>(c->input);
        if (edit && edit->hasFocus() && sender() == edit &&
            senderSignalIndex() == edit->metaObject()->indexOfSignal("valueChanged(double)"))
            return;
    }
    const Values now = capture();
    if (now == m_stable)
        return;
    const QString text = m_stepText.isEmpty() ? tr("Change a setting") : m_stepText;
    m_stepText.clear();
    m_stack->push(new Step(*this, m_stable, now, text));
    m_stable = now;
}

} // namespace servoprog
