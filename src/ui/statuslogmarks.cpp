#include "statuslogmarks.h"

#include "theme.h"

#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

namespace servoprog {

namespace {

/// A cursor over the whole text of block.
QTextCursor wholeBlock(const QTextBlock& block) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    return cursor;
}

/// Pixels: about two thirds of the log's width.
constexpr int HintWidth = 420;

} // namespace

StatusLogMarks::StatusLogMarks(QPlainTextEdit* log)
    : QObject(log), m_log(log), m_viewport(log->viewport()) {
    m_viewport->installEventFilter(this);
}

QColor StatusLogMarks::colour(LineSeverity severity) {
    switch (severity) {
    case LineSeverity::Info:
        break;
    case LineSeverity::Warning:
        return theme::WarningText;
    case LineSeverity::Error:
        return theme::ErrorText;
    }
    return QColor();
}

void StatusLogMarks::lineAppended() {
    // A new block takes the formats at the log's own cursor, which may stand on a marked line.
    QTextCursor cursor = wholeBlock(m_log->document()->lastBlock());
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.setCharFormat(QTextCharFormat());
}

void StatusLogMarks::markLastLine(const QString& text, LineSeverity severity, const QString& hint) {
    const QTextBlock block = m_log->document()->lastBlock();
    if (severity == LineSeverity::Info || block.text() != text)
        return;
    QTextCursor cursor = wholeBlock(block);
    QTextBlockFormat lineFormat;
    lineFormat.setProperty(SeverityProperty, static_cast<int>(severity));
    if (!hint.isEmpty())
        lineFormat.setProperty(HintProperty, hint);
    cursor.setBlockFormat(lineFormat);
    QTextCharFormat textFormat;
    textFormat.setForeground(colour(severity));
    cursor.setBlockCharFormat(textFormat);
    cursor.setCharFormat(textFormat);
}

QString StatusLogMarks::hintAt(const QPoint& pos) const {
    const QTextCursor cursor = m_log->cursorForPosition(pos);
    // Below the last line the nearest position is still on it: only the line's own height
    // counts.
    QTextCursor lineStart(cursor.block());
    const QRect line = m_log->cursorRect(lineStart);
    if (pos.y() < line.top() || pos.y() > line.bottom())
        return QString();
    return cursor.block().blockFormat().property(HintProperty).toString();
}

bool StatusLogMarks::eventFilter(QObject* watched, QEvent* event) {
    // The viewport sends events while the log around it is being destroyed: the log is not
    // touched before the event is known to be a tooltip request.
    if (event->type() != QEvent::ToolTip || watched != m_viewport)
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = hintAt(help->pos());
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        // Rich text wraps a long explanation, at a width that reads well (a bare paragraph
        // wraps into a narrow column); the escape keeps a model name from a file plain.
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                               .arg(HintWidth)
                               .arg(hint.toHtmlEscaped()),
                           m_log->viewport());
    return true;
}

} // namespace servoprog
