#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QPainter;

namespace servoprog::theme {

// The window's colours. Panel and accent are the product's own; the rest is derived.
inline const QColor Panel{0x23, 0x18, 0x15};   // working area
inline const QColor Accent{0x48, 0x51, 0x57};  // link edit, rectangles, buttons
inline const QColor Heading{0x47, 0x50, 0x56}; // the editor's first heading
inline const QColor Frame{0x12, 0x0d, 0x0b};   // window background behind everything
inline const QColor Text{0xe8, 0xe4, 0xdf};
inline const QColor DimText{0x9a, 0x93, 0x8c};
inline const QColor Glow{0x5e, 0xd0, 0x8a};    // adapter connected
inline const QColor Warn{0xd0, 0x5e, 0x4e};    // no adapter
inline const QColor Changed{0xe0, 0xa8, 0x4e}; // an editor setting the servo doesn't hold yet
// Status-log lines that stand out from the log's own colour: errors, and warnings that let
// the operation go on.
inline const QColor ErrorText{0xff, 0x7a, 0x68};
inline const QColor WarningText{0xf0, 0xd0, 0x60};
// The mark that says the adapter is the simulator.
inline const QColor SimulatedMark{0x6c, 0xb8, 0xf0};

/// "MS Sans Serif" 8 pt where it exists, a plain sans of the same size elsewhere.
QFont windowFont();
/// The window's colours over palette: dark frame, light text, the accent on buttons.
QPalette windowPalette(QPalette palette);
/// The condensed display face of the auxiliary sheet ("Agency FB" where it exists).
QFont displayFont(int pointSize, bool bold);

QPixmap titleStrip(QSize size); // titleStrip: behind the status log
QPixmap
bottomStrip(QSize size); // bottomStrip: connection indicator on the left, brand on the right
/// Paints a parameter page's background straight onto p: a page-sized picture would hold
/// a megabyte for what costs a millisecond to draw.
void paintPageBackground(QPainter& p, QSize size, const QString& caption);
/// One of the editor's 7 x 4 step arrows, centred in button: light, or dim on a disabled control.
void paintStepArrow(QPainter& p, const QRect& button, bool up, bool enabled);
QPixmap connectedIndicator(int side);
QPixmap disconnectedIndicator(int side);
/// The application icon (window managers, the desktop entry).
QPixmap appIcon(int side);

/// Style sheet for the whole window: scroll bars, memos, group boxes, spin edits.
QString styleSheet();

} // namespace servoprog::theme
