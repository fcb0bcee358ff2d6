/*
 * Draws a round knob whose pointer is rotated by the stored angle, and turns it toward the mouse
 * while the left button is held: a press starts turning and aims, each move re-aims, and the left
 * button's release stops it. setValue brings every angle into [0, 360) and emits only on change.
 */
#include "auxanglebutton.h"

#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>

namespace servoprog {

namespace {

// Closer to the centre than this the direction of the mouse means nothing.
constexpr qreal DeadRadius = 2.0;

} // namespace

AuxAngleButton::AuxAngleButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void AuxAngleButton::setValue(float degrees) {
    if (!std::isfinite(degrees))
        return;
    // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 below.
    float normal = std::fmod(degrees, 360.0f);
    if (normal < 0)
        normal += 360.0f;
    if (normal >= 360.0f) // a tiny negative input rounds up to 360
        normal = 0;
    if (normal == m_value)
        return;
    m_value = normal;
    update();
    emit valueChanged(m_value);
}

void AuxAngleButton::pointAt(const QPointF& position) {
    // Example: a press 10 px straight above the centre gives d = (0, -10), so atan2 yields -90
    // degrees, stored as 270.
    const QPointF d = position - QRectF(rect()).center();
    if (std::hypot(d.x(), d.y()) < DeadRadius)
        return;
    // Widget y grows downwards, so atan2 already counts clockwise on screen.
    setValue(float(qRadiansToDegrees(std::atan2(d.y(), d.x()))));
}

void AuxAngleButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_turning = true;
    pointAt(event->position());
}

void AuxAngleButton::mouseMoveEvent(QMouseEvent* event) {
    if (m_turning)
        pointAt(event->position());
}

void AuxAngleButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_turning = false;
}

void AuxAngleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the smaller side leave room for the 1 px outline, half of which lies
    // outside the ellipse.
    const qreal side = std::min(width(), height()) - 2;
    const QRectF knob(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The gradient's centre sits up and left of the knob's, so the knob looks lit from the top
    // left.
    QRadialGradient g(knob.center() - QPointF(side / 6, side / 6), side * 0.75);
    g.setColorAt(0, theme::Accent.lighter(150));
    g.setColorAt(1, theme::Accent.darker(130));
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.setBrush(g);
    p.drawEllipse(knob);

    p.translate(knob.center());
    // The pointer is drawn along +x, so after this rotation a value of 0 points right and 90
    // straight down.
    p.rotate(m_value);
    p.setPen(QPen(theme::Text, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(side * 0.08, 0), QPointF(side / 2 - 3, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(theme::Text);
    p.drawEllipse(QPointF(0, 0), 1.5, 1.5);
}

} // namespace servoprog
