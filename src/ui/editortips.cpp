#include "editortips.h"

#include "editorpages.h"
#include "floatspinedit.h"
#include "settingstable.h"
#include "valuelabels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSlider>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("EditorTips", text);
}

/// The values of the bar's ends as its value label shows them: "1 to 255".
QString rangeText(const QSlider* bar, std::string (*valueText)(int position)) {
    return tr("Range: %1 to %2.")
        .arg(QString::fromStdString(valueText(bar->minimum())),
             QString::fromStdString(valueText(bar->maximum())));
}

/// As rich text, so that a long tip wraps instead of running across the screen.
QString wrapped(const QString& text) {
    return QStringLiteral("<p>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</p>");
}

void setTip(QWidget* widget, const QString& text) {
    widget->setToolTip(wrapped(text));
}

/// What a setting does, as the settings table says it.
QString what(SettingId id) {
    return tr(setting(id).tip);
}

/// Why a setting is unavailable while its interlock holds, on a line of its own.
QString interlocked(SettingId id) {
    return QLatin1Char('\n') + tr(setting(id).interlock.tip);
}

QString editRange(const FloatSpinEdit* edit, const QString& unit) {
    const QDoubleSpinBox* box = edit;
    return tr("Range: %1 to %2 %3.")
        .arg(box->textFromValue(edit->editingMinimum()), box->textFromValue(edit->editingMaximum()),
             unit);
}

/// Whether the control's interlock keeps it unavailable now: the box of the setting it depends
/// on, on the same page, is in the state its row names.
bool heldByInterlock(const EditorPages& e, EditorPage page, const EditorControl& c) {
    const Interlock& lock = setting(c.id).interlock;
    if (lock.rule == Interlock::None)
        return false;
    const EditorControl* other = e.controlFor(page, lock.other);
    const auto* box = other ? qobject_cast<const QCheckBox*>(other->input) : nullptr;
    if (!box)
        return false;
    return lock.rule == Interlock::Requires ? !box->isChecked() : box->isChecked();
}

/// The tips of every control of both pages, as their rows and their interlocks' states say.
void updateTips(EditorPages& e) {
    for (EditorPage page : EditorPages::Pages)
        for (const EditorControl& c : e.pageControls(page)) {
            const Setting& row = setting(c.id);
            if (!c.shown || !row.tip || !*row.tip)
                continue;
            QString text = what(c.id);
            if (c.level > 0)
                text = text.arg(c.level);
            if (auto* bar = qobject_cast<QSlider*>(c.input); bar && row.valueText)
                text += QLatin1Char(' ') + rangeText(bar, row.valueText);
            // The tip writes the unit as a sentence does ("s"); the edit shows it as the
            // window always has ("S").
            if (auto* edit = qobject_cast<FloatSpinEdit*>(c.input))
                text += QLatin1Char(' ') + editRange(edit, QString::fromUtf8(row.unit).toLower());
            const bool held = heldByInterlock(e, page, c);
            if (held)
                text += interlocked(c.id);
            setTip(c.input, text);
            if (!c.caption)
                continue;
            // A level's caption speaks for both its edits.
            if (c.level > 0)
                setTip(c.caption, tr("Overload level %1: after the time on the left of stalling, "
                                     "the servo's power drops to the percentage on the right.")
                                          .arg(c.level) +
                                      (held ? interlocked(c.id) : QString()));
            else
                setTip(c.caption, text);
        }
}

} // namespace

void applyEditorToolTips(EditorPages& e) {
    updateTips(e);
    // A box another control's interlock depends on brings every tip up to date as it changes.
    QList<QCheckBox*> boxes;
    for (EditorPage page : EditorPages::Pages)
        for (const EditorControl& c : e.pageControls(page)) {
            const Interlock& lock = setting(c.id).interlock;
            const EditorControl* other =
                lock.rule == Interlock::None ? nullptr : e.controlFor(page, lock.other);
            auto* box = other ? qobject_cast<QCheckBox*>(other->input) : nullptr;
            if (box && !boxes.contains(box))
                boxes << box;
        }
    for (QCheckBox* box : boxes)
        QObject::connect(box, &QCheckBox::toggled, &e, [&e] { updateTips(e); });
}

} // namespace servoprog
