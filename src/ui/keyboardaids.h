#pragma once

#include <QWidget>

namespace servoprog {

class EditorPages;

/// Tab goes through each editor page as it reads: the track bars top to bottom, then the check
/// boxes and the lost-signal choice, then the overload levels.
void setEditorTabOrder(EditorPages& editor);

/// A visible mark around the editor control that has the keyboard focus: the window's dark
/// style leaves track bars and check boxes without one of their own.
class FocusMark : public QWidget {
    Q_OBJECT
public:
    /// Marks focused controls that lie on one of pages.
    FocusMark(QList<QWidget*> pages, QWidget* parent);

    /// The control marked now; null when none is.
    QWidget* marked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* focused);

    QList<QWidget*> m_pages;
    QWidget* m_marked = nullptr;
};

} // namespace servoprog
