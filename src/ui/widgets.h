#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>

class QFileDialog;

namespace servoprog {

/// Shows a file dialog modally: the path chosen, or empty when cancelled.
QString runFileDialogModally(QFileDialog* dialog);

/// The key under which the folder last chosen in the file dialog name is remembered.
QString folderKey(const char* name);
/// Runs dialog through run, opened in folder when that is one still, and gives the path
/// chosen (empty: cancelled).
QString runFileDialogIn(QFileDialog* dialog, const QString& folder,
                        const std::function<QString(QFileDialog*)>& run);

/// A picture that may be clicked (the window's TImage stand-in). Without a pixmap it is an
/// invisible click area over whatever lies beneath.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    void setPixmap(const QPixmap& pixmap);
    const QPixmap& pixmap() const { return m_pixmap; }

signals:
    void clicked();
    void doubleClicked();
    /// Any button, before any click handling; the window drag hangs on this.
    void pressed(Qt::MouseButton button, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_pixmap;
    bool m_pressInside = false;
};

/// The button column's rounded buttons: flat accent colour, light caption, corner radius 3.
/// Tab reaches them (a click leaves the focus where it was); Space or Enter presses the one
/// that has the focus, which shows a light frame inside its edge.
class CornerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CornerButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {89, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_hover = false;
};

/// Moves a frameless window while a mouse button is held on one of its handles. Asks the
/// window system first (it then runs its own move loop); where that is refused (no window
/// manager, offscreen) it follows the mouse itself.
class WindowDragger : public QObject {
    Q_OBJECT
public:
    explicit WindowDragger(QWidget* window);
    /// The window follows the mouse over handle once begin() has started a drag.
    void addHandle(QWidget* handle);
    /// Starts a drag as if a button went down at globalPos.
    void begin(const QPoint& globalPos);

signals:
    void dragStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_manual = false;
    QPoint m_offset;
};

} // namespace servoprog
