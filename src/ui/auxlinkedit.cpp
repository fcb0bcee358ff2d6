#include "auxlinkedit.h"

#include <QMouseEvent>

namespace servoprog {

AuxLinkEdit::AuxLinkEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setBold(true);
    f.setUnderline(true);
    setFont(f);
}

void AuxLinkEdit::mousePressEvent(QMouseEvent* event) {
    m_pressInside = event->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(event);
}

void AuxLinkEdit::mouseReleaseEvent(QMouseEvent* event) {
    // One click is enough; a press that is dragged off the edit is not a click.
    const bool click = m_pressInside && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressInside = false;
    QLineEdit::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

} // namespace servoprog
