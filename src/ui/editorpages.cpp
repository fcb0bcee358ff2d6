/*
 * Builds every control of the editor's two pages at fixed positions and keeps them per page as
 * EditorControl records, which tie each input to its setting id, level and caption. These records
 * also convert between the controls and a parameter block. The constructor's order matters: both
 * pages get one style sheet, then the controls are created, given object names, listed and sorted
 * into their kind's slot order, and only then connected. setValues and decodePage push decoded
 * values in, ticking check boxes first so their interlocks have settled before bars and edits
 * receive exact values; settings() and the encode methods read them back. applyEnabled handles
 * availability and interlocks together, and while the editor is unavailable the event filter puts
 * the reason ahead of each control's tooltip.
 */
#include "editorpages.h"

#include "dropdownlist.h"
#include "floatspinedit.h"
#include "settingstable.h"
#include "settingvalues.h"
#include "theme.h"
#include "valuelabels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QSlider>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace servoprog {

namespace {

// The pages are painted #231815 with #485157 accents by the window; the controls follow. The
// arrows of the spin edits and the drop-down list are the controls' own (theme::paintStepArrow):
// the sheet leaves their place empty.
const QString TrackBarStyle = QStringLiteral(
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 4px; background: #485157; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #8a9ba4; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #e8e4df; width: 8px; margin: -7px 0;"
    " border-radius: 2px; }"
    "QSlider::handle:horizontal:hover, QSlider::handle:horizontal:focus { background: #ffffff; }"
    "QSlider::sub-page:horizontal:disabled { background: #4a433f; }"
    "QSlider::handle:horizontal:disabled { background: #6f6862; }");

const QString LabelStyle = QStringLiteral("QLabel { color: #e8e4df; background: transparent; }"
                                          "QLabel:disabled { color: #6f6862; }");

// A checked indicator is 7 pixels plus 2 of padding on each side, so it keeps the unchecked
// 11-pixel size, with its fill clipped to the inner square.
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
    "QComboBox::down-arrow { width: 0; height: 0; }"
    "QComboBox:disabled { color: #6f6862; border-color: #3a3431; }"
    "QComboBox::drop-down:disabled { background: #3a3431; }"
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
    "QDoubleSpinBox::up-arrow, QDoubleSpinBox::down-arrow { width: 0; height: 0; }");

/// The accent angleLabel receives at start-up, behind its text.
const QString AngleLabelStyle = QStringLiteral(
    "QLabel { color: #e8e4df; background: #475056; border-radius: 2px; padding-left: 3px; }"
    "QLabel:disabled { color: #8a8480; background: #3a3431; }");

/// The window's font ("MS Sans Serif" 8 pt, or the sans that stands in for it), at the pixel
/// size the fixed control boxes were laid out for. The very same font, not a look-alike: each
/// distinct font costs a face of its own and a fontconfig query when first drawn.
QFont editorFont() {
    return theme::windowFont();
}

/// Room for one line of the window font, whichever family stands in for it.
constexpr int TextHeight = 16;

/// A track bar over the setting's range, as the settings table gives it.
QSlider* makeTrackBar(QWidget* page, const QRect& geometry, SettingId id, int designValue) {
    // The table's bounds are cut to whole numbers, since a QSlider holds ints only.
    const int minimum = int(setting(id).range.low);
    const int maximum = int(setting(id).range.high);
    auto* bar = new QSlider(Qt::Horizontal, page);
    bar->setGeometry(geometry);
    bar->setRange(minimum, maximum);
    bar->setValue(designValue);
    bar->setSingleStep(1);
    // One twentieth of the range, at least 1: a range of 0..255 gives 12, and 0..10 gives 10 / 20
    // = 0, raised to 1.
    bar->setPageStep(std::max(1, (maximum - minimum) / 20));
    bar->setTickPosition(QSlider::NoTicks);
    return bar;
}

QLabel* makeLabel(QWidget* page, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, page);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

