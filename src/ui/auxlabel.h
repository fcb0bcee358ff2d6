#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QString>

namespace servoprog {

/// A text label of a vector scene: a box of fixed size that turns about its centre with
/// everything placed inside it. Like the scene's own labels it doesn't clip its text.
class AuxLabel : public QGraphicsItem {
public:
    AuxLabel(const QString& text, const QSizeF& size, QGraphicsItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QSizeF size() const { return m_size; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void relayout();

    QString m_text;
    QSizeF m_size;
    QFont m_font;
    QColor m_color{Qt::white};
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QRectF m_bounds;
};

} // namespace servoprog
