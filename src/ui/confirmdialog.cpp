/*
 * Builds a fixed-size, frameless modal dialog that asks whether a firmware update may go ahead,
 * with a painted background, a wrapping warning text and Yes/No buttons. The constructor places
 * every child at fixed pixel positions over a label showing the picture from artwork. That label's
 * event filter turns presses on it into window drags, since the window has no caption bar. confirm
 * sets the text, refits the label, positions the window at an offset from the main window and
 * blocks in exec. onYesClicked records the answer for that showing only, and confirm clears that
 * record before each exec.
 */
#include "confirmdialog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace servoprog {

namespace {

// The main window's colours; the confirmation window must look like part of it.
const QColor Panel{0x23, 0x18, 0x15};
const QColor Accent{0x48, 0x51, 0x57};
const QColor DimText{0x9a, 0x93, 0x8c};
const QColor Caution{0xd9, 0xa4, 0x41};

// 16 + 417 = 433, leaving 9 pixels of the 442-pixel width right of the text.
constexpr int LabelWidth = 417;
constexpr int LabelHeight = 64;
/// Down to the tray around the buttons.
constexpr int LabelMaxHeight = 128 - 48;

// Sets the first family in the list that the font database reports as installed
// (case-insensitively) as the font's family, then also passes the whole list as its families
// before setting size and weight.
QFont font(const QStringList& families, int pixelSize, bool bold) {
    QFont f;
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            f.setFamily(family);
            break;
        }
    }
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont sansSerif(int pixelSize, bool bold) {
    return font({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                 QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")},
                pixelSize, bold);
}

QFont arial(int pixelSize) {
    return font({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")},
                pixelSize, false);
}

// Pressed buttons get 2 pixels of top padding, so their text shifts down as if pushed in.
const char ButtonStyle[] = R"(
QPushButton {
    color: white;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b656b, stop:1 #394146);
    border: 1px solid #0e0a09; border-radius: 4px;
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
    stop:0 #68747a, stop:1 #434c52); }
QPushButton:pressed { background: #2c3236; padding-top: 2px; }
QPushButton:focus { border: 1px solid #9aa9b2; }
)";

} // namespace

const QString ConfirmDialog::DefaultText = QStringLiteral(
    "Unable to determine the current module model.The firmware you currently select is "
    "suitable for module AAA.If you select an inappropriate firmware to update to the current "
    "module, it may cause damage.Please select YES to update, else please choose No.");

ConfirmDialog::ConfirmDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    // 442 by 196, matching the picture drawn below.
    setFixedSize(ClientWidth, ClientHeight);
    setFont(sansSerif(11, false));
    setStyleSheet(QLatin1String(ButtonStyle));

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("img1"));
    picture->setGeometry(0, 0, ClientWidth, ClientHeight);
    // The picture is drawn once at the dialog's size and fills the client area; every other child
    // is created after it, so they stack above it.
    picture->setPixmap(artwork(size()));
    picture->installEventFilter(this);

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("ilbl1"));
    messageLabel->setGeometry(16, 48, LabelWidth, LabelHeight);
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageLabel->setFont(arial(13));
    messageLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Pressing on the text drags like pressing on the picture around it.
    messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    messageLabel->setText(DefaultText);
    // Fits the label to the default text, so the window has a valid layout before the first
    // confirm.
    fitLabel();

    yesButton = new QPushButton(QStringLiteral("Yes"), this);
    yesButton->setObjectName(QStringLiteral("btn1"));
    // Both buttons span y 138 to 171, inside the painted tray from 128.5 to 181.5.
    yesButton->setGeometry(56, 138, 113, 33);
    yesButton->setFont(sansSerif(13, true));
    noButton = new QPushButton(QStringLiteral("No"), this);
    noButton->setObjectName(QStringLiteral("btn2"));
    noButton->setGeometry(264, 138, 113, 33);
    noButton->setFont(sansSerif(13, true));
    setTabOrder(yesButton, noButton);
    // Yes starts with focus, so the sheet's focus border shows on it.
    yesButton->setFocus();

    connect(yesButton, &QPushButton::clicked, this, &ConfirmDialog::onYesClicked);
    connect(noButton, &QPushButton::clicked, this, &ConfirmDialog::onNoClicked);
}

void ConfirmDialog::onYesClicked() {
    // confirmed persists across showings, but only m_yesThisShowing decides what confirm returns.
    confirmed = 1;
    m_yesThisShowing = true;
    close();
}

void ConfirmDialog::onNoClicked() {
    // Leaves m_yesThisShowing false from confirm's reset, so confirm returns false.
    confirmed = 0;
    close();
}

void ConfirmDialog::onPicturePressed(Qt::MouseButton button, const QPoint& globalPos) {
    Q_UNUSED(button);
    QWindow* handle = windowHandle();
    // The window system is asked to move the window; with no native handle, or when it refuses,
    // the filter moves it by hand. The offset is recorded in both cases.
    m_manualDrag = !(handle && handle->startSystemMove());
    // A press at global (600, 400) with the window at (500, 300) gives (100, 100); each later move
    // puts the window at the cursor minus that.
    m_dragOffset = globalPos - pos();
}

