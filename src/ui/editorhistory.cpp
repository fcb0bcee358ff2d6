#include "editorhistory.h"

#include "editorpages.h"
#include "floatspinedit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QUndoCommand>
#include <QUndoStack>

namespace servoprog {

namespace {

std::vector<QSlider*> slidersOf(const EditorPages& e) {
    return {e.angleBar,       e.neutralBar,  e.dampingBar,   e.pwmBar,
            e.sensitivityBar, e.ppmRangeBar, e.secondPwmBar, e.proptlBar};
}

std::vector<QCheckBox*> boxesOf(const EditorPages& e) {
    return {e.softStartBox, e.inversionBox, e.narrowBandBox,
            e.ssrBox,       e.overloadBox,  e.secondInversionBox};
}

std::vector<FloatSpinEdit*> editsOf(const EditorPages& e) {
    return {e.level1TimeEdit, e.level1PwmEdit,  e.level2TimeEdit,
            e.level2PwmEdit,  e.level3TimeEdit, e.level3PwmEdit};
}

} // namespace

class EditorHistory::Step : public QUndoCommand {
public:
    Step(EditorHistory& history, QVariantList before, QVariantList after, const QString& text)
        : QUndoCommand(text), m_history(history), m_before(std::move(before)),
          m_after(std::move(after)) {}

    // The first redo() comes as the step is pushed, with the controls already there.
    void redo() override { m_history.apply(m_after); }
    void undo() override { m_history.apply(m_before); }

private:
    EditorHistory& m_history;
    QVariantList m_before;
    QVariantList m_after;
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
    for (QSlider* slider : slidersOf(*m_editor)) {
        connect(slider, &QSlider::valueChanged, this, &EditorHistory::takeChange);
        connect(slider, &QSlider::sliderReleased, this, &EditorHistory::takeChange);
    }
    for (QCheckBox* box : boxesOf(*m_editor))
        connect(box, &QCheckBox::toggled, this, &EditorHistory::takeChange);
    connect(m_editor->lostSignalBox, &QComboBox::currentIndexChanged, this,
            &EditorHistory::takeChange);
    for (FloatSpinEdit* edit : editsOf(*m_editor)) {
        connect(edit, &QDoubleSpinBox::valueChanged, this, &EditorHistory::takeChange);
        connect(edit, &QDoubleSpinBox::editingFinished, this, &EditorHistory::takeChange);
    }
}

EditorHistory::~EditorHistory() = default;

QVariantList EditorHistory::capture() const {
    QVariantList values;
    for (QSlider* slider : slidersOf(*m_editor))
        values << slider->value();
    for (QCheckBox* box : boxesOf(*m_editor))
        values << box->isChecked();
    values << m_editor->lostSignalBox->currentIndex();
    for (FloatSpinEdit* edit : editsOf(*m_editor))
        values << edit->value();
    return values;
}

void EditorHistory::apply(const QVariantList& values) {
    if (values == capture()) {
        m_stable = values;
        return;
    }
    m_applying = true;
    const int sliders = static_cast<int>(slidersOf(*m_editor).size());
    // The boxes first: their interlocks scale the angle, which is set exactly afterwards. Two
    // rounds, so that a box cleared by the other's interlock ends as it should.
    for (int round = 0; round < 2; ++round) {
        int i = sliders;
        for (QCheckBox* box : boxesOf(*m_editor))
            box->setChecked(values[i++].toBool());
    }
    int i = 0;
    for (QSlider* slider : slidersOf(*m_editor))
        slider->setValue(values[i++].toInt());
    i += static_cast<int>(boxesOf(*m_editor).size());
    m_editor->lostSignalBox->setCurrentIndex(values[i++].toInt());
    for (FloatSpinEdit* edit : editsOf(*m_editor))
        edit->setValue(values[i++].toDouble());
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
    // A drag is one step: taken when the bar is let go.
    for (QSlider* slider : slidersOf(*m_editor))
        if (slider->isSliderDown())
            return;
    // A spin box being typed into is taken when the edit is finished.
    for (FloatSpinEdit* edit : editsOf(*m_editor))
        if (edit->hasFocus() && sender() == edit &&
            senderSignalIndex() == edit->metaObject()->indexOfSignal("valueChanged(double)"))
            return;
    const QVariantList now = capture();
    if (now == m_stable)
        return;
    const QString text = m_stepText.isEmpty() ? tr("Change a setting") : m_stepText;
    m_stepText.clear();
    m_stack->push(new Step(*this, m_stable, now, text));
    m_stable = now;
}

} // namespace servoprog
