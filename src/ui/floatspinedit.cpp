#include "floatspinedit.h"

#include "theme.h"

#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace servoprog {

namespace {
/// QDoubleSpinBox rounds every value to its decimals; this many keeps any double the codec
/// produces (0.102 and up) exact.
constexpr int StoredDecimals = 17;
constexpr int ShownDecimals = 1;
} // namespace

FloatSpinEdit::FloatSpinEdit(double minimum, double maximum, double step, const QString& unit,
                             QWidget* parent)
    : QDoubleSpinBox(parent), m_minimum(minimum), m_maximum(maximum) {
    // The window's numbers always use '.', as the value labels do.
    setLocale(QLocale::c());
    setDecimals(StoredDecimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    setSuffix(QLatin1Char(' ') + unit);
    setAlignment(Qt::AlignCenter);
    setAccelerated(true);
}

void FloatSpinEdit::setDecodedValue(double value) {
    setRange(std::min(m_minimum, value), std::max(m_maximum, value));
    setValue(value);
}

QString FloatSpinEdit::textFromValue(double value) const {
    return QString::number(value, 'f', ShownDecimals);
}

double FloatSpinEdit::valueFromText(const QString& text) const {
    // Enter re-reads the edit's text even when nothing was typed; while the text is still the
    // one shown for the current value, that value stands, not its one-decimal rounding.
    if (text == prefix() + textFromValue(value()) + suffix())
        return value();
    return QDoubleSpinBox::valueFromText(text);
}

void FloatSpinEdit::paintEvent(QPaintEvent* event) {
    QDoubleSpinBox::paintEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    QPainter p(this);
    for (const bool up : {true, false}) {
        const auto button = up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
        theme::paintStepArrow(p, style()->subControlRect(QStyle::CC_SpinBox, &option, button, this),
                              up, isEnabled());
    }
}

} // namespace servoprog
