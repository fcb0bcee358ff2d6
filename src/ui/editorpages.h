#pragma once

#include "paramcodec.h"
#include "servokinds.h"
#include "servoparams.h"
#include "settingstable.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace servoprog {

class FloatSpinEdit;

/// One control of the editor and the setting it shows: what the window's aids (undo, change
/// marks, tooltips, accessible names, tab order) know of it. Its kind of widget is the one its
/// settings row names (QSlider, QCheckBox, QComboBox, FloatSpinEdit).
struct EditorControl {
    SettingId id;
    /// 1..3 for a control of one overload level, 0 for a setting shown once.
    int level = 0;
    QWidget* input = nullptr;
    /// Its value label or caption; null for a check box, which is its own caption. The controls
    /// of one overload level share theirs.
    QLabel* caption = nullptr;
    /// What assistive technology calls it where its caption alone doesn't say (%1: the
    /// caption's words); null: named by its caption.
    const char* accessibleName = nullptr;
    /// False for a control that follows the others and is never the user's to set (the
    /// standard pulse range): no mark, no tooltip, no tab stop, but still undone and redone.
    bool shown = true;
    /// Its value in decoded settings, in the control's own units: settingValue() for its
    /// page's kind.
    std::function<double(const ServoSettings& settings, int level)> valueIn = nullptr;

    /// The widget a change mark sits beside and the user reads the setting's name on.
    QWidget* named() const;
};

/// The parameter editor: every control of the main parameter page (kind-3 servos) and of the
/// second-kind page (kind-4 servos), their value labels and interlocks, and the conversions
/// between the controls and a parameter block. The controls are the editor's state; nothing
/// here keeps a second copy of the values.
///
/// The pages themselves, their artwork, the identity labels and group boxes belong to the
/// window; this object only places its controls on them, with the style sheet they share.
class EditorPages : public QObject {
    Q_OBJECT
public:
    /// Creates the controls on mainPage (mainParameterPage) and secondKindPage (secondKindPage),
    /// both 761 x 353, with their design values. Value labels keep their design captions until
    /// refreshValueLabels() or a change of their track bar.
    EditorPages(QWidget* mainPage, QWidget* secondKindPage, QObject* parent = nullptr);

    /// Start-up step: every value label of the main page shows its bar's design value. The
    /// second-kind page's keep their captions until a block is decoded or their bars move.
    void refreshValueLabels();
    /// Start-up step: gives the main page's labels and check boxes the heading's font, angleLabel
    /// its accent colour, and the other five spin edits the style of level1TimeEdit. The identity
    /// labels are the window's and not touched here.
    void applyFonts();

    // Conversions between the controls and a parameter block (the caller picks the pair from
    // the servo kind), by the page's controls and the value API (settingvalues.h). Decoding
    // never changes the block: it sets the controls as setValues() does, each only where the
    // block holds its value. Encoding is an overlay.
    void decodeMainPage(const ServoParams& block);
    void encodeMainPage(ServoParams& block) const;
    void decodeSecondKindPage(const ServoParams& block);
    void encodeSecondKindPage(ServoParams& block) const;
    /// What the controls of both pages hold, for WRITE and SAVE to lay over a block.
    ServoSettings settings() const;

    /// A control and the value it is to show, in its setting's units (valueOf()).
    struct ControlValue {
        const EditorControl* control;
        double value;
    };
    /// Sets controls (of either page, in page order) to their values in the one order the
    /// interlocks allow: the check boxes first, the ones being cleared before the ones being
    /// ticked, as a pulse-range box is refused while the other is ticked; their handlers
    /// rescale the angle and make the levels available, so the other controls follow, in page
    /// order, and have the last word. A spin edit takes its value as it stands, even outside
    /// its editing range. Decoding a block and undoing a step both set the controls this way.
    void setValues(const std::vector<ControlValue>& values);
    /// What a control holds, in its setting's units (settingValue()).
    static double valueOf(const EditorControl& control);

