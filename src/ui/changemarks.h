#pragma once

#include "servoparams.h"

#include <QObject>
#include <QStringList>

#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace servoprog {

class EditorPages;

/// Marks every setting the editor shows differently from the servo's block as last known (a
/// small dot before its label) and says how many differ; while editing without a servo, from
/// the file opened or saved (or the factory block). Without a block nothing is marked.
class ChangeMarks : public QObject {
    Q_OBJECT
public:
    /// countLabel shows "N settings differ from the servo" (or the file, or the factory
    /// settings); hidden when none do.
    ChangeMarks(EditorPages* editor, QLabel* countLabel, QObject* parent = nullptr);

    /// What the editor is compared with.
    enum class Against {
        Servo,   // the servo's block as far as the session knows it
        File,    // a parameter file opened or saved while editing without a servo
        Factory, // the factory block editing without a servo starts from
    };

    /// The block to compare with; kind KindNone: none.
    void setReference(int kind, const ServoParams& block, Against against = Against::Servo);
    Against against() const { return m_against; }
    /// Compares the editor with the reference again.
    void refresh();

    /// The captions of the settings that differ, in page order.
    QStringList changed() const { return m_changed; }
    /// Whether the setting shown by control (a value label, check box, caption) is marked.
    bool isMarked(const QWidget* control) const;

private:
    struct Mark {
        QWidget* control;
        QWidget* dot;
        QString caption;
    };
    Mark& markFor(QWidget* control, const QString& caption);

    EditorPages* m_editor;
    QLabel* m_count;
    int m_kind = 0;
    Against m_against = Against::Servo;
    std::optional<ServoParams> m_reference;
    std::vector<Mark> m_marks;
    QStringList m_changed;
};

} // namespace servoprog
