#pragma once

#include <QWidget>

namespace servoprog {

/// A round knob whose value is an angle in degrees, 0 pointing right and growing clockwise
/// (the way an item's rotation turns on screen). Pressing or dragging on it points the knob
/// at the mouse.
class AuxAngleButton : public QWidget {
    Q_OBJECT
public:
    explicit AuxAngleButton(QWidget* parent = nullptr);

    float value() const { return m_value; }
    /// Brought into [0, 360); NaN and infinities are ignored. Emits valueChanged only on a
    /// real change.
    void setValue(float degrees);

    QSize sizeHint() const override { return {30, 30}; }

signals:
    void valueChanged(float degrees);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pointAt(const QPointF& position);

    float m_value = 0;
    bool m_turning = false;
};

} // namespace servoprog
