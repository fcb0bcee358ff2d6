#pragma once

#include "paramcodec.h"
#include "servoparams.h"

#include <QObject>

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
/// window; this object only places its controls on them.
class EditorPages : public QObject {
    Q_OBJECT
public:
    /// Creates the controls on mainPage (cxtbsht1) and secondKindPage (cxtbsht4), both
    /// 761 x 353, with their design values. Value labels keep their design captions until
    /// refreshValueLabels() or a change of their track bar.
    EditorPages(QWidget* mainPage, QWidget* secondKindPage, QObject* parent = nullptr);

    /// Start-up step: runs the six value-label handlers of the main page in the window's
    /// order so that each label shows its bar's design value.
    void refreshValueLabels();
    /// Start-up step: gives the main page's labels and check boxes the heading's font, lbl2 its
    /// accent colour, and the other five spin edits the style of edtL1Time. The identity labels
    /// are the window's and not touched here.
    void applyFonts();

    // Conversions between the controls and a parameter block (the caller picks the pair from
    // the servo kind). Decoding never changes the block; encoding is an overlay.
    void DecodeParams(const ServoParams& block);
    void EncodeParams(ServoParams& block) const;
    void DecodeSecondKindParams(const ServoParams& block);
    void EncodeSecondKindParams(ServoParams& block) const;
    /// What the controls of both pages hold, for WRITE and SAVE to lay over a block.
    ServoSettings settings() const;

    // Value-label handlers (OnChange of their track bar).
    void rztrAngleChange();
    void rztrNeutralChange();
    void rztrDampingChange();
    void rztrPWMChange();
    void rztrSensiChange();
    /// Also hides rztrPPM: the standard range is never the user's to choose.
    void rztrPPMChange();
    void rztr3Change();
    void rztr2Change();

    // Switch and interlock handlers (OnClick of their check box: every change of state).
    void ckOLproClick();
    void ckNBClick();
    void ckSSRClick();

    // Main parameter page (cxtbsht1).
    QLabel* cxlbl1 = nullptr; // hidden heading "Basic Parameter"; its font is the page's
    QSlider* rztrAngle = nullptr;
    QSlider* rztrNeutral = nullptr;
    QSlider* rztrDamping = nullptr;
    QSlider* rztrPWM = nullptr;
    QSlider* rztrSensi = nullptr;
    QSlider* rztrPPM = nullptr; // never shown
    QLabel* lbl2 = nullptr;     // angle
    QLabel* lbl6 = nullptr;     // neutral
    QLabel* lbl4 = nullptr;     // damping
    QLabel* lbl3 = nullptr;     // PWM
    QLabel* lbl5 = nullptr;     // sensitivity
    QLabel* lbl1 = nullptr;     // PPM range, never shown
    QCheckBox* ckSoftStart = nullptr;
    QCheckBox* ckInv = nullptr;
    QCheckBox* ckNB = nullptr;
    QCheckBox* ckSSR = nullptr;
    QCheckBox* ckOLpro = nullptr;
    QComboBox* cbbLostPPM = nullptr;
    QLabel* lbl7 = nullptr;
    QLabel* lbl8 = nullptr;
    QLabel* lbl9 = nullptr;
    QLabel* lbl10 = nullptr;
    FloatSpinEdit* edtL1Time = nullptr;
    FloatSpinEdit* edtL1PWM = nullptr;
    FloatSpinEdit* edtL2Time = nullptr;
    FloatSpinEdit* edtL2PWM = nullptr;
    FloatSpinEdit* edtL3Time = nullptr;
    FloatSpinEdit* edtL3PWM = nullptr;

    // Second-kind page (cxtbsht4).
    QLabel* cxlbl4 = nullptr; // hidden heading "Basic Parameter"
    QSlider* rztr3 = nullptr;
    QSlider* rztr2 = nullptr;
    QLabel* lbl13 = nullptr; // PWM
    QLabel* lbl12 = nullptr; // ProPTL
    QCheckBox* ck1 = nullptr;

private:
    void createMainPage(QWidget* page);
    void createSecondKindPage(QWidget* page);
    void connectHandlers();

    MainParams mainParamsFromControls() const;
    SecondKindParams secondKindParamsFromControls() const;
    void setOverloadEditsEnabled(bool enabled);
};

} // namespace servoprog
