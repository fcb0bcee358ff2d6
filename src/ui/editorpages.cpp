#include "editorpages.h"

#include "floatspinedit.h"
#include "valuelabels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Resources of a static library are only linked in when something names them.
static void initEditorResources() {
    Q_INIT_RESOURCE(editorpages);
}

namespace servoprog {

namespace {

// The pages are painted #231815 with #485157 accents by the window; the controls follow.
const QString TrackBarStyle = QStringLiteral(
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 4px; background: #485157; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #8a9ba4; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #e8e4df; width: 8px; margin: -7px 0;"
    " border-radius: 2px; }"
    "QSlider::handle:horizontal:hover, QSlider::handle:horizontal:focus { background: #ffffff; }");

const QString LabelStyle = QStringLiteral("QLabel { color: #e8e4df; background: transparent; }");

const QString CheckBoxStyle =
    QStringLiteral("QCheckBox { color: #e8e4df; background: transparent; spacing: 6px; }"
                   "QCheckBox:disabled { color: #6f6862; }"
                   "QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid #8a9ba4;"
                   " background: #2d221f; }"
                   "QCheckBox::indicator:hover { border-color: #c9d3d8; }"
                   "QCheckBox::indicator:checked { width: 7px; height: 7px; padding: 2px;"
                   " background: #c9d3d8; background-clip: content; }"
                   "QCheckBox::indicator:disabled { border-color: #4a433f; }"
                   "QCheckBox::indicator:checked:disabled { background: #6f6862; }");

const QString ComboBoxStyle = QStringLiteral(
    "QComboBox { color: #e8e4df; background: #2d221f; border: 1px solid #485157;"
    " border-radius: 2px; padding: 0 4px 0 6px; }"
    "QComboBox:hover, QComboBox:focus { border-color: #8a9ba4; }"
    "QComboBox::drop-down { width: 18px; border: none; background: #485157; }"
    "QComboBox::down-arrow { image: url(:/servoprog/params/art/arrow-down-light.xpm); }"
    "QComboBox QAbstractItemView { color: #e8e4df; background: #2d221f; border: 1px solid #485157;"
    " selection-background-color: #485157; selection-color: #ffffff; outline: 0; }");

const QString SpinEditStyle = QStringLiteral(
    "QDoubleSpinBox { color: #e8e4df; background: #2d221f; border: 1px solid #485157;"
    " border-radius: 2px; padding: 0 1px; selection-background-color: #485157; }"
    "QDoubleSpinBox:focus { border-color: #8a9ba4; }"
    "QDoubleSpinBox:disabled { color: #6f6862; background: #271d1a; border-color: #3a3431; }"
    "QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 14px; border: none;"
    " background: #485157; }"
    "QDoubleSpinBox::up-button { subcontrol-position: top right; }"
    "QDoubleSpinBox::down-button { subcontrol-position: bottom right; }"
    "QDoubleSpinBox::up-button:disabled, QDoubleSpinBox::down-button:disabled {"
    " background: #3a3431; }"
    "QDoubleSpinBox::up-arrow { image: url(:/servoprog/params/art/arrow-up-light.xpm); }"
    "QDoubleSpinBox::down-arrow { image: url(:/servoprog/params/art/arrow-down-light.xpm); }"
    "QDoubleSpinBox::up-arrow:disabled { image: url(:/servoprog/params/art/arrow-up-dim.xpm); }"
    "QDoubleSpinBox::down-arrow:disabled {"
    " image: url(:/servoprog/params/art/arrow-down-dim.xpm); }");

/// The accent lbl2 receives at start-up, behind its text.
const QString AngleLabelStyle = QStringLiteral(
    "QLabel { color: #e8e4df; background: #475056; border-radius: 2px; padding-left: 3px; }");

/// The window's font is "MS Sans Serif" 8 pt; where that family is missing the next clean sans
/// stands in, at the pixel size the fixed control boxes were laid out for.
QFont editorFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

/// Room for one line of the window font, whichever family stands in for it.
constexpr int TextHeight = 16;

QSlider* makeTrackBar(QWidget* page, const QRect& geometry, int minimum, int maximum,
                      int designValue) {
    auto* bar = new QSlider(Qt::Horizontal, page);
    bar->setGeometry(geometry);
    bar->setRange(minimum, maximum);
    bar->setValue(designValue);
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, (maximum - minimum) / 20));
    bar->setTickPosition(QSlider::NoTicks);
    bar->setStyleSheet(TrackBarStyle);
    return bar;
}

