/*
 * Paints one line of text in a fixed box without clipping it. relayout recomputes the painted
 * bounds whenever text, font or alignment change, while a colour change only repaints. The
 * transform origin is the box's centre, so a rotation turns the label in place.
 */
#include "auxlabel.h"

#include <QFontMetricsF>
#include <QPainter>

namespace servoprog {

namespace {

constexpr int TextFlags = Qt::TextSingleLine | Qt::TextDontClip;

} // namespace

AuxLabel::AuxLabel(const QString& text, const QSizeF& size, QGraphicsItem* parent)
    : QGraphicsItem(parent), m_text(text), m_size(size) {
    setTransformOriginPoint(size.width() / 2, size.height() / 2);
    relayout();
}

void AuxLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    relayout();
}

void AuxLabel::setFont(const QFont& font) {
    m_font = font;
    relayout();
}

void AuxLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

void AuxLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    relayout();
}

void AuxLabel::relayout() {
    // Text wider or taller than the box spills over it, so the painted area can exceed it.
    const QRectF box(QPointF(0, 0), m_size);
    const QRectF text =
        QFontMetricsF(m_font).boundingRect(box, int(m_alignment) | TextFlags, m_text);
    // Must come before m_bounds changes, so the scene drops the old area from its index.
    prepareGeometryChange();
    // One pixel of margin on each side covers antialiased glyph edges.
    m_bounds = box.united(text).adjusted(-1, -1, 1, 1);
    update();
}

QRectF AuxLabel::boundingRect() const {
    return m_bounds;
}

void AuxLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setFont(m_font);
    painter->setPen(m_color);
    painter->drawText(QRectF(QPointF(0, 0), m_size), int(m_alignment) | TextFlags, m_text);
}

} // namespace servoprog