/// A value label at its place, tall enough that its text lines up with its track bar's groove.
QLabel* makeValueLabel(QWidget* page, const QString& caption, QPoint topLeft, int width,
                       const QSlider* bar) {
    const QRect barRect = bar->geometry();
    // The label is made twice as tall as the distance from its top to the bar's centre, so
    // vertically centred text sits on the groove. Angle: bar centre 56 + 12.5 = 68.5, label top
    // 56, height 25. Damping: 125.5 − 115 = 10.5, height 21.
    const int centredHeight =
        static_cast<int>(std::lround(2 * (barRect.top() + barRect.height() / 2.0 - topLeft.y())));
    // Never shorter than one text line, even when the bar's centre is near or above the label's
    // top.
    return makeLabel(page, caption,
                     QRect(topLeft, QSize(width, std::max(TextHeight, centredHeight))));
}

QCheckBox* makeCheckBox(QWidget* page, const QString& caption, const QRect& geometry) {
    auto* box = new QCheckBox(caption, page);
    box->setGeometry(geometry);
    return box;
}

/// A spin edit with the setting's range, step and unit, as the settings table gives them.
FloatSpinEdit* makeSpinEdit(QWidget* page, QPoint topLeft, SettingId id, double designValue) {
    const Setting& s = setting(id);
    auto* edit =
        new FloatSpinEdit(s.range.low, s.range.high, s.step, QString::fromUtf8(s.unit), page);
    edit->setGeometry(QRect(topLeft, QSize(81, 21)));
    edit->setValue(designValue);
    // Starts disabled; applyEnabled enables it according to availability and its interlock.
    edit->setEnabled(false);
    edit->setFont(editorFont());
    return edit;
}

} // namespace

EditorPages::EditorPages(QWidget* mainPage, QWidget* secondKindPage, QObject* parent)
    : QObject(parent) {
    // One sheet per page rather than a copy on every control: each copy is parsed, and its
    // rules matched, for its control alone.
    const QString sheet =
        TrackBarStyle + LabelStyle + CheckBoxStyle + SpinEditStyle + ComboBoxStyle;
    // Both pages get the same combined sheet, so the controls on either page match.
    mainPage->setStyleSheet(sheet);
    secondKindPage->setStyleSheet(sheet);
    createMainPage(mainPage);
    createSecondKindPage(secondKindPage);
    nameControls();
    listControls();
    // Handlers are wired last, so the labels keep their design captions until start-up
    // refreshes them.
    connectHandlers();
    // Only what controls() lists gets the filter: shown inputs and their captions.
    for (QWidget* control : controls())
        control->installEventFilter(this);
}