QLabel* makeLabel(QWidget* page, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, page);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(LabelStyle);
    return label;
}

/// A value label at its place, tall enough that its text lines up with its track bar's groove.
QLabel* makeValueLabel(QWidget* page, const QString& caption, QPoint topLeft, int width,
                       const QSlider* bar) {
    const QRect barRect = bar->geometry();
    const int centredHeight =
        static_cast<int>(std::lround(2 * (barRect.top() + barRect.height() / 2.0 - topLeft.y())));
    return makeLabel(page, caption,
                     QRect(topLeft, QSize(width, std::max(TextHeight, centredHeight))));
}

QCheckBox* makeCheckBox(QWidget* page, const QString& caption, const QRect& geometry) {
    auto* box = new QCheckBox(caption, page);
    box->setGeometry(geometry);
    box->setStyleSheet(CheckBoxStyle);
    return box;
}

FloatSpinEdit* makeSpinEdit(QWidget* page, QPoint topLeft, double minimum, double maximum,
                            double step, const QString& unit, double designValue) {
    auto* edit = new FloatSpinEdit(minimum, maximum, step, unit, page);
    edit->setGeometry(QRect(topLeft, QSize(81, 21)));
    edit->setValue(designValue);
    edit->setEnabled(false);
    edit->setStyleSheet(SpinEditStyle);
    edit->setFont(editorFont());
    return edit;
}

} // namespace

EditorPages::EditorPages(QWidget* mainPage, QWidget* secondKindPage, QObject* parent)
    : QObject(parent) {
    initEditorResources();
    createMainPage(mainPage);
    createSecondKindPage(secondKindPage);
    // Handlers are wired last, so the labels keep their design captions until start-up
    // refreshes them.
    connectHandlers();
}

