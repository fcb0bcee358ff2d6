#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;

namespace servoprog {

/// The borderless window that asks whether a firmware update may go on when the servo's
/// model can't be determined. Created once, hidden until the update shows it modally; its
/// text, position and confirmed stay as last set between showings.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 442;
    static constexpr int ClientHeight = 196;
    /// Where the update places the window, from the main window's top-left corner.
    static constexpr int OffsetLeft = 170;
    static constexpr int OffsetTop = 200;
    /// messageLabel's text before the update sets one.
    static const QString DefaultText;

    explicit ConfirmDialog(QWidget* parent = nullptr);

    /// The background picture; pressing any mouse button on it drags the window.
    QLabel* picture = nullptr;
    /// The word-wrapping warning text. Plain text: the model name in it comes from a file.
    QLabel* messageLabel = nullptr;
    QPushButton* yesButton = nullptr; // "Yes"
    QPushButton* noButton = nullptr;  // "No"

    /// 1 after Yes, 0 after No; 0 at creation. Closing the window otherwise leaves it alone.
    qint32 confirmed = 0;

    void onYesClicked();
    void onNoClicked();
    /// Starts moving the window as if its caption had been pressed, whatever the button.
    void onPicturePressed(Qt::MouseButton button, const QPoint& globalPos);

    /// The update's use: sets the text, places the window relative to the main window's
    /// top-left corner, shows it modally and gives true only when Yes was pressed during this
    /// showing. Closing it otherwise is a No, even though confirmed may still hold an
    /// earlier Yes: an update that may damage the servo needs a Yes to this question.
    bool confirm(const QString& text, const QPoint& mainWindowTopLeft);

    /// The window's picture, drawn at any size.
    static QPixmap artwork(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Lets the label grow below its 64 pixels when its font needs more for the text.
    void fitLabel();

    /// The window system refused to move the window itself (no window manager, offscreen):
    /// it follows the mouse until the button is released.
    bool m_manualDrag = false;
    bool m_yesThisShowing = false;
    QPoint m_dragOffset;
};

} // namespace servoprog
