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

/// What a setting does, as the settings table says it.
QString what(SettingId id) {
    return tr(setting(id).tip);
}

/// Why a setting is unavailable while its interlock holds, on a line of its own.
QString interlocked(SettingId id) {
    return QLatin1Char('\n') + tr(setting(id).interlock.tip);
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
    const QString narrow = what(SettingId::NarrowBand);
    const QString ssr = what(SettingId::Ssr);
    setTip(e.narrowBandBox,
           e.ssrBox->isChecked() ? narrow + interlocked(SettingId::NarrowBand) : narrow);
    setTip(e.ssrBox, e.narrowBandBox->isChecked() ? ssr + interlocked(SettingId::Ssr) : ssr);
}

void updateOverloadTips(EditorPages& e) {
    const bool on = e.overloadBox->isChecked();
    const QString off = on ? QString() : interlocked(SettingId::OverloadTime);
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
        setTip(l.time, what(SettingId::OverloadTime).arg(l.number) + QLatin1Char(' ') +
                           editRange(l.time, tr("s")) + off);
        setTip(l.pwm, what(SettingId::OverloadPwm).arg(l.number) + QLatin1Char(' ') +
                          editRange(l.pwm, QStringLiteral("%")) + off);
    }
}

} // namespace

void applyEditorToolTips(EditorPages& e) {
    auto withRange = [](SettingId id, const QSlider* bar) {
        return what(id) + QLatin1Char(' ') + rangeText(bar, setting(id).label);
    };
    tip(e.angleLabel, e.angleBar, withRange(SettingId::Angle, e.angleBar));
    tip(e.neutralLabel, e.neutralBar, withRange(SettingId::Neutral, e.neutralBar));
    tip(e.dampingLabel, e.dampingBar, withRange(SettingId::Damping, e.dampingBar));
    tip(e.pwmLabel, e.pwmBar, withRange(SettingId::PwmPower, e.pwmBar));
    tip(e.sensitivityLabel, e.sensitivityBar, withRange(SettingId::Sensitivity, e.sensitivityBar));
    setTip(e.softStartBox, what(SettingId::SoftStart));
    setTip(e.inversionBox, what(SettingId::Inversion));
    tip(e.lostSignalCaption, e.lostSignalBox, what(SettingId::LostSignal));
    setTip(e.overloadBox, what(SettingId::OverloadProtection));
    tip(e.secondPwmLabel, e.secondPwmBar, withRange(SettingId::SecondKindPwm, e.secondPwmBar));
    tip(e.proptlLabel, e.proptlBar, withRange(SettingId::Proptl, e.proptlBar));
    e.secondInversionBox->setToolTip(e.inversionBox->toolTip());

    updateInterlockTips(e);
    updateOverloadTips(e);
    QObject::connect(e.narrowBandBox, &QCheckBox::toggled, &e, [&e] { updateInterlockTips(e); });
    QObject::connect(e.ssrBox, &QCheckBox::toggled, &e, [&e] { updateInterlockTips(e); });
    QObject::connect(e.overloadBox, &QCheckBox::toggled, &e, [&e] { updateOverloadTips(e); });
}

} // namespace servoprog