void EditorPages::createMainPage(QWidget* page) {
    cxlbl1 = makeLabel(page, QStringLiteral("Basic Parameter"), QRect(48, 24, 160, TextHeight));
    cxlbl1->setFont(editorFont());
    cxlbl1->hide();

    rztrAngle = makeTrackBar(page, QRect(208, 56, 132, 25), 1, 255, 22);
    rztrNeutral = makeTrackBar(page, QRect(208, 85, 132, 25), -127, 127, 0);
    rztrDamping = makeTrackBar(page, QRect(208, 113, 132, 25), 50, 600, 50);
    rztrPWM = makeTrackBar(page, QRect(208, 142, 132, 25), 100, 255, 100);
    rztrSensi = makeTrackBar(page, QRect(208, 171, 132, 25), 0, 3, 1);
    rztrPPM = makeTrackBar(page, QRect(352, 4, 100, 25), 0, 2, 0);
    rztrPPM->hide();

    // Value labels run from x 48 up to just short of the track bars.
    constexpr int valueLabelWidth = 208 - 48 - 6;
    lbl2 =
        makeValueLabel(page, QStringLiteral("Servo Angle:"), {48, 56}, valueLabelWidth, rztrAngle);
    lbl6 = makeValueLabel(page, QStringLiteral("Servo Neutral:"), {48, 85}, valueLabelWidth,
                          rztrNeutral);
    lbl4 = makeValueLabel(page, QStringLiteral("Damping Factor: "), {48, 115}, valueLabelWidth,
                          rztrDamping);
    lbl3 = makeValueLabel(page, QStringLiteral("PWM Power:"), {48, 144}, valueLabelWidth, rztrPWM);
    lbl5 = makeValueLabel(page, QStringLiteral("Sensitivity : "), {48, 173}, valueLabelWidth,
                          rztrSensi);
    lbl1 = makeLabel(page, QStringLiteral("PPM Range:"), QRect(280, 8, 190, TextHeight));
    lbl1->hide();

    ckSoftStart = makeCheckBox(page, QStringLiteral("Soft Start"), QRect(376, 56, 115, 17));
    ckInv = makeCheckBox(page, QStringLiteral("Inversion"), QRect(376, 88, 115, 17));
    ckNB = makeCheckBox(page, QStringLiteral("Narrow Band"), QRect(376, 120, 115, 17));
    ckSSR = makeCheckBox(page, QStringLiteral("SANWA SSR"), QRect(376, 152, 115, 17));
    ckOLpro = makeCheckBox(page, QStringLiteral("Over Load Protection"), QRect(48, 232, 249, 17));

    lbl7 = makeLabel(page, QStringLiteral("Lose PPM Protection"), QRect(376, 176, 177, TextHeight));
    cbbLostPPM = new QComboBox(page);
    cbbLostPPM->setGeometry(376, 192, 177, 23);
    cbbLostPPM->addItems({QStringLiteral("Release"), QStringLiteral("Keep Position"),
                          QStringLiteral("Go Neutral Position")});
    cbbLostPPM->setCurrentIndex(0);
    cbbLostPPM->setStyleSheet(ComboBoxStyle);
    cbbLostPPM->setFont(editorFont());

    lbl8 = makeLabel(page, QStringLiteral("Level 1: "), QRect(48, 256, 68, TextHeight));
    lbl9 = makeLabel(page, QStringLiteral("Level 2: "), QRect(48, 280, 68, TextHeight));
    lbl10 = makeLabel(page, QStringLiteral("Level 3: "), QRect(48, 304, 68, TextHeight));

    const QString seconds = QStringLiteral("S");
    const QString percent = QStringLiteral("%");
    edtL1Time = makeSpinEdit(page, {120, 252}, 0, 10.5, 0.2, seconds, 1.5);
    edtL1PWM = makeSpinEdit(page, {216, 252}, 29, 100, 0.1, percent, 60);
    edtL2Time = makeSpinEdit(page, {120, 276}, 0, 10.5, 0.2, seconds, 5);
    edtL2PWM = makeSpinEdit(page, {216, 276}, 29, 100, 0.1, percent, 40);
    edtL3Time = makeSpinEdit(page, {120, 300}, 0, 10.5, 0.2, seconds, 10.5);
    edtL3PWM = makeSpinEdit(page, {216, 300}, 29, 100, 0.1, percent, 29);
}

void EditorPages::createSecondKindPage(QWidget* page) {
    cxlbl4 = makeLabel(page, QStringLiteral("Basic Parameter"), QRect(64, 24, 160, TextHeight));
    cxlbl4->setFont(editorFont());
    cxlbl4->hide();

    rztr3 = makeTrackBar(page, QRect(224, 49, 153, 32), 100, 255, 100);
    rztr2 = makeTrackBar(page, QRect(224, 80, 153, 25), 0, 255, 60);
    constexpr int valueLabelWidth = 224 - 64 - 6;
    lbl13 = makeValueLabel(page, QStringLiteral("PWM Power:"), {64, 53}, valueLabelWidth, rztr3);
    lbl12 = makeValueLabel(page, QStringLiteral("ProPTL:"), {64, 88}, valueLabelWidth, rztr2);
    ck1 = makeCheckBox(page, QStringLiteral("Inversion"), QRect(64, 136, 115, 17));
    for (QWidget* widget :
         {static_cast<QWidget*>(lbl13), static_cast<QWidget*>(lbl12), static_cast<QWidget*>(ck1)})
        widget->setFont(cxlbl4->font());
}

void EditorPages::connectHandlers() {
    connect(rztrAngle, &QSlider::valueChanged, this, &EditorPages::rztrAngleChange);
    connect(rztrNeutral, &QSlider::valueChanged, this, &EditorPages::rztrNeutralChange);
    connect(rztrDamping, &QSlider::valueChanged, this, &EditorPages::rztrDampingChange);
    connect(rztrPWM, &QSlider::valueChanged, this, &EditorPages::rztrPWMChange);
    connect(rztrSensi, &QSlider::valueChanged, this, &EditorPages::rztrSensiChange);
    connect(rztrPPM, &QSlider::valueChanged, this, &EditorPages::rztrPPMChange);
    connect(rztr3, &QSlider::valueChanged, this, &EditorPages::rztr3Change);
    connect(rztr2, &QSlider::valueChanged, this, &EditorPages::rztr2Change);
    connect(ckOLpro, &QCheckBox::toggled, this, &EditorPages::ckOLproClick);
    connect(ckNB, &QCheckBox::toggled, this, &EditorPages::ckNBClick);
    connect(ckSSR, &QCheckBox::toggled, this, &EditorPages::ckSSRClick);
}

