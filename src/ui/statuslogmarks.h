#pragma once

#include "statushints.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTextFormat>

class QPlainTextEdit;
class QPoint;

namespace servoprog {

/// Makes the status log's errors and warnings stand out: each one in its colour, and its
/// explanation as the tooltip of its line. The lines keep their text; only their format
/// carries the marks.
class StatusLogMarks : public QObject {
    Q_OBJECT
public:
    /// Where a line's block format keeps its explanation and its severity.
    static constexpr int HintProperty = QTextFormat::UserProperty + 1;
    static constexpr int SeverityProperty = QTextFormat::UserProperty + 2;

    /// Watches log's viewport for tooltip requests; log must outlive this.
    explicit StatusLogMarks(QPlainTextEdit* log);

    /// The line just appended starts plain, whatever the line before it or the log's cursor
    /// carried.
    void lineAppended();
    /// Marks the last line, if it reads text, as severity with hint.
    void markLastLine(const QString& text, LineSeverity severity, const QString& hint);
    /// The explanation of the line at pos (the viewport's coordinates); empty for none.
    QString hintAt(const QPoint& pos) const;

    static QColor colour(LineSeverity severity);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_log;
    QObject* m_viewport;
};

} // namespace servoprog