void EditorPages::createMainPage(QWidget* page) {
    mainHeading =
        makeLabel(page, QStringLiteral("Basic Parameter"), QRect(48, 24, 160, TextHeight));
    mainHeading->setFont(editorFont());
    mainHeading->hide();

    // The last argument is the bar's design value, shown until a block is decoded into it.
    angleBar = makeTrackBar(page, QRect(208, 56, 132, 25), SettingId::Angle, 22);
    neutralBar = makeTrackBar(page, QRect(208, 85, 132, 25), SettingId::Neutral, 0);
    dampingBar = makeTrackBar(page, QRect(208, 113, 132, 25), SettingId::Damping, 50);
    pwmBar = makeTrackBar(page, QRect(208, 142, 132, 25), SettingId::PwmPower, 100);
    sensitivityBar = makeTrackBar(page, QRect(208, 171, 132, 25), SettingId::Sensitivity, 1);
    // Hidden and listed as not shown; only its label is used to show the pulse range.
    ppmRangeBar = makeTrackBar(page, QRect(352, 4, 100, 25), SettingId::PulseRange, 0);
    ppmRangeBar->hide();

    // Value labels run from x 48 up to just short of the track bars.
    constexpr int valueLabelWidth = 208 - 48 - 6;
    angleLabel =
        makeValueLabel(page, QStringLiteral("Servo Angle:"), {48, 56}, valueLabelWidth, angleBar);
    neutralLabel = makeValueLabel(page, QStringLiteral("Servo Neutral:"), {48, 85}, valueLabelWidth,
                                  neutralBar);
    dampingLabel = makeValueLabel(page, QStringLiteral("Damping Factor: "), {48, 115},
                                  valueLabelWidth, dampingBar);
    pwmLabel =
        makeValueLabel(page, QStringLiteral("PWM Power:"), {48, 144}, valueLabelWidth, pwmBar);
    sensitivityLabel = makeValueLabel(page, QStringLiteral("Sensitivity : "), {48, 173},
                                      valueLabelWidth, sensitivityBar);
    ppmRangeLabel = makeLabel(page, QStringLiteral("PPM Range:"), QRect(280, 8, 190, TextHeight));
    ppmRangeLabel->hide();

    softStartBox = makeCheckBox(page, QStringLiteral("Soft Start"), QRect(376, 56, 115, 17));
    inversionBox = makeCheckBox(page, QStringLiteral("Inversion"), QRect(376, 88, 115, 17));
    narrowBandBox = makeCheckBox(page, QStringLiteral("Narrow Band"), QRect(376, 120, 115, 17));
    ssrBox = makeCheckBox(page, QStringLiteral("SANWA SSR"), QRect(376, 152, 115, 17));
    overloadBox =
        makeCheckBox(page, QStringLiteral("Over Load Protection"), QRect(48, 232, 249, 17));

    lostSignalCaption =
        makeLabel(page, QStringLiteral("Lose PPM Protection"), QRect(376, 176, 177, TextHeight));
    // A DropDownList paints its own arrow over the blank drop-down button left by the sheet.
    lostSignalBox = new DropDownList(page);
    lostSignalBox->setGeometry(376, 192, 177, 23);
    lostSignalBox->addItems({QStringLiteral("Release"), QStringLiteral("Keep Position"),
                             QStringLiteral("Go Neutral Position")});
    lostSignalBox->setCurrentIndex(0);
    lostSignalBox->setFont(editorFont());

    level1Caption = makeLabel(page, QStringLiteral("Level 1: "), QRect(48, 256, 68, TextHeight));
    level2Caption = makeLabel(page, QStringLiteral("Level 2: "), QRect(48, 280, 68, TextHeight));
    level3Caption = makeLabel(page, QStringLiteral("Level 3: "), QRect(48, 304, 68, TextHeight));

    // The three levels share OverloadTime and OverloadPwm; listControls tells them apart by level
    // number.
    level1TimeEdit = makeSpinEdit(page, {120, 252}, SettingId::OverloadTime, 1.5);
    level1PwmEdit = makeSpinEdit(page, {216, 252}, SettingId::OverloadPwm, 60);
    level2TimeEdit = makeSpinEdit(page, {120, 276}, SettingId::OverloadTime, 5);
    level2PwmEdit = makeSpinEdit(page, {216, 276}, SettingId::OverloadPwm, 40);
    level3TimeEdit = makeSpinEdit(page, {120, 300}, SettingId::OverloadTime, 10.5);
    level3PwmEdit = makeSpinEdit(page, {216, 300}, SettingId::OverloadPwm, 29);
}

void EditorPages::createSecondKindPage(QWidget* page) {
    secondHeading =
        makeLabel(page, QStringLiteral("Basic Parameter"), QRect(64, 24, 160, TextHeight));
    secondHeading->setFont(editorFont());
    secondHeading->hide();

    secondPwmBar = makeTrackBar(page, QRect(224, 49, 153, 32), SettingId::SecondKindPwm, 100);
    proptlBar = makeTrackBar(page, QRect(224, 80, 153, 25), SettingId::Proptl, 60);
    // 224 − 64 − 6 = 154 pixels, stopping short of the bars at x 224.
    constexpr int valueLabelWidth = 224 - 64 - 6;
    secondPwmLabel =
        makeValueLabel(page, QStringLiteral("PWM Power:"), {64, 53}, valueLabelWidth, secondPwmBar);
    proptlLabel =
        makeValueLabel(page, QStringLiteral("ProPTL:"), {64, 88}, valueLabelWidth, proptlBar);
    secondInversionBox = makeCheckBox(page, QStringLiteral("Inversion"), QRect(64, 136, 115, 17));
    // The second page's captions and box read in its heading's font.
    for (QWidget* widget :
         {static_cast<QWidget*>(secondPwmLabel), static_cast<QWidget*>(proptlLabel),
          static_cast<QWidget*>(secondInversionBox)})
        widget->setFont(secondHeading->font());
}