void EditorPages::refreshValueLabels() {
    rztrPPMChange();
    rztrAngleChange();
    rztrPWMChange();
    rztrDampingChange();
    rztrSensiChange();
    rztrNeutralChange();
}

void EditorPages::applyFonts() {
    const QFont font = cxlbl1->font();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lbl2, lbl6, lbl3, lbl4, lbl5, ckOLpro, lbl8, lbl9, lbl10,
                                         lbl7, ckSoftStart, ckInv, ckNB, ckSSR})
        widget->setFont(font);
    lbl2->setStyleSheet(AngleLabelStyle);
    for (FloatSpinEdit* edit : {edtL2Time, edtL3Time, edtL1PWM, edtL2PWM, edtL3PWM}) {
        edit->setFont(edtL1Time->font());
        edit->setStyleSheet(edtL1Time->styleSheet());
    }
}

// ---- value labels ----

void EditorPages::rztrAngleChange() {
    lbl2->setText(angleLabelText(rztrAngle->value()));
}

void EditorPages::rztrNeutralChange() {
    lbl6->setText(neutralLabelText(rztrNeutral->value()));
}

void EditorPages::rztrDampingChange() {
    lbl4->setText(dampingLabelText(rztrDamping->value()));
}

void EditorPages::rztrPWMChange() {
    lbl3->setText(pwmLabelText(rztrPWM->value()));
}

void EditorPages::rztrSensiChange() {
    lbl5->setText(sensitivityLabelText(rztrSensi->value()));
}

void EditorPages::rztrPPMChange() {
    lbl1->setText(ppmRangeLabelText(rztrPPM->value()));
    rztrPPM->hide();
}

void EditorPages::rztr3Change() {
    lbl13->setText(pwmLabelText(rztr3->value()));
}

void EditorPages::rztr2Change() {
    lbl12->setText(proptlLabelText(rztr2->value()));
}

// ---- switches and interlock ----

void EditorPages::setOverloadEditsEnabled(bool enabled) {
    for (FloatSpinEdit* edit : {edtL1PWM, edtL1Time, edtL2PWM, edtL2Time, edtL3PWM, edtL3Time})
        edit->setEnabled(enabled);
}

void EditorPages::ckOLproClick() {
    setOverloadEditsEnabled(ckOLpro->isChecked());
}

// Narrow band roughly halves the pulse range, so the angle halves with it and doubles again on
// the way back. The bar holds the result within 1..255.
void EditorPages::ckNBClick() {
    if (ckSSR->isChecked()) {
        ckNB->setChecked(false);
        return;
    }
    rztrPPM->hide();
    if (ckNB->isChecked()) {
        ckSSR->setEnabled(false);
        lbl1->setText(QString::fromLatin1(NarrowBandRangeText));
        rztrAngle->setValue(rztrAngle->value() / 2);
    } else {
        ckSSR->setEnabled(true);
        rztrPPMChange();
        rztrAngle->setValue(rztrAngle->value() * 2);
    }
}

// The SSR range scales the angle by 2.47: down with the reciprocal in extended precision, up
// with the double 2.47, each truncated, so a round trip need not give the angle back.
void EditorPages::ckSSRClick() {
    if (ckNB->isChecked()) {
        ckSSR->setChecked(false);
        return;
    }
    if (ckSSR->isChecked()) {
        ckNB->setEnabled(false);
        rztrPPM->hide();
        lbl1->setText(QString::fromLatin1(SanwaSsrRangeText));
        rztrAngle->setValue(static_cast<int>(rztrAngle->value() * (1.0L / 2.47L)));
    } else {
        ckNB->setEnabled(true);
        rztrPPM->hide();
        rztrPPMChange();
        rztrAngle->setValue(static_cast<int>(rztrAngle->value() * 2.47));
    }
}

// ---- conversions ----

