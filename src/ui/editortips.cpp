#include "editortips.h"

#include "editorpages.h"
#include "floatspinedit.h"
#include "valuelabels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSlider>

#include <functional>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("EditorTips", text);
}

/// "Servo Angle: 1" .. "Servo Angle: 255" reduced to the values: "1 to 255".
QString rangeText(const QSlider* bar, const std::function<std::string(int)>& label) {
    auto value = [&label](int position) {
        const QString text = QString::fromStdString(label(position));
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        return colon < 0 ? text : text.mid(colon + 2);
    };
    return tr("Range: %1 to %2.").arg(value(bar->minimum()), value(bar->maximum()));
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

void tip(QWidget* a, QWidget* b, const QString& text) {
    setTip(a, text);
    if (b)
        setTip(b, text);
}

QString editRange(const FloatSpinEdit* edit, const QString& unit) {
    const QDoubleSpinBox* box = edit;
    return tr("Range: %1 to %2 %3.")
        .arg(box->textFromValue(edit->editingMinimum()), box->textFromValue(edit->editingMaximum()),
             unit);
}

void updateInterlockTips(EditorPages& e) {
    const QString narrow =
        tr("Narrow Band: the servo expects pulses of 450 to 1050 us, as narrow-band "
           "receivers send them. Choosing it halves the angle setting with the range.");
    const QString ssr = tr("SSR: the servo expects pulses of 130 to 470 us, as SSR receivers "
                           "send them. Choosing it scales the angle setting with the range.");
    setTip(e.narrowBandBox,
           e.ssrBox->isChecked()
               ? narrow + tr("\nNot available while SSR is chosen: a servo has one pulse range. "
                             "Clear SSR first.")
               : narrow);
    setTip(e.ssrBox, e.narrowBandBox->isChecked()
                         ? ssr + tr("\nNot available while Narrow Band is chosen: a servo "
                                    "has one pulse range. Clear Narrow Band first.")
                         : ssr);
}

void updateOverloadTips(EditorPages& e) {
    const bool on = e.overloadBox->isChecked();
    const QString off = on ? QString()
                           : tr("\nOff while Over Load Protection is cleared: tick it to "
                                "set the levels.");
    struct Level {
        QLabel* caption;
        FloatSpinEdit* time;
        FloatSpinEdit* pwm;
        int number;
    };
    const Level levels[] = {{e.level1Caption, e.level1TimeEdit, e.level1PwmEdit, 1},
                            {e.level2Caption, e.level2TimeEdit, e.level2PwmEdit, 2},
                            {e.level3Caption, e.level3TimeEdit, e.level3PwmEdit, 3}};
    for (const Level& l : levels) {
        setTip(l.caption, tr("Overload level %1: after the time on the left of stalling, "
                             "the servo's power drops to the percentage on the right.")
                                  .arg(l.number) +
                              off);
        setTip(l.time, tr("Level %1: seconds of stall before the power drops. ").arg(l.number) +
                           editRange(l.time, tr("s")) + off);
        setTip(l.pwm, tr("Level %1: the power left after that time, in percent of full "
                         "power. ")
                              .arg(l.number) +
                          editRange(l.pwm, QStringLiteral("%")) + off);
    }
}

} // namespace

void applyEditorToolTips(EditorPages& e) {
    tip(e.angleLabel, e.angleBar,
        tr("Servo Angle: how far the servo travels for a full stick, in degrees of its own "
           "scale. ") +
            rangeText(e.angleBar, angleLabelText));
    tip(e.neutralLabel, e.neutralBar,
        tr("Servo Neutral: moves the centre position, in steps either way. ") +
            rangeText(e.neutralBar, neutralLabelText));
    tip(e.dampingLabel, e.dampingBar,
        tr("Damping Factor: how hard the servo brakes as it reaches its position; higher stops "
           "softer with less overshoot. ") +
            rangeText(e.dampingBar, dampingLabelText));
    tip(e.pwmLabel, e.pwmBar,
        tr("PWM Power: the motor's maximum power, in percent. ") +
            rangeText(e.pwmBar, pwmLabelText));
    tip(e.sensitivityLabel, e.sensitivityBar,
        tr("Sensitivity: how small a change of the signal the servo answers; Ultra High "
           "answers the smallest, Low ignores jitter. ") +
            rangeText(e.sensitivityBar, sensitivityLabelText));
    setTip(e.softStartBox, tr("Soft Start: after power-up the servo moves slowly to its "
                              "first position instead of jumping there."));
    setTip(e.inversionBox, tr("Inversion: the servo turns the other way for the same "
                              "signal."));
    tip(e.lostSignalCaption, e.lostSignalBox,
        tr("Lose PPM Protection: what the servo does when the signal is lost: release (no "
           "power), keep its last position, or go to the neutral position."));
    setTip(e.overloadBox, tr("Over Load Protection: a stalled servo reduces its power in "
                             "three levels, so it doesn't burn out."));
    tip(e.secondPwmLabel, e.secondPwmBar,
        tr("PWM Power: the motor's maximum power, in percent. ") +
            rangeText(e.secondPwmBar, pwmLabelText));
    tip(e.proptlLabel, e.proptlBar,
        tr("ProPTL: how long the servo may push against a stall before it protects itself, in "
           "seconds. ") +
            rangeText(e.proptlBar, proptlLabelText));
    e.secondInversionBox->setToolTip(e.inversionBox->toolTip());

    updateInterlockTips(e);
    updateOverloadTips(e);
    QObject::connect(e.narrowBandBox, &QCheckBox::toggled, &e, [&e] { updateInterlockTips(e); });
    QObject::connect(e.ssrBox, &QCheckBox::toggled, &e, [&e] { updateInterlockTips(e); });
    QObject::connect(e.overloadBox, &QCheckBox::toggled, &e, [&e] { updateOverloadTips(e); });
}

} // namespace servoprog