bool ConfirmDialog::confirm(const QString& text, const QPoint& mainWindowTopLeft) {
    messageLabel->setText(text);
    fitLabel();
    // A main window at (100, 50) puts the dialog at (270, 250).
    move(mainWindowTopLeft + QPoint(OffsetLeft, OffsetTop));
    // Cleared before exec, so a Yes from an earlier showing can't count for this question.
    m_yesThisShowing = false;
    // Either button's close() ends exec; its result code is not used, the answer comes from
    // m_yesThisShowing.
    exec();
    return m_yesThisShowing;
}

void ConfirmDialog::fitLabel() {
    // Arial's metrics fit the text in 64 pixels; a substitute font may need another line,
    // which goes into the room above the buttons rather than being cut off.
    const int needed = messageLabel->heightForWidth(LabelWidth);
    // needed 40 gives 64 and needed 90 gives 80. A label starting at y 48 thus ends by y 128,
    // where the tray begins.
    messageLabel->resize(LabelWidth, std::clamp(needed, LabelHeight, LabelMaxHeight));
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
    // Events for any other object go straight to QDialog.
    if (watched != picture)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        onPicturePressed(e->button(), e->globalPosition().toPoint());
        // The press is consumed, so nothing beneath the picture handles it.
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Moves by hand only while a system move was refused and some button is still held.
        if (m_manualDrag && e->buttons() != Qt::NoButton) {
            move(e->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The manual drag ends only once no button remains held, so releasing one of two buttons
        // keeps dragging.
        if (e->buttons() == Qt::NoButton)
            m_manualDrag = false;
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

QPixmap ConfirmDialog::artwork(QSize size) {
    // Every pixel is overwritten by the gradient fill below, so the pixmap's initial contents
    // never show.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    // Lighter at the top, the plain panel colour at 30% of the height, darker at the bottom.
    QLinearGradient base(r.topLeft(), r.bottomLeft());
    base.setColorAt(0, Panel.lighter(125));
    base.setColorAt(0.3, Panel);
    base.setColorAt(1, Panel.darker(130));
    p.fillRect(r, base);
    // The main window's fine grain, so the panel reads as the same material.
    for (int y = 0; y < size.height(); y += 2) {
        // (y * 7919) % 13 lies in 0..12, so shade is −6..6 and the alpha is 4..10. For y = 2,
        // 15838 % 13 = 4 gives shade −2 and alpha 6. Only every other row is drawn.
        const int shade = ((y * 7919) % 13) - 6;
        p.setPen(QColor(255, 255, 255, 4 + qAbs(shade)));
        p.drawLine(0, y, size.width(), y);
    }

    // Warning sign and caption across the top; the text starts below them at 48.
    const QPointF sign(28, 23);
    QPainterPath triangle;
    // Around the centre (28, 23): apex (28, 12), base corners (40, 33) and (16, 33).
    triangle.moveTo(sign + QPointF(0, -11));
    triangle.lineTo(sign + QPointF(12, 10));
    triangle.lineTo(sign + QPointF(-12, 10));
    triangle.closeSubpath();
    p.setPen(QPen(Caution.darker(160), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Caution);
    p.drawPath(triangle);
    p.setPen(QPen(Panel, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The exclamation mark is drawn in the panel colour, so it reads as cut out of the yellow
    // triangle.
    p.drawLine(sign + QPointF(0, -4), sign + QPointF(0, 3));
    p.drawPoint(sign + QPointF(0, 6.5));

    QFont caption = sansSerif(12, true);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(caption);
    p.setPen(DimText);
    // Starts at x 50, right of the sign, which reaches x 40.
    p.drawText(QRectF(50, 10, 300, 26), Qt::AlignLeft | Qt::AlignVCenter, tr("FIRMWARE UPDATE"));
    p.setPen(QPen(Accent, 1));
    // The half-pixel y puts the 1-pixel rule on a single pixel row instead of blurring it over
    // two.
    p.drawLine(QPointF(16, 40.5), QPointF(size.width() - 16, 40.5));

    // A recessed tray under the two buttons.
    const QRectF tray(40.5, 128.5, size.width() - 81.0, 53);
    QLinearGradient trayFill(tray.topLeft(), tray.bottomLeft());
    trayFill.setColorAt(0, QColor(0x0c, 0x0a, 0x09, 200));
    trayFill.setColorAt(1, QColor(0x17, 0x13, 0x11, 200));
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.setBrush(trayFill);
    p.drawRoundedRect(tray, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, 24), 1));
    // A faint light line one pixel below the tray's bottom edge, inset 5 pixels at each end.
    p.drawLine(tray.bottomLeft() + QPointF(5, 1), tray.bottomRight() + QPointF(-5, 1));

    // The thin border, with a darker line inside so it holds against any desktop.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Accent, 1));
    // The accent border on the outermost pixel, then a dark line one pixel inside it.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
    return pm;
}

} // namespace servoprog
