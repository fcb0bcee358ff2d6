#pragma once

#include <QDoubleSpinBox>

namespace servoprog {

/// A floating-point spin edit that shows one decimal and a unit ("1.4 S", "60.0 %") but keeps
/// its value at full precision: a time decoded as 1.428 s must encode back to the byte it came
/// from, which a spin box rounding to its shown decimals would break. Its step arrows are
/// painted by the edit itself (theme::paintStepArrow), over the buttons its style sheet draws.
class FloatSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    FloatSpinEdit(double minimum, double maximum, double step, const QString& unit,
                  QWidget* parent = nullptr);

    /// Takes a value decoded from a block as it stands, even outside the editing range, so that
    /// a servo's setting is shown truthfully and goes back unchanged. The range grows to hold
    /// it until a later decoded value fits the editing range again.
    void setDecodedValue(double value);

    double editingMinimum() const { return m_minimum; }
    double editingMaximum() const { return m_maximum; }

protected:
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_minimum = 0;
    double m_maximum = 0;
};

} // namespace servoprog
