#include "editorpages.h"

#include "dropdownlist.h"
#include "floatspinedit.h"
#include "settingstable.h"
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
#include <tuple>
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
    const int minimum = int(setting(id).range.low);
    const int maximum = int(setting(id).range.high);
    auto* bar = new QSlider(Qt::Horizontal, page);
    bar->setGeometry(geometry);
    bar->setRange(minimum, maximum);
    bar->setValue(designValue);
    bar->setSingleStep(1);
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
    const int centredHeight =
        static_cast<int>(std::lround(2 * (barRect.top() + barRect.height() / 2.0 - topLeft.y())));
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
    mainPage->setStyleSheet(sheet);
    secondKindPage->setStyleSheet(sheet);
    createMainPage(mainPage);
    createSecondKindPage(secondKindPage);
    nameControls();
    listControls();
    // Handlers are wired last, so the labels keep their design captions until start-up
    // refreshes them.
    connectHandlers();
    for (QWidget* control : controls())
        control->installEventFilter(this);
}

void EditorPages::createMainPage(QWidget* page) {
    mainHeading =
        makeLabel(page, QStringLiteral("Basic Parameter"), QRect(48, 24, 160, TextHeight));
    mainHeading->setFont(editorFont());
    mainHeading->hide();

    angleBar = makeTrackBar(page, QRect(208, 56, 132, 25), SettingId::Angle, 22);
    neutralBar = makeTrackBar(page, QRect(208, 85, 132, 25), SettingId::Neutral, 0);
    dampingBar = makeTrackBar(page, QRect(208, 113, 132, 25), SettingId::Damping, 50);
    pwmBar = makeTrackBar(page, QRect(208, 142, 132, 25), SettingId::PwmPower, 100);
    sensitivityBar = makeTrackBar(page, QRect(208, 171, 132, 25), SettingId::Sensitivity, 1);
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
    lostSignalBox = new DropDownList(page);
    lostSignalBox->setGeometry(376, 192, 177, 23);
    lostSignalBox->addItems({QStringLiteral("Release"), QStringLiteral("Keep Position"),
                             QStringLiteral("Go Neutral Position")});
    lostSignalBox->setCurrentIndex(0);
    lostSignalBox->setFont(editorFont());

    level1Caption = makeLabel(page, QStringLiteral("Level 1: "), QRect(48, 256, 68, TextHeight));
    level2Caption = makeLabel(page, QStringLiteral("Level 2: "), QRect(48, 280, 68, TextHeight));
    level3Caption = makeLabel(page, QStringLiteral("Level 3: "), QRect(48, 304, 68, TextHeight));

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
    constexpr int valueLabelWidth = 224 - 64 - 6;
    secondPwmLabel =
        makeValueLabel(page, QStringLiteral("PWM Power:"), {64, 53}, valueLabelWidth, secondPwmBar);
    proptlLabel =
        makeValueLabel(page, QStringLiteral("ProPTL:"), {64, 88}, valueLabelWidth, proptlBar);
    secondInversionBox = makeCheckBox(page, QStringLiteral("Inversion"), QRect(64, 136, 115, 17));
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
    return caption ? static_cast<QWidget*>(caption) : input;
}

namespace {

double flag(bool on) {
    return on ? 1 : 0;
}

const OverloadLevel& levelOf(const ServoSettings& s, int level) {
    return s.main.overload[static_cast<std::size_t>(level - 1)];
}

/// The kind whose settings a page shows.
const ServoKind& kindOfPage(EditorPage page) {
    for (const ServoKind& kind : servoKinds())
        if (kind.page == page)
            return kind;
    return servoKinds().front();
}

/// Puts controls in the order of the kind's settings; a setting's place decides, not where
/// its control was made. The overload levels' controls go level by level (a level's time,
/// then its power) from the place of the first of their settings, as the page shows them.
void sortByKind(std::vector<EditorControl>& controls, EditorPage page) {
    const std::vector<SettingId>& order = kindOfPage(page).settings;
    auto place = [&order](SettingId id) {
        return static_cast<int>(std::find(order.begin(), order.end(), id) - order.begin());
    };
    int levelsAt = static_cast<int>(order.size());
    for (const EditorControl& c : controls)
        if (c.level > 0)
            levelsAt = std::min(levelsAt, place(c.id));
    auto key = [&](const EditorControl& c) {
        return c.level > 0 ? std::make_tuple(levelsAt, c.level, place(c.id))
                           : std::make_tuple(place(c.id), 0, 0);
    };
    std::stable_sort(
        controls.begin(), controls.end(),
        [&key](const EditorControl& a, const EditorControl& b) { return key(a) < key(b); });
}

} // namespace