    /// With a reason, every control of both pages is unavailable (disabled, and its tooltip
    /// says why before what it does); empty, they are available again, each as its interlock
    /// allows. Values and interlocks go on working underneath, so a block decoded meanwhile
    /// is shown.
    void setUnavailable(const QString& reason);
    bool available() const { return m_unavailableReason.isEmpty(); }
    QString unavailableReason() const { return m_unavailableReason; }
    /// The controls and their labels, both pages, in page order.
    QList<QWidget*> controls() const;
    /// The controls of a page in the order of its kind's settings (levels in order within
    /// each), one for each setting and, for a setting of the overload levels, one per level.
    const std::vector<EditorControl>& pageControls(EditorPage page) const;
    /// The pages the editor has, in the order their controls are walked.
    static constexpr EditorPage Pages[] = {EditorPage::Main, EditorPage::SecondKind};
    /// Both pages' controls, the main page's first.
    std::vector<const EditorControl*> allControls() const;
    /// The control of a setting on a page (level 0 for a setting shown once); null for none.
    const EditorControl* controlFor(EditorPage page, SettingId id, int level = 0) const;

    /// A track bar's value label says what its position means, as the bar's settings row
    /// words it (OnChange of every track bar).
    void showValue(const EditorControl& control);
    /// The standard range's label; also hides ppmRangeBar: the standard range is never the
    /// user's to choose.
    void onPpmRangeChanged();

    // Switch and interlock handlers (OnClick of their check box: every change of state).
    void onOverloadClicked();
    void onNarrowBandClicked();
    void onSsrClicked();

    // Main parameter page (mainParameterPage).
    QLabel* mainHeading = nullptr; // hidden heading "Basic Parameter"; its font is the page's
    QSlider* angleBar = nullptr;
    QSlider* neutralBar = nullptr;
    QSlider* dampingBar = nullptr;
    QSlider* pwmBar = nullptr;
    QSlider* sensitivityBar = nullptr;
    QSlider* ppmRangeBar = nullptr;     // never shown
    QLabel* angleLabel = nullptr;       // angle
    QLabel* neutralLabel = nullptr;     // neutral
    QLabel* dampingLabel = nullptr;     // damping
    QLabel* pwmLabel = nullptr;         // PWM
    QLabel* sensitivityLabel = nullptr; // sensitivity
    QLabel* ppmRangeLabel = nullptr;    // PPM range, never shown
    QCheckBox* softStartBox = nullptr;
    QCheckBox* inversionBox = nullptr;
    QCheckBox* narrowBandBox = nullptr;
    QCheckBox* ssrBox = nullptr;
    QCheckBox* overloadBox = nullptr;
    QComboBox* lostSignalBox = nullptr;
    QLabel* lostSignalCaption = nullptr;
    QLabel* level1Caption = nullptr;
    QLabel* level2Caption = nullptr;
    QLabel* level3Caption = nullptr;
    FloatSpinEdit* level1TimeEdit = nullptr;
    FloatSpinEdit* level1PwmEdit = nullptr;
    FloatSpinEdit* level2TimeEdit = nullptr;
    FloatSpinEdit* level2PwmEdit = nullptr;
    FloatSpinEdit* level3TimeEdit = nullptr;
    FloatSpinEdit* level3PwmEdit = nullptr;

    // Second-kind page (secondKindPage).
    QLabel* secondHeading = nullptr; // hidden heading "Basic Parameter"
    QSlider* secondPwmBar = nullptr;
    QSlider* proptlBar = nullptr;
    QLabel* secondPwmLabel = nullptr; // PWM
    QLabel* proptlLabel = nullptr;    // ProPTL
    QCheckBox* secondInversionBox = nullptr;

private:
    void createMainPage(QWidget* page);
    void createSecondKindPage(QWidget* page);
    void nameControls();
    void connectHandlers();
    /// Ties every control to its setting and puts each page's in its kind's order.
    void listControls();

    /// Sets a page's controls from a block by its kind's slots.
    void decodePage(EditorPage page, const ServoParams& block);
    /// Enables every control as far as the interlocks and the editor's availability allow: a
    /// pulse-range box while the other is clear, the overload levels while protection is on.
    void applyEnabled();

    bool eventFilter(QObject* watched, QEvent* event) override;

    QString m_unavailableReason;
    std::vector<EditorControl> m_mainControls;
    std::vector<EditorControl> m_secondKindControls;
};

} // namespace servoprog
