#include "theme.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace servoprog::theme {

namespace {

// The step arrows, compiled in as the XPM texts they are drawn in.
#include "art/arrow-down-dim.xpm"
#include "art/arrow-down-light.xpm"
#include "art/arrow-up-dim.xpm"
#include "art/arrow-up-light.xpm"

QFont firstAvailable(const QStringList& families, int pixelSize) {
    QFont font;
    // The font database answers slowly and the installed families don't change while the
    // program runs: asked once.
    static const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

/// The pixels of an antialiased one-pixel line from a to b (level or upright) on pixel
/// edges, half its colour on either side, as a filled rectangle: stroking the strips' grain
/// and the pages' grid as lines cost more than building the rest of the window.
void hairline(QPainter& p, QPoint a, QPoint b, const QColor& colour) {
    const QRectF line = QRectF(QPointF(a), QPointF(b)).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
    // Qt shares a fill of more than about 48 antialiased rows out among its worker threads and
    // waits for them; for a line one pixel wide that hand-over costs far more than the fill
    // itself. So an upright line goes in pieces of whole rows, short enough to stay here.
    constexpr int RowsAtOnce = 32;
    for (qreal top = line.top(); top < line.bottom();) {
        const qreal bottom = std::min(line.bottom(), std::floor(top) + RowsAtOnce);
        p.fillRect(QRectF(line.left(), top, line.width(), bottom - top), colour);
        top = bottom;
    }
}

void brushedBase(QPainter& p, const QRect& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
    // Fine horizontal grain, drawn rather than loaded, so the strips stay crisp at any size.
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        const int shade = ((y * 7919) % 13) - 6;
        hairline(p, QPoint(r.left(), y), QPoint(r.right(), y),
                 QColor(255, 255, 255, 5 + qAbs(shade)));
    }
}

} // namespace

QFont windowFont() {
    return firstAvailable({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                           QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                           QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")},
                          11);
}

QFont displayFont(int pointSize, bool bold) {
    QFont font =
        firstAvailable({QStringLiteral("Agency FB"), QStringLiteral("Nimbus Sans Narrow"),
                        QStringLiteral("DejaVu Sans Condensed"),
                        QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")},
                       pointSize * 4 / 3);
    font.setBold(bold);
    return font;
}

QPixmap titleStrip(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(QPoint(0, 0), size);
    brushedBase(p, r, QColor(0x3a, 0x2c, 0x27), QColor(0x1b, 0x13, 0x11));

    // The recessed screen the status log sits on (16, 8, 633 x 73 on the sheet; the strip
    // starts at 8) and the small one beside it for the spare memo.
    auto screen = [&](QRectF s) {
        QPainterPath path;
        path.addRoundedRect(s, 4, 4);
        QLinearGradient g(s.topLeft(), s.bottomLeft());
        g.setColorAt(0, QColor(0x0c, 0x0a, 0x09));
        g.setColorAt(1, QColor(0x17, 0x13, 0x11));
        p.fillPath(path, g);
        p.setPen(QPen(QColor(0, 0, 0, 200), 1));
        p.drawPath(path);
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawLine(s.bottomLeft() + QPointF(4, 0.5), s.bottomRight() + QPointF(-4, 0.5));
    };
    screen(QRectF(5.5, 5.5, 639, 77));
    screen(QRectF(649.5, 5.5, 63, 77));

    // A brand plate at the right end.
    QRectF plate(718.5, 8.5, 26, 71);
    QLinearGradient pg(plate.topLeft(), plate.topRight());
    pg.setColorAt(0, QColor(0x52, 0x5b, 0x61));
    pg.setColorAt(1, QColor(0x3a, 0x42, 0x47));
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.setBrush(pg);
    p.drawRoundedRect(plate, 3, 3);
    p.save();
    p.translate(plate.center());
    p.rotate(-90);
    QFont f = windowFont();
    f.setPixelSize(10);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(f);
    p.setPen(Text);
    p.drawText(QRectF(-34, -8, 68, 16), Qt::AlignCenter, QStringLiteral("SERVO"));
    p.restore();

    p.setPen(QPen(QColor(0x6a, 0x74, 0x7a), 1));
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    return pm;
}

QPixmap bottomStrip(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(QPoint(0, 0), size);
    brushedBase(p, r, QColor(0x1b, 0x13, 0x11), QColor(0x33, 0x27, 0x22));
    p.setPen(QPen(QColor(0x6a, 0x74, 0x7a), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));

    // Socket for the connection indicator (at 16, 447 on the sheet: 8, 10 on the strip).
    QRectF socket(4.5, 6.5, 62, 31);
    p.setPen(QPen(QColor(0, 0, 0, 180), 1));
    p.setBrush(QColor(0x10, 0x0c, 0x0b));
    p.drawRoundedRect(socket, 15, 15);

    QFont f = windowFont();
    f.setPixelSize(11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(f);
    p.setPen(DimText);
    p.drawText(QRectF(76, 0, 300, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("USB SERVO PROGRAMMER"));

    // The brand at the right end doubles as the link to the web site.
    QFont brand = windowFont();
    brand.setPixelSize(17);
    brand.setBold(true);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(brand);
    QRectF brandBox(600, 0, 142, size.height());
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(brandBox.translated(1, 1), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("servoprog"));
    p.setPen(Text);
    p.drawText(brandBox, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("servoprog"));
    return pm;
}

void paintPageBackground(QPainter& p, QSize size, const QString& caption) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(QPoint(0, 0), size);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Panel.lighter(118));
    g.setColorAt(0.25, Panel);
    g.setColorAt(1, Panel.darker(125));
    p.fillRect(r, g);
    // A faint engineering grid, denser near the top where the headings sit.
    const QColor grid(255, 255, 255, 9);
    for (int x = 8; x < size.width(); x += 24)
        hairline(p, QPoint(x, 0), QPoint(x, size.height()), grid);
    for (int y = 8; y < size.height(); y += 24)
        hairline(p, QPoint(0, y), QPoint(size.width(), y), grid);
    if (!caption.isEmpty()) {
        QFont f = windowFont();
        f.setPixelSize(12);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        p.setFont(f);
        p.setPen(QColor(0x7d, 0x88, 0x8f));
        p.drawText(QRect(16, 4, 400, 22), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.setPen(QPen(Accent, 1));
        p.drawLine(QPointF(16, 27.5), QPointF(size.width() - 140, 27.5));
    }
}

void paintStepArrow(QPainter& p, const QRect& button, bool up, bool enabled) {
    // Decoded from the compiled-in texts once. Named as image files in a style sheet instead,
    // each would make Qt load every image format plugin to ask whether it wants the file.
    static const QImage arrows[2][2] = {{QImage(arrow_down_dim), QImage(arrow_down_light)},
                                        {QImage(arrow_up_dim), QImage(arrow_up_light)}};
    const QImage& arrow = arrows[up][enabled];
    p.drawImage(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, arrow.size(), button), arrow);
}

namespace {

QPixmap indicator(int side, QColor colour, bool connected) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, side - 2, side - 2);
    QRadialGradient halo(r.center(), side / 2.0);
    halo.setColorAt(0, colour.lighter(150));
    halo.setColorAt(0.55, colour);
    halo.setColorAt(1, colour.darker(260));
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.setBrush(halo);
    p.drawEllipse(r);
    // The USB trident when connected, a struck-out plug when not.
    p.setPen(QPen(QColor(255, 255, 255, 230), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    const qreal u = side / 25.0;
    if (connected) {
        p.drawLine(c + QPointF(0, 7 * u), c + QPointF(0, -6 * u));
        p.drawLine(c + QPointF(0, -6 * u), c + QPointF(-2 * u, -3.5 * u));
        p.drawLine(c + QPointF(0, -6 * u), c + QPointF(2 * u, -3.5 * u));
        p.drawLine(c + QPointF(0, 3 * u), c + QPointF(-5 * u, -1 * u));
        p.drawLine(c + QPointF(0, 1 * u), c + QPointF(5 * u, -2 * u));
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(c + QPointF(-5 * u, -1.5 * u), 1.2 * u, 1.2 * u);
        p.drawRect(QRectF(c + QPointF(4 * u, -3.2 * u), QSizeF(2 * u, 2 * u)));
    } else {
        p.drawRoundedRect(QRectF(c + QPointF(-3.5 * u, -2 * u), QSizeF(7 * u, 6 * u)), u, u);
        p.drawLine(c + QPointF(-1.5 * u, -2 * u), c + QPointF(-1.5 * u, -5 * u));
        p.drawLine(c + QPointF(1.5 * u, -2 * u), c + QPointF(1.5 * u, -5 * u));
        p.drawLine(c + QPointF(0, 4 * u), c + QPointF(0, 7 * u));
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-7 * u, 7 * u), c + QPointF(7 * u, -7 * u));
    }
    return pm;
}

} // namespace

