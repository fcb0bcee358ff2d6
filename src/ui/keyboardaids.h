#pragma once

#include <QWidget>

namespace servoprog {

class EditorPages;

/// Tab goes through each editor page as it reads: the track bars top to bottom, then the check
/// boxes and the lost-signal choice, then the overload levels; from there on through buttons
/// (the button column, top to bottom) and round to the page's first control again.
void setEditorTabOrder(EditorPages& editor, const QList<QWidget*>& buttons = {});

/// What assistive technology needs from the editor and that the screen shows in other ways:
/// every track bar, check box, choice and spin edit a name; the tooltips of every control and
/// label as plain-text descriptions (kept up to date as the tooltips change); and each track
/// bar's value as its value label shows it ("100 %", where the bar's position is 255).
void makeEditorAccessible(EditorPages& editor);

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
