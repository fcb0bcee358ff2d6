#pragma once

#include "paramcodec.h"
#include "servoparams.h"

#include <QList>
#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace servoprog {

class FloatSpinEdit;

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

    /// Start-up step: runs the six value-label handlers of the main page in the window's
    /// order so that each label shows its bar's design value.
    void refreshValueLabels();
    /// Start-up step: gives the main page's labels and check boxes the heading's font, angleLabel
    /// its accent colour, and the other five spin edits the style of level1TimeEdit. The identity
    /// labels are the window's and not touched here.
    void applyFonts();

    // Conversions between the controls and a parameter block (the caller picks the pair from
    // the servo kind). Decoding never changes the block; encoding is an overlay.
    void decodeMainPage(const ServoParams& block);
    void encodeMainPage(ServoParams& block) const;
    void decodeSecondKindPage(const ServoParams& block);
    void encodeSecondKindPage(ServoParams& block) const;
    /// What the controls of both pages hold, for WRITE and SAVE to lay over a block.
    ServoSettings settings() const;

    /// With a reason, every control of both pages is unavailable (disabled, and its tooltip
    /// says why before what it does); empty, they are available again, each as its interlock
    /// allows. Values and interlocks go on working underneath, so a block decoded meanwhile
    /// is shown.
    void setUnavailable(const QString& reason);
    bool available() const { return m_unavailableReason.isEmpty(); }
    QString unavailableReason() const { return m_unavailableReason; }
    /// The controls and their labels, both pages, in page order.
    QList<QWidget*> controls() const;

    // Value-label handlers (OnChange of their track bar).
    void onAngleChanged();
    void onNeutralChanged();
    void onDampingChanged();
    void onPwmChanged();
    void onSensitivityChanged();
    /// Also hides ppmRangeBar: the standard range is never the user's to choose.
    void onPpmRangeChanged();
    void onSecondPwmChanged();
    void onProptlChanged();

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

    MainParams mainParamsFromControls() const;
    SecondKindParams secondKindParamsFromControls() const;
    /// Enables every control as far as the interlocks and the editor's availability allow: a
    /// pulse-range box while the other is clear, the overload levels while protection is on.
    void applyEnabled();

    bool eventFilter(QObject* watched, QEvent* event) override;

    QString m_unavailableReason;
};

} // namespace servoprog
