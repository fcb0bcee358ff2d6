#pragma once

#include <QLineEdit>

namespace servoprog {

/// A read-only edit that shows a web address as a link and reports a single click on it.
class AuxLinkEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AuxLinkEdit(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressInside = false;
};

} // namespace servoprog
