/*
 * Widgets and helpers for the frameless window. File dialogs are opened in a remembered folder
 * when it still exists, and any completion popup is hidden after they close. PictureBox passes
 * every raw press out through pressed and emits clicked only for a left press followed by a left
 * release inside it; pressed suits WindowDragger::begin. begin asks the window system to move the
 * window, and if that is refused, the filter on each handle moves the window by hand until a
 * button is released. CornerButton paints itself from theme colours and keeps a hover flag for
 * that.
 */
#include "widgets.h"

#include "theme.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace servoprog {

QString runFileDialogModally(QFileDialog* dialog) {
    // exec blocks in a local event loop until the dialog closes; the popups are hidden before the
    // selection is read.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // A name typed and confirmed with Enter can leave the completion list on screen while the
    // handler goes on; a dialog kept for next time must not keep it, so close it here.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    // Both cancel and an accepted dialog with nothing selected give an empty string.
    if (!accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().constFirst();
}

QString folderKey(const char* name) {
    // For example, name "export" gives "folders/export"; name must be a NUL-terminated Latin-1
    // string.
    return QLatin1String("folders/") + QLatin1String(name);
}

QString runFileDialogIn(QFileDialog* dialog, const QString& folder,
                        const std::function<QString(QFileDialog*)>& run) {
    // A folder since removed (or on a medium not mounted now) leaves the dialog where it was.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
    // run decides how the dialog is shown (runFileDialogModally, for one), so the folder rule
    // stays the same for every caller.
    return run(dialog);
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPixmap(const QPixmap& pixmap) {
    m_pixmap = pixmap;
    // Only schedules a repaint; the new pixmap is drawn on the next paintEvent.
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the whole widget, so the pixmap's aspect ratio is not kept.
    p.drawPixmap(rect(), m_pixmap);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a click. pressed goes out for every button before that, and accepting
    // the event keeps it from reaching the parent.
    m_pressInside = event->button() == Qt::LeftButton;
    emit pressed(event->button(), event->globalPosition().toPoint());
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // Pressing inside, dragging out and releasing outside gives no click. The flag is cleared on
    // every release, so a release with no matching press never clicks.
    const bool click = m_pressInside && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressInside = false;
    if (click)
        emit clicked();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click comes here and not to mousePressEvent, so it never arms a
    // click: a double click gives one clicked and then doubleClicked.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

CornerButton::CornerButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // By keyboard only: a click must not take the focus (and its mark) from the editor.
    setFocusPolicy(Qt::TabFocus);
}

void CornerButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return or keypad Enter, with no modifier besides the keypad flag, clicks. Auto-repeat is
    // ignored so that holding the key clicks once. Space and other keys go to the base class.
    if (enter && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CornerButton::enterEvent(QEnterEvent* event) {
    // m_hover lightens the base colour in paintEvent.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CornerButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CornerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor base = theme::Accent;
    // Disabled wins over pressed, and pressed wins over hover.
    if (!isEnabled())
        base = QColor(0x33, 0x36, 0x38);
    else if (isDown())
        base = base.darker(135);
    else if (m_hover)
        base = base.lighter(125);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // When pressed, lighter(100) keeps the top stop at base, so the face looks flatter.
    g.setColorAt(0, base.lighter(isDown() ? 100 : 118));
    g.setColorAt(1, base.darker(118));
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.drawPath(path);
    if (isEnabled() && !isDown()) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(r.topLeft() + QPointF(3, 1), r.topRight() + QPointF(-3, 1));
    }
    // Inside the edge: the column's buttons sit closer together than a frame outside needs.
    if (hasFocus()) {
        // The colour of the editor's focus mark, so both say the same.
        QPen focus(theme::Accent.lighter(190));
        focus.setWidthF(1.5);
        p.setPen(focus);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2);
    }
    QFont f = font();
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(f);
    p.setPen(isEnabled() ? theme::Text : theme::DimText.darker(140));
    // While pressed, the caption drops one pixel.
    p.drawText(rect().translated(0, isDown() ? 1 : 0), Qt::AlignCenter, text());
}

// Parented to the window, so it is destroyed with it.
WindowDragger::WindowDragger(QWidget* window) : QObject(window), m_window(window) {}

void WindowDragger::addHandle(QWidget* handle) {
    // The filter only continues a drag; begin must start it.
    handle->installEventFilter(this);
}

void WindowDragger::begin(const QPoint& globalPos) {
    emit dragStarted();
    QWindow* handle = m_window->windowHandle();
    // startSystemMove returns false where unsupported, and then eventFilter moves the window
    // itself.
    m_manual = !(handle && handle->startSystemMove());
    // Press at (500, 300) with the window at (400, 250): offset (100, 50), so the mouse at (520,
    // 310) puts the window at (420, 260).
    m_offset = globalPos - m_window->pos();
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Moves only while a button is held, and consumes the move.
        if (m_manual && e->buttons() != Qt::NoButton) {
            m_window->move(e->globalPosition().toPoint() - m_offset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // Ends a manual drag; the release itself is passed on.
        m_manual = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace servoprog
