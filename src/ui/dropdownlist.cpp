#include "dropdownlist.h"

#include "theme.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace servoprog {

void DropDownList::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QPainter p(this);
    // Light whatever the list's state, as it always was.
    theme::paintStepArrow(
        p, style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this),
        false, true);
}

} // namespace servoprog