void EditorPages::listControls() {
    using S = const ServoSettings&;
    m_mainControls = {
        {SettingId::Angle, 0, angleBar, angleLabel, [](S s, int) { return double(s.main.angle); }},
        {SettingId::Neutral, 0, neutralBar, neutralLabel,
         [](S s, int) { return double(s.main.neutral); }},
        {SettingId::Damping, 0, dampingBar, dampingLabel,
         [](S s, int) { return double(s.main.damping); }},
        {SettingId::PwmPower, 0, pwmBar, pwmLabel, [](S s, int) { return double(s.main.pwm); }},
        {SettingId::Sensitivity, 0, sensitivityBar, sensitivityLabel,
         [](S s, int) { return double(s.main.sensitivity); }},
        {SettingId::PulseRange, 0, ppmRangeBar, ppmRangeLabel,
         [](S s, int) { return double(s.main.ppmRange); }, nullptr, false},
        {SettingId::SoftStart, 0, softStartBox, nullptr,
         [](S s, int) { return flag(s.main.softStart); }},
        {SettingId::Inversion, 0, inversionBox, nullptr,
         [](S s, int) { return flag(s.main.inversion); }},
        {SettingId::NarrowBand, 0, narrowBandBox, nullptr,
         [](S s, int) { return flag(s.main.pulseMode == PulseMode::NarrowBand); }},
        {SettingId::Ssr, 0, ssrBox, nullptr,
         [](S s, int) { return flag(s.main.pulseMode == PulseMode::SanwaSsr); }},
        {SettingId::LostSignal, 0, lostSignalBox, lostSignalCaption,
         [](S s, int) { return double(s.main.lostSignal); }},
        {SettingId::OverloadProtection, 0, overloadBox, nullptr,
         [](S s, int) { return flag(s.main.overloadProtection); }},
    };
    // Qt reads a spin edit's value without its unit ("1.4", where "1.4 S" is shown): the name
    // says it.
    const std::pair<QLabel*, std::pair<FloatSpinEdit*, FloatSpinEdit*>> levels[] = {
        {level1Caption, {level1TimeEdit, level1PwmEdit}},
        {level2Caption, {level2TimeEdit, level2PwmEdit}},
        {level3Caption, {level3TimeEdit, level3PwmEdit}},
    };
    int level = 0;
    for (const auto& [caption, edits] : levels) {
        ++level;
        m_mainControls.push_back({SettingId::OverloadTime, level, edits.first, caption,
                                  [](S s, int l) { return levelOf(s, l).timeSeconds; },
                                  QT_TRANSLATE_NOOP("EditorAccess", "%1 time in seconds")});
        m_mainControls.push_back({SettingId::OverloadPwm, level, edits.second, caption,
                                  [](S s, int l) { return levelOf(s, l).pwmPercent; },
                                  QT_TRANSLATE_NOOP("EditorAccess", "%1 power in percent")});
    }
    m_secondKindControls = {
        {SettingId::SecondKindPwm, 0, secondPwmBar, secondPwmLabel,
         [](S s, int) { return double(s.secondKind.pwm); }},
        {SettingId::Proptl, 0, proptlBar, proptlLabel,
         [](S s, int) { return double(s.secondKind.proptl); }},
        {SettingId::Inversion, 0, secondInversionBox, nullptr,
         [](S s, int) { return flag(s.secondKind.inversion); }},
    };
    sortByKind(m_mainControls, EditorPage::Main);
    sortByKind(m_secondKindControls, EditorPage::SecondKind);
}

