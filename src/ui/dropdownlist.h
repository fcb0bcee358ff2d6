#pragma once

#include <QComboBox>

namespace servoprog {

/// The editor's drop-down list: a combo box whose arrow is the editor's own step arrow
/// (theme::paintStepArrow), painted over the button its style sheet draws.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace servoprog
