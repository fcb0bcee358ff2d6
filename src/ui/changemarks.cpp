/*
 * Puts a small dot beside each editor setting whose value differs from a reference parameter
 * block, and shows a label counting how many differ. setReference stores the block and the servo
 * kind. refresh then writes the editor's current settings into a copy of that block, decodes both,
 * and compares every shown control of the kind's page. Controls sharing one caption widget fold
 * into one entry, so a level's time and power get a single dot. Dots are created on first need,
 * kept in m_marks, and only moved, shown or hidden afterwards; the constructor hooks each shown
 * input's change signal to refresh.
 */
#include "changemarks.h"

#include "editorpages.h"
#include "paramcodec.h"
#include "presence.h"
#include "servokinds.h"
#include "settingstable.h"
#include "theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

/// The mark itself: a dot in the accent of changed things, left of the control.
class ChangeDot : public QWidget {
public:
    // Seven pixels square and hidden at first; refresh places it 11 pixels left of its control,
    // leaving a 4-pixel gap, and shows it only while the setting differs.
    explicit ChangeDot(QWidget* parent) : QWidget(parent) {
        resize(7, 7);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Changed);
        // Shrinking the rectangle by one pixel on the right and bottom keeps the antialiased
        // circle inside the 7-by-7 widget.
        p.drawEllipse(rect().adjusted(0, 0, -1, -1));
    }
};

/// The words a mark and the count's list name a setting with: those its tooltip opens with
/// ("SSR", "Level 2"), which say it shortest; the control's name where the tip has none.
QString markCaption(const EditorControl& c) {
    const Setting& row = setting(c.id);
    const QString tip = QString::fromUtf8(row.tip);
    // colon > 0 rejects both a tip without ": " (indexOf gives -1) and one that starts with it;
    // both fall back to the setting's name.
    const qsizetype colon = tip.indexOf(QStringLiteral(": "));
    QString caption = colon > 0 ? tip.left(colon) : QString::fromUtf8(row.name);
    // Level controls share one settings row, so only they fill a %1 in the caption with their
    // level number, 1 to 3.
    if (c.level > 0)
        caption = caption.arg(c.level);
    return QCoreApplication::translate("ChangeMarks", caption.toUtf8().constData());
}

} // namespace

ChangeMarks::ChangeMarks(EditorPages* editor, QLabel* countLabel, QObject* parent)
    : QObject(parent), m_editor(editor), m_count(countLabel) {
    // Stays hidden until a refresh finds at least one difference.
    m_count->hide();
    const auto refreshNow = [this] { refresh(); };
    for (const EditorControl* c : editor->allControls()) {
        // A control listed as not shown gets no connection, so changing it alone never triggers a
        // refresh; refresh skips it as well.
        if (!c->shown)
            continue;
        if (auto* bar = qobject_cast<QSlider*>(c->input))
            connect(bar, &QSlider::valueChanged, this, refreshNow);
        else if (auto* box = qobject_cast<QCheckBox*>(c->input))
            connect(box, &QCheckBox::toggled, this, refreshNow);
        else if (auto* list = qobject_cast<QComboBox*>(c->input))
            connect(list, &QComboBox::currentIndexChanged, this, refreshNow);
        else if (auto* edit = qobject_cast<QDoubleSpinBox*>(c->input))
            connect(edit, &QDoubleSpinBox::valueChanged, this, refreshNow);
    }
}

// Returns the existing mark for control, or creates one. The caption is stored only at creation.
// The dot's parent is the control's parent, so its move() uses the same coordinates as
// control->geometry().
ChangeMarks::Mark& ChangeMarks::markFor(QWidget* control, const QString& caption) {
    for (Mark& mark : m_marks)
        if (mark.control == control)
            return mark;
    auto* dot = new ChangeDot(control->parentWidget());
    m_marks.push_back(Mark{control, dot, caption});
    return m_marks.back();
}

void ChangeMarks::setReference(int kind, const ServoParams& block, Against against) {
    m_kind = kind;
    m_against = against;
    // Only the two kinds with editor pages keep a block; any other kind clears the reference, and
    // the refresh below then hides every dot and the count.
    if (kind == KindMain || kind == KindSecond)
        m_reference = block;
    else
        m_reference.reset();
    refresh();
}

bool ChangeMarks::isMarked(const QWidget* control) const {
    for (const Mark& mark : m_marks)
        if (mark.control == control)
            return !mark.dot->isHidden();
    return false;
}

void ChangeMarks::refresh() {
    struct Difference {
        QWidget* control;
        QString caption;
        bool differs;
    };
    std::vector<Difference> differences;
    const ServoKind* kind = kindByCode(m_kind);
    // Without a reference or with an unknown kind code, differences stays empty, so everything
    // below ends hidden.
    if (m_reference && kind) {
        // What a WRITE would leave in the servo, read the way the editor reads a block.
        ServoParams written = *m_reference;
        // Both sides then go through decodeSettings, so values are compared as they read back from
        // a block, not as the controls hold them.
        encodeSettings(m_kind, m_editor->settings(), written);
        const ServoSettings a = decodeSettings(*m_reference);
        const ServoSettings b = decodeSettings(written);
        // One mark per name the user reads: a level's time and power share their caption.
        for (const EditorControl& c : m_editor->pageControls(kind->page)) {
            if (!c.shown)
                continue;
            // The 1e-6 tolerance absorbs floating-point noise: 1.5 against 1.5000000001 counts as
            // the same.
            const bool differs = std::abs(c.valueIn(a, c.level) - c.valueIn(b, c.level)) > 1e-6;
            QWidget* named = c.named();
            const auto same =
                std::find_if(differences.begin(), differences.end(),
                             [named](const Difference& d) { return d.control == named; });
            // Folded with OR: a shared caption is marked when any of its controls differs, e.g.
            // level 2 time equal but power 40 against 45.
            if (same != differences.end())
                same->differs = same->differs || differs;
            else
                differences.push_back({named, markCaption(c), differs});
        }
    }
    const QString referenceName = m_against == Against::Servo  ? tr("the servo")
                                  : m_against == Against::File ? tr("the file")
                                                               : tr("the factory settings");
    m_changed.clear();
    // Every dot is hidden first, so a setting that no longer differs loses its dot; only the
    // differing ones are shown again below.
    for (Mark& mark : m_marks)
        mark.dot->hide();
    for (const Difference& d : differences) {
        if (!d.differs)
            continue;
        m_changed << d.caption;
        Mark& mark = markFor(d.control, d.caption);
        const QRect place = d.control->geometry();
        // A control at y 56 with height 25 has centre y 68, so the 7-pixel dot's top goes to 68 −
        // 3 = 65, level with it.
        mark.dot->move(place.left() - 11, place.center().y() - mark.dot->height() / 2);
        mark.dot->setToolTip(tr("%1 differs from %2").arg(d.caption, referenceName));
        mark.dot->show();
    }
    if (m_changed.isEmpty()) {
        m_count->hide();
        return;
    }
    m_count->setText(
        m_changed.size() == 1
            ? tr("1 setting differs from %1").arg(referenceName)
            : tr("%1 settings differ from %2").arg(m_changed.size()).arg(referenceName));
    const QString list = m_changed.join(QStringLiteral(", "));
    // File and Factory share the second wording; only a servo reference mentions WRITE and READ.
    m_count->setToolTip(m_against == Against::Servo
                            ? tr("Not yet in the servo: %1.\nWRITE sends them; READ shows the "
                                 "servo's settings again.")
                                  .arg(list)
                            : tr("Not yet in a file: %1.\nSAVE stores them.").arg(list));
    m_count->show();
}

} // namespace servoprog
