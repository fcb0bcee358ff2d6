#include "changemarks.h"

#include "editorpages.h"
#include "floatspinedit.h"
#include "paramcodec.h"
#include "presence.h"
#include "theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace servoprog {

namespace {

/// The mark itself: a dot in the accent of changed things, left of the control.
class ChangeDot : public QWidget {
public:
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
        p.drawEllipse(rect().adjusted(0, 0, -1, -1));
    }
};

bool sameLevel(const OverloadLevel& a, const OverloadLevel& b) {
    return std::abs(a.pwmPercent - b.pwmPercent) < 1e-6 &&
           std::abs(a.timeSeconds - b.timeSeconds) < 1e-6;
}

} // namespace

ChangeMarks::ChangeMarks(EditorPages* editor, QLabel* countLabel, QObject* parent)
    : QObject(parent), m_editor(editor), m_count(countLabel) {
    m_count->hide();
    const auto refreshNow = [this] { refresh(); };
    for (QSlider* slider :
         {editor->angleBar, editor->neutralBar, editor->dampingBar, editor->pwmBar,
          editor->sensitivityBar, editor->secondPwmBar, editor->proptlBar})
        connect(slider, &QSlider::valueChanged, this, refreshNow);
    for (QCheckBox* box : {editor->softStartBox, editor->inversionBox, editor->narrowBandBox,
                           editor->ssrBox, editor->overloadBox, editor->secondInversionBox})
        connect(box, &QCheckBox::toggled, this, refreshNow);
    connect(editor->lostSignalBox, &QComboBox::currentIndexChanged, this, refreshNow);
    for (FloatSpinEdit* edit :
         {editor->level1TimeEdit, editor->level1PwmEdit, editor->level2TimeEdit,
          editor->level2PwmEdit, editor->level3TimeEdit, editor->level3PwmEdit})
        connect(edit, &QDoubleSpinBox::valueChanged, this, refreshNow);
}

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
    if (m_reference) {
        // What a WRITE would leave in the servo, read the way the editor reads a block.
        ServoParams written = *m_reference;
        encodeSettings(m_kind, m_editor->settings(), written);
        const EditorPages& e = *m_editor;
        if (m_kind == KindMain) {
            const MainParams a = decodeMainParams(*m_reference);
            const MainParams b = decodeMainParams(written);
            differences = {
                {e.angleLabel, tr("Servo Angle"), a.angle != b.angle},
                {e.neutralLabel, tr("Servo Neutral"), a.neutral != b.neutral},
                {e.dampingLabel, tr("Damping Factor"), a.damping != b.damping},
                {e.pwmLabel, tr("PWM Power"), a.pwm != b.pwm},
                {e.sensitivityLabel, tr("Sensitivity"), a.sensitivity != b.sensitivity},
                {e.softStartBox, tr("Soft Start"), a.softStart != b.softStart},
                {e.inversionBox, tr("Inversion"), a.inversion != b.inversion},
                {e.narrowBandBox, tr("Narrow Band"),
                 (a.pulseMode == PulseMode::NarrowBand) != (b.pulseMode == PulseMode::NarrowBand)},
                {e.ssrBox, tr("SSR"),
                 (a.pulseMode == PulseMode::SanwaSsr) != (b.pulseMode == PulseMode::SanwaSsr)},
                {e.lostSignalCaption, tr("Lose PPM Protection"), a.lostSignal != b.lostSignal},
                {e.overloadBox, tr("Over Load Protection"),
                 a.overloadProtection != b.overloadProtection},
                {e.level1Caption, tr("Level 1"), !sameLevel(a.overload[0], b.overload[0])},
                {e.level2Caption, tr("Level 2"), !sameLevel(a.overload[1], b.overload[1])},
                {e.level3Caption, tr("Level 3"), !sameLevel(a.overload[2], b.overload[2])},
            };
        } else {
            const SecondKindParams a = decodeSecondKindParams(*m_reference);
            const SecondKindParams b = decodeSecondKindParams(written);
            differences = {
                {e.secondPwmLabel, tr("PWM Power"), a.pwm != b.pwm},
                {e.proptlLabel, tr("ProPTL"), a.proptl != b.proptl},
                {e.secondInversionBox, tr("Inversion"), a.inversion != b.inversion},
            };
        }
    }
    const QString referenceName = m_against == Against::Servo  ? tr("the servo")
                                  : m_against == Against::File ? tr("the file")
                                                               : tr("the factory settings");
    m_changed.clear();
    for (Mark& mark : m_marks)
        mark.dot->hide();
    for (const Difference& d : differences) {
        if (!d.differs)
            continue;
        m_changed << d.caption;
        Mark& mark = markFor(d.control, d.caption);
        const QRect place = d.control->geometry();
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
    m_count->setToolTip(m_against == Against::Servo
                            ? tr("Not yet in the servo: %1.\nWRITE sends them; READ shows the "
                                 "servo's settings again.")
                                  .arg(list)
                            : tr("Not yet in a file: %1.\nSAVE stores them.").arg(list));
    m_count->show();
}

} // namespace servoprog