void EditorPages::nameControls() {
    // The names the controls had in the window's original form, so that form can still be
    // mapped onto this one and tests can find the controls.
    const std::pair<QObject*, const char*> names[] = {
        {mainHeading, "cxlbl1"},
        {angleBar, "rztrAngle"},
        {neutralBar, "rztrNeutral"},
        {dampingBar, "rztrDamping"},
        {pwmBar, "rztrPWM"},
        {sensitivityBar, "rztrSensi"},
        {ppmRangeBar, "rztrPPM"},
        {angleLabel, "lbl2"},
        {neutralLabel, "lbl6"},
        {dampingLabel, "lbl4"},
        {pwmLabel, "lbl3"},
        {sensitivityLabel, "lbl5"},
        {ppmRangeLabel, "lbl1"},
        {softStartBox, "ckSoftStart"},
        {inversionBox, "ckInv"},
        {narrowBandBox, "ckNB"},
        {ssrBox, "ckSSR"},
        {overloadBox, "ckOLpro"},
        {lostSignalBox, "cbbLostPPM"},
        {lostSignalCaption, "lbl7"},
        {level1Caption, "lbl8"},
        {level2Caption, "lbl9"},
        {level3Caption, "lbl10"},
        {level1TimeEdit, "edtL1Time"},
        {level1PwmEdit, "edtL1PWM"},
        {level2TimeEdit, "edtL2Time"},
        {level2PwmEdit, "edtL2PWM"},
        {level3TimeEdit, "edtL3Time"},
        {level3PwmEdit, "edtL3PWM"},
        {secondHeading, "cxlbl4"},
        {secondPwmBar, "rztr3"},
        {proptlBar, "rztr2"},
        {secondPwmLabel, "lbl13"},
        {proptlLabel, "lbl12"},
        {secondInversionBox, "ck1"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
}

QWidget* EditorControl::named() const {
    // Marks and lists name a setting by its caption label when it has one; a check box carries its
    // own text, so the input stands for itself.
    return caption ? static_cast<QWidget*>(caption) : input;
}

namespace {

/// The kind whose settings a page shows.
const ServoKind& kindOfPage(EditorPage page) {
    // When no kind claims the page, the first kind is used.
    for (const ServoKind& kind : servoKinds())
        if (kind.page == page)
            return kind;
    return servoKinds().front();
}

/// Puts controls in the order of the kind's slots (settingSlots): a setting's place decides,
/// not where its control was made.
void sortByKind(std::vector<EditorControl>& controls, const ServoKind& kind) {
    const std::vector<SettingSlot> order = settingSlots(kind);
    auto place = [&order](const EditorControl& c) {
        // The control's index in the kind's slots; a slot not listed gives order.size(), sorting
        // it after every listed one.
        return std::find(order.begin(), order.end(), SettingSlot{c.id, c.level}) - order.begin();
    };
    // A stable sort keeps controls with equal places in their creation order.
    std::stable_sort(
        controls.begin(), controls.end(),
        [&place](const EditorControl& a, const EditorControl& b) { return place(a) < place(b); });
}

/// Sets a control other than a check box to a decoded value.
void setControlValue(QWidget* control, double value) {
    if (auto* bar = qobject_cast<QSlider*>(control))
        bar->setValue(static_cast<int>(std::lround(value)));
    else if (auto* list = qobject_cast<QComboBox*>(control))
        list->setCurrentIndex(static_cast<int>(std::lround(value)));
    else if (auto* edit = qobject_cast<FloatSpinEdit*>(control))
        edit->setDecodedValue(value);
}

} // namespace

void EditorPages::listControls() {
    // Only the PulseRange entry passes false for shown, which keeps its bar hidden and out of
    // marks, history focus and enabling.
    m_mainControls = {
        {SettingId::Angle, 0, angleBar, angleLabel},
        {SettingId::Neutral, 0, neutralBar, neutralLabel},
        {SettingId::Damping, 0, dampingBar, dampingLabel},
        {SettingId::PwmPower, 0, pwmBar, pwmLabel},
        {SettingId::Sensitivity, 0, sensitivityBar, sensitivityLabel},
        {SettingId::PulseRange, 0, ppmRangeBar, ppmRangeLabel, nullptr, false},
        {SettingId::SoftStart, 0, softStartBox, nullptr},
        {SettingId::Inversion, 0, inversionBox, nullptr},
        {SettingId::NarrowBand, 0, narrowBandBox, nullptr},
        {SettingId::Ssr, 0, ssrBox, nullptr},
        {SettingId::LostSignal, 0, lostSignalBox, lostSignalCaption},
        {SettingId::OverloadProtection, 0, overloadBox, nullptr},
    };
    // Qt reads a spin edit's value without its unit ("1.4", where "1.4 S" is shown): the name
    // says it.
    const std::pair<QLabel*, std::pair<FloatSpinEdit*, FloatSpinEdit*>> levels[] = {
        {level1Caption, {level1TimeEdit, level1PwmEdit}},
        {level2Caption, {level2TimeEdit, level2PwmEdit}},
        {level3Caption, {level3TimeEdit, level3PwmEdit}},
    };
    // Levels are numbered 1 to 3; each one adds a time and a power control that share its caption
    // label.
    int level = 0;
    for (const auto& [caption, edits] : levels) {
        ++level;
        m_mainControls.push_back({SettingId::OverloadTime, level, edits.first, caption,
                                  QT_TRANSLATE_NOOP("EditorAccess", "%1 time in seconds")});
        m_mainControls.push_back({SettingId::OverloadPwm, level, edits.second, caption,
                                  QT_TRANSLATE_NOOP("EditorAccess", "%1 power in percent")});
    }
    m_secondKindControls = {
        {SettingId::SecondKindPwm, 0, secondPwmBar, secondPwmLabel},
        {SettingId::Proptl, 0, proptlBar, proptlLabel},
        {SettingId::Inversion, 0, secondInversionBox, nullptr},
    };
    for (EditorPage page : EditorPages::Pages) {
        const ServoKind& kind = kindOfPage(page);
        std::vector<EditorControl>& list =
            page == EditorPage::Main ? m_mainControls : m_secondKindControls;
        for (EditorControl& c : list)
            c.valueIn = [&kind, id = c.id](const ServoSettings& settings, int level) {
                return settingValue(kind, settings, {id, level});
            };
        sortByKind(list, kind);
    }
}

const std::vector<EditorControl>& EditorPages::pageControls(EditorPage page) const {
    // Any page other than the two known ones gets an empty list.
    static const std::vector<EditorControl> none;
    return page == EditorPage::Main         ? m_mainControls
           : page == EditorPage::SecondKind ? m_secondKindControls
                                            : none;
}

std::vector<const EditorControl*> EditorPages::allControls() const {
    // Pointers into the two per-page lists, in the order of Pages, each page in slot order.
    std::vector<const EditorControl*> all;
    for (EditorPage page : EditorPages::Pages)
        for (const EditorControl& control : pageControls(page))
            all.push_back(&control);
    return all;
}

const EditorControl* EditorPages::controlFor(EditorPage page, SettingId id, int level) const {
    // The first control on that page whose id and level both match, or nullptr.
    for (const EditorControl& control : pageControls(page))
        if (control.id == id && control.level == level)
            return &control;
    return nullptr;
}

void EditorPages::connectHandlers() {
    // Only bars with a caption and a value text in the table rewrite their label as they move.
    for (const EditorControl* c : allControls())
        if (auto* bar = qobject_cast<QSlider*>(c->input);
            bar && c->caption && setting(c->id).valueText)
            connect(bar, &QSlider::valueChanged, this, [this, c] { showValue(*c); });
    // These three boxes drive the interlocks and the angle scaling below.
    connect(overloadBox, &QCheckBox::toggled, this, &EditorPages::onOverloadClicked);
    connect(narrowBandBox, &QCheckBox::toggled, this, &EditorPages::onNarrowBandClicked);
    connect(ssrBox, &QCheckBox::toggled, this, &EditorPages::onSsrClicked);
}

void EditorPages::refreshValueLabels() {
    // Covers the main page only; the second page's labels keep their design captions here.
    for (const EditorControl& c : m_mainControls)
        if (qobject_cast<QSlider*>(c.input) && c.caption && setting(c.id).valueText)
            showValue(c);
}

void EditorPages::applyFonts() {
    const QFont font = mainHeading->font();
    // Every caption and check box of the main page reads in the heading's font; the first
    // spin edit is the model of the others.
    FloatSpinEdit* model = nullptr;
    for (const EditorControl& c : m_mainControls) {
        // Hidden controls keep their fonts.
        if (!c.shown)
            continue;
        c.named()->setFont(font);
        auto* edit = qobject_cast<FloatSpinEdit*>(c.input);
        // The first spin edit in slot order is the model; each later one copies its font and style
        // sheet.
        if (edit && !model)
            model = edit;
        else if (edit) {
            edit->setFont(model->font());
            edit->setStyleSheet(model->styleSheet());
        }
    }
    angleLabel->setStyleSheet(AngleLabelStyle);
}

// ---- value labels ----

void EditorPages::showValue(const EditorControl& c) {
    // Only called for controls whose input is a slider, so the static cast holds.
    const auto* bar = static_cast<const QSlider*>(c.input);
    c.caption->setText(QString::fromStdString(labelText(setting(c.id), bar->value())));
    // A control listed as not shown, such as the pulse range bar, is hidden again each time its
    // label is written.
    if (!c.shown)
        c.input->hide();
}

void EditorPages::onPpmRangeChanged() {
    // Writes the pulse range label from the hidden bar's current value.
    showValue(*controlFor(EditorPage::Main, SettingId::PulseRange));
}

// ---- switches and interlock ----

void EditorPages::applyEnabled() {
    // First enables or disables every shown control and caption by availability alone.
    const bool on = available();
    for (QWidget* control : controls())
        control->setEnabled(on);
    // The interlocks, on top: a control whose row ties it to another setting's box on its page.
    for (EditorPage page : EditorPages::Pages)
        for (const EditorControl& c : pageControls(page)) {
            const Interlock& lock = setting(c.id).interlock;
            const EditorControl* other =
                lock.rule == Interlock::None ? nullptr : controlFor(page, lock.other);
            const auto* box = other ? qobject_cast<const QCheckBox*>(other->input) : nullptr;
            // Interlocks apply only when the other setting's control on the same page is a check
            // box.
            if (!c.shown || !box)
                continue;
            // With Requires, the control is held while the other box is unticked; with any other
            // rule, while it is ticked. A control held this way stays disabled even when the
            // editor is available.
            const bool held =
                lock.rule == Interlock::Requires ? !box->isChecked() : box->isChecked();
            c.input->setEnabled(on && !held);
        }
}

void EditorPages::onOverloadClicked() {
    applyEnabled();
}

void EditorPages::setUnavailable(const QString& reason) {
    // The same reason again changes nothing, so repeated calls don't redo the enabling.
    if (reason == m_unavailableReason)
        return;
    m_unavailableReason = reason;
    applyEnabled();
}

QList<QWidget*> EditorPages::controls() const {
    QList<QWidget*> list;
    for (const EditorControl* c : allControls()) {
        if (!c->shown)
            continue;
        // A level's caption appears once, although both of its spin edits name it.
        if (c->caption && !list.contains(c->caption))
            list << c->caption;
        list << c->input;
    }
    return list;
}

bool EditorPages::eventFilter(QObject* watched, QEvent* event) {
    // Only tooltips are intercepted, and only while the editor is unavailable.
    if (event->type() != QEvent::ToolTip || available())
        return QObject::eventFilter(watched, event);
    // The reason first: a disabled control's own tip would only say what it would do.
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    // The reason is HTML-escaped before it goes into the rich-text tip; the control's own tooltip
    // follows it.
    const QString reason = QStringLiteral("<p><b>%1</b> %2</p>")
                               .arg(tr("Not available now."), m_unavailableReason.toHtmlEscaped());
    QToolTip::showText(help->globalPos(), reason + widget->toolTip(), widget);
    return true;
}

// Narrow band roughly halves the pulse range, so the angle halves with it and doubles again on
// the way back. The bar holds the result within 1..255.
void EditorPages::onNarrowBandClicked() {
    // Narrow band and SSR exclude each other: ticking narrow band while SSR is ticked unticks it
    // again. That re-enters this handler with narrow band already unticked, which returns at once,
    // so the angle is untouched.
    if (ssrBox->isChecked()) {
        narrowBandBox->setChecked(false);
        return;
    }
    ppmRangeBar->hide();
    applyEnabled();
    if (narrowBandBox->isChecked()) {
        ppmRangeLabel->setText(QString::fromLatin1(NarrowBandRangeText));
        // Integer halving: 45 becomes 22, and unticking doubles that to 44.
        angleBar->setValue(angleBar->value() / 2);
    } else {
        onPpmRangeChanged();
        angleBar->setValue(angleBar->value() * 2);
    }
}

// The SSR range scales the angle by 2.47: down with the reciprocal in extended precision, up
// with the double 2.47, each truncated, so a round trip need not give the angle back.
void EditorPages::onSsrClicked() {
    if (narrowBandBox->isChecked()) {
        ssrBox->setChecked(false);
        return;
    }
    applyEnabled();
    if (ssrBox->isChecked()) {
        ppmRangeBar->hide();
        ppmRangeLabel->setText(QString::fromLatin1(SanwaSsrRangeText));
        // An angle of 100 becomes int(40.48…) = 40, and unticking gives int(98.8) = 98.
        angleBar->setValue(static_cast<int>(angleBar->value() * (1.0L / 2.47L)));
    } else {
        ppmRangeBar->hide();
        onPpmRangeChanged();
        angleBar->setValue(static_cast<int>(angleBar->value() * 2.47));
    }
}

// ---- conversions ----

void EditorPages::setValues(const std::vector<ControlValue>& values) {
    // Boxes are unticked in a first pass and ticked in a second, so moving from narrow band to SSR
    // clears narrow band before SSR ticks and isn't refused by onSsrClicked.
    for (const bool ticked : {false, true})
        for (const auto& [c, value] : values)
            if (auto* box = qobject_cast<QCheckBox*>(c->input); box && (value != 0) == ticked)
                box->setChecked(ticked);
    // The boxes' states decide, whichever way they were before.
    applyEnabled();
    // Bars, lists and edits are set after the boxes, so the angle given here replaces whatever
    // scaling the box handlers applied.
    for (const auto& [c, value] : values) {
        if (qobject_cast<QCheckBox*>(c->input))
            continue;
        if (!c->shown)
            c->input->hide();
        setControlValue(c->input, value);
    }
}

// A check box reads 1 or 0, a list its index, and any other widget 0.
double EditorPages::valueOf(const EditorControl& control) {
    const QWidget* input = control.input;
    if (const auto* bar = qobject_cast<const QSlider*>(input))
        return bar->value();
    if (const auto* box = qobject_cast<const QCheckBox*>(input))
        return box->isChecked() ? 1 : 0;
    if (const auto* list = qobject_cast<const QComboBox*>(input))
        return list->currentIndex();
    if (const auto* edit = qobject_cast<const QDoubleSpinBox*>(input))
        return edit->value();
    return 0;
}

void EditorPages::decodePage(EditorPage page, const ServoParams& block) {
    const ServoKind& kind = kindOfPage(page);
    // Only settings the block holds are set; the loop below rewrites the labels of the rest.
    const ServoSettings decoded = decodeSettings(block);
    std::vector<ControlValue> values;
    for (const EditorControl& c : pageControls(page))
        if (settingHeld(kind, decoded, {c.id, c.level}))
            values.push_back({&c, settingValue(kind, decoded, {c.id, c.level})});
    setValues(values);
    // A value the block doesn't hold leaves its control as it was; a value label still says
    // what the block chose instead (the pulse range of the ticked box).
    for (const EditorControl& c : pageControls(page)) {
        if (settingHeld(kind, decoded, {c.id, c.level}))
            continue;
        if (!c.shown)
            c.input->hide();
        const Setting& row = setting(c.id);
        // The label shows the setting's name and the text the decoded block gives for it.
        if (c.caption && row.valueText)
            c.caption->setText(QString::fromStdString(std::string(row.name) + ": " +
                                                      settingText(kind, decoded, {c.id, c.level})));
    }
}

void EditorPages::decodeMainPage(const ServoParams& block) {
    decodePage(EditorPage::Main, block);
}

void EditorPages::encodeMainPage(ServoParams& block) const {
    // Encodes the settings read from both pages under the main page's kind code.
    encodeSettings(kindOfPage(EditorPage::Main).code, settings(), block);
}

void EditorPages::decodeSecondKindPage(const ServoParams& block) {
    decodePage(EditorPage::SecondKind, block);
}

void EditorPages::encodeSecondKindPage(ServoParams& block) const {
    encodeSettings(kindOfPage(EditorPage::SecondKind).code, settings(), block);
}

ServoSettings EditorPages::settings() const {
    // Starts from a default ServoSettings and fills in every control of both pages under its own
    // page's kind.
    ServoSettings settings;
    for (EditorPage page : EditorPages::Pages) {
        const ServoKind& kind = kindOfPage(page);
        for (const EditorControl& c : pageControls(page))
            setSettingValue(kind, settings, {c.id, c.level}, valueOf(c));
    }
    return settings;
}

} // namespace servoprog