const std::vector<EditorControl>& EditorPages::pageControls(EditorPage page) const {
    static const std::vector<EditorControl> none;
    return page == EditorPage::Main         ? m_mainControls
           : page == EditorPage::SecondKind ? m_secondKindControls
                                            : none;
}

std::vector<const EditorControl*> EditorPages::allControls() const {
    std::vector<const EditorControl*> all;
    for (EditorPage page : EditorPages::Pages)
        for (const EditorControl& control : pageControls(page))
            all.push_back(&control);
    return all;
}

const EditorControl* EditorPages::controlFor(EditorPage page, SettingId id, int level) const {
    for (const EditorControl& control : pageControls(page))
        if (control.id == id && control.level == level)
            return &control;
    return nullptr;
}

void EditorPages::connectHandlers() {
    for (const EditorControl* c : allControls())
        if (auto* bar = qobject_cast<QSlider*>(c->input); bar && c->caption && setting(c->id).label)
            connect(bar, &QSlider::valueChanged, this, [this, c] { showValue(*c); });
    connect(overloadBox, &QCheckBox::toggled, this, &EditorPages::onOverloadClicked);
    connect(narrowBandBox, &QCheckBox::toggled, this, &EditorPages::onNarrowBandClicked);
    connect(ssrBox, &QCheckBox::toggled, this, &EditorPages::onSsrClicked);
}

void EditorPages::refreshValueLabels() {
    for (const EditorControl& c : m_mainControls)
        if (qobject_cast<QSlider*>(c.input) && c.caption && setting(c.id).label)
            showValue(c);
}

void EditorPages::applyFonts() {
    const QFont font = mainHeading->font();
    // Every caption and check box of the main page reads in the heading's font; the first
    // spin edit is the model of the others.
    FloatSpinEdit* model = nullptr;
    for (const EditorControl& c : m_mainControls) {
        if (!c.shown)
            continue;
        c.named()->setFont(font);
        auto* edit = qobject_cast<FloatSpinEdit*>(c.input);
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
    const auto* bar = static_cast<const QSlider*>(c.input);
    c.caption->setText(QString::fromStdString(setting(c.id).label(bar->value())));
    if (!c.shown)
        c.input->hide();
}

void EditorPages::onPpmRangeChanged() {
    showValue(*controlFor(EditorPage::Main, SettingId::PulseRange));
}

// ---- switches and interlock ----

void EditorPages::applyEnabled() {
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
            if (!c.shown || !box)
                continue;
            const bool held =
                lock.rule == Interlock::Requires ? !box->isChecked() : box->isChecked();
            c.input->setEnabled(on && !held);
        }
}

void EditorPages::onOverloadClicked() {
    applyEnabled();
}

void EditorPages::setUnavailable(const QString& reason) {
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
        if (c->caption && !list.contains(c->caption))
            list << c->caption;
        list << c->input;
    }
    return list;
}

bool EditorPages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || available())
        return QObject::eventFilter(watched, event);
    // The reason first: a disabled control's own tip would only say what it would do.
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString reason = QStringLiteral("<p><b>%1</b> %2</p>")
                               .arg(tr("Not available now."), m_unavailableReason.toHtmlEscaped());
    QToolTip::showText(help->globalPos(), reason + widget->toolTip(), widget);
    return true;
}

// Narrow band roughly halves the pulse range, so the angle halves with it and doubles again on
// the way back. The bar holds the result within 1..255.
void EditorPages::onNarrowBandClicked() {
    if (ssrBox->isChecked()) {
        narrowBandBox->setChecked(false);
        return;
    }
    ppmRangeBar->hide();
    applyEnabled();
    if (narrowBandBox->isChecked()) {
        ppmRangeLabel->setText(QString::fromLatin1(NarrowBandRangeText));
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
        angleBar->setValue(static_cast<int>(angleBar->value() * (1.0L / 2.47L)));
    } else {
        ppmRangeBar->hide();
        onPpmRangeChanged();
        angleBar->setValue(static_cast<int>(angleBar->value() * 2.47));
    }
}

// ---- conversions ----