void EditorPages::DecodeParams(const ServoParams& block) {
    const MainParams params = decodeMainParams(block);

    ckSoftStart->setChecked(params.softStart);

    // The mode boxes' own handlers run as they change (and rescale the angle, which step
    // "angle" below overrides). The box being cleared goes first: ticking one mode while the
    // other is still ticked would be refused.
    switch (params.pulseMode) {
    case PulseMode::NarrowBand:
        ckSSR->setChecked(false);
        ckNB->setChecked(true);
        ckNB->setEnabled(true);
        ckSSR->setEnabled(false);
        rztrPPM->hide();
        lbl1->setText(QString::fromLatin1(NarrowBandRangeText));
        break;
    case PulseMode::SanwaSsr:
        ckNB->setChecked(false);
        ckSSR->setChecked(true);
        ckSSR->setEnabled(true);
        ckNB->setEnabled(false);
        rztrPPM->hide();
        lbl1->setText(QString::fromLatin1(SanwaSsrRangeText));
        break;
    case PulseMode::Standard:
        ckNB->setChecked(false);
        ckSSR->setChecked(false);
        ckNB->setEnabled(true);
        ckSSR->setEnabled(true);
        rztrPPM->hide();
        rztrPPM->setValue(params.ppmRange);
        break;
    }

    ckInv->setChecked(params.inversion);

    ckOLpro->setChecked(params.overloadProtection);
    setOverloadEditsEnabled(params.overloadProtection);
    if (params.overloadProtection) {
        edtL1PWM->setDecodedValue(params.overload[0].pwmPercent);
        edtL1Time->setDecodedValue(params.overload[0].timeSeconds);
        edtL2PWM->setDecodedValue(params.overload[1].pwmPercent);
        edtL2Time->setDecodedValue(params.overload[1].timeSeconds);
        edtL3PWM->setDecodedValue(params.overload[2].pwmPercent);
        edtL3Time->setDecodedValue(params.overload[2].timeSeconds);
    }

    cbbLostPPM->setCurrentIndex(params.lostSignal);
    rztrAngle->setValue(params.angle);
    rztrNeutral->setValue(params.neutral);
    rztrSensi->setValue(params.sensitivity);
    rztrPWM->setValue(params.pwm);
    rztrDamping->setValue(params.damping);
}

MainParams EditorPages::mainParamsFromControls() const {
    MainParams params;
    params.softStart = ckSoftStart->isChecked();
    if (ckNB->isChecked())
        params.pulseMode = PulseMode::NarrowBand;
    else if (ckSSR->isChecked())
        params.pulseMode = PulseMode::SanwaSsr;
    else
        params.pulseMode = PulseMode::Standard;
    params.ppmRange = rztrPPM->value();
    params.angle = rztrAngle->value();
    params.inversion = ckInv->isChecked();
    params.overloadProtection = ckOLpro->isChecked();
    params.overload[0] = {edtL1PWM->value(), edtL1Time->value()};
    params.overload[1] = {edtL2PWM->value(), edtL2Time->value()};
    params.overload[2] = {edtL3PWM->value(), edtL3Time->value()};
    params.lostSignal = cbbLostPPM->currentIndex();
    params.neutral = rztrNeutral->value();
    params.sensitivity = rztrSensi->value();
    params.pwm = rztrPWM->value();
    params.damping = rztrDamping->value();
    return params;
}

void EditorPages::EncodeParams(ServoParams& block) const {
    encodeMainParams(mainParamsFromControls(), block);
}

void EditorPages::DecodeSecondKindParams(const ServoParams& block) {
    const SecondKindParams params = decodeSecondKindParams(block);
    ck1->setChecked(params.inversion);
    rztr3->setValue(params.pwm);
    rztr2->setValue(params.proptl);
}

void EditorPages::EncodeSecondKindParams(ServoParams& block) const {
    encodeSecondKindParams(secondKindParamsFromControls(), block);
}

SecondKindParams EditorPages::secondKindParamsFromControls() const {
    SecondKindParams params;
    params.inversion = ck1->isChecked();
    params.pwm = rztr3->value();
    params.proptl = rztr2->value();
    return params;
}

ServoSettings EditorPages::settings() const {
    return ServoSettings{mainParamsFromControls(), secondKindParamsFromControls()};
}

} // namespace servoprog