QPixmap connectedIndicator(int side) {
    return indicator(side, Glow, true);
}

QPixmap disconnectedIndicator(int side) {
    return indicator(side, Warn.darker(115), false);
}

QPixmap appIcon(int side) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side / 64.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(Panel);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Accent);
    p.drawRoundedRect(QRectF(12, 22, 40, 26), 5, 5);
    p.setBrush(Text);
    p.drawEllipse(QPointF(24, 35), 7, 7);
    p.setPen(QPen(Text, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 35), QPointF(46, 14));
    return pm;
}

QPalette windowPalette(QPalette pal) {
    pal.setColor(QPalette::Window, Frame);
    pal.setColor(QPalette::WindowText, Text);
    pal.setColor(QPalette::Base, Panel.darker(140));
    pal.setColor(QPalette::Text, Text);
    pal.setColor(QPalette::Button, Accent);
    pal.setColor(QPalette::ButtonText, Text);
    pal.setColor(QPalette::Highlight, Accent.lighter(130));
    return pal;
}

QString styleSheet() {
    // Text takes its colour from the window's palette: a rule for every widget here would have
    // each of them work it out through the style sheet when first shown.
    return QStringLiteral(R"(
QPlainTextEdit#Memo1 {
    background: transparent; border: none; color: #c8f0d0;
    selection-background-color: #485157;
}
QPlainTextEdit#cxm1 { background: transparent; border: none; color: white; }
QGroupBox {
    border: 1px solid #485157; border-radius: 4px; margin-top: 0px;
    background: rgba(0, 0, 0, 60);
}
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: #485157; border-radius: 3px; min-height: 16px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle:horizontal { background: #485157; border-radius: 3px; min-width: 16px; }
QProgressBar#pbUpdate {
    border: 1px solid #485157; border-radius: 4px; background: #120d0b;
    color: #e8e4df; text-align: center;
}
QProgressBar#pbUpdate::chunk {
    border-radius: 3px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #7fe0a4, stop:1 #3f9a63);
}
QLabel#lblChanged { color: #e0a84e; }
QToolTip { background: #231815; color: #e8e4df; border: 1px solid #485157; }
)");
}

} // namespace servoprog::theme