void EditorPages::decodeMainPage(const ServoParams& block) {
    const MainParams params = decodeMainParams(block);

    softStartBox->setChecked(params.softStart);

    // The mode boxes' own handlers run as they change (and rescale the angle, which step
    // "angle" below overrides). The box being cleared goes first: ticking one mode while the
    // other is still ticked would be refused.
    switch (params.pulseMode) {
    case PulseMode::NarrowBand:
        ssrBox->setChecked(false);
        narrowBandBox->setChecked(true);
        ppmRangeBar->hide();
        ppmRangeLabel->setText(QString::fromLatin1(NarrowBandRangeText));
        break;
    case PulseMode::SanwaSsr:
        narrowBandBox->setChecked(false);
        ssrBox->setChecked(true);
        ppmRangeBar->hide();
        ppmRangeLabel->setText(QString::fromLatin1(SanwaSsrRangeText));
        break;
    case PulseMode::Standard:
        narrowBandBox->setChecked(false);
        ssrBox->setChecked(false);
        ppmRangeBar->hide();
        ppmRangeBar->setValue(params.ppmRange);
        break;
    }

    inversionBox->setChecked(params.inversion);

    overloadBox->setChecked(params.overloadProtection);
    // The box's state decides, whichever way it was before: enabled with their interlocks.
    applyEnabled();
    if (params.overloadProtection) {
        level1PwmEdit->setDecodedValue(params.overload[0].pwmPercent);
        level1TimeEdit->setDecodedValue(params.overload[0].timeSeconds);
        level2PwmEdit->setDecodedValue(params.overload[1].pwmPercent);
        level2TimeEdit->setDecodedValue(params.overload[1].timeSeconds);
        level3PwmEdit->setDecodedValue(params.overload[2].pwmPercent);
        level3TimeEdit->setDecodedValue(params.overload[2].timeSeconds);
    }

    lostSignalBox->setCurrentIndex(params.lostSignal);
    angleBar->setValue(params.angle);
    neutralBar->setValue(params.neutral);
    sensitivityBar->setValue(params.sensitivity);
    pwmBar->setValue(params.pwm);
    dampingBar->setValue(params.damping);
}

MainParams EditorPages::mainParamsFromControls() const {
    MainParams params;
    params.softStart = softStartBox->isChecked();
    if (narrowBandBox->isChecked())
        params.pulseMode = PulseMode::NarrowBand;
    else if (ssrBox->isChecked())
        params.pulseMode = PulseMode::SanwaSsr;
    else
        params.pulseMode = PulseMode::Standard;
    params.ppmRange = ppmRangeBar->value();
    params.angle = angleBar->value();
    params.inversion = inversionBox->isChecked();
    params.overloadProtection = overloadBox->isChecked();
    params.overload[0] = {level1PwmEdit->value(), level1TimeEdit->value()};
    params.overload[1] = {level2PwmEdit->value(), level2TimeEdit->value()};
    params.overload[2] = {level3PwmEdit->value(), level3TimeEdit->value()};
    params.lostSignal = lostSignalBox->currentIndex();
    params.neutral = neutralBar->value();
    params.sensitivity = sensitivityBar->value();
    params.pwm = pwmBar->value();
    params.damping = dampingBar->value();
    return params;
}

void EditorPages::encodeMainPage(ServoParams& block) const {
    encodeMainParams(mainParamsFromControls(), block);
}

void EditorPages::decodeSecondKindPage(const ServoParams& block) {
    const SecondKindParams params = decodeSecondKindParams(block);
    secondInversionBox->setChecked(params.inversion);
    secondPwmBar->setValue(params.pwm);
    proptlBar->setValue(params.proptl);
}

void EditorPages::encodeSecondKindPage(ServoParams& block) const {
    encodeSecondKindParams(secondKindParamsFromControls(), block);
}

SecondKindParams EditorPages::secondKindParamsFromControls() const {
    SecondKindParams params;
    params.inversion = secondInversionBox->isChecked();
    params.pwm = secondPwmBar->value();
    params.proptl = proptlBar->value();
    return params;
}

ServoSettings EditorPages::settings() const {
    return ServoSettings{mainParamsFromControls(), secondKindParamsFromControls()};
}

} // namespace servoprog
