#include "keyboardaids.h"

#include "editorpages.h"
#include "floatspinedit.h"
#include "theme.h"
#include "valuelabels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTextDocument>

#include <cmath>

namespace servoprog {

namespace {

/// The value-label texts a track bar may show, by the index its ShownValueProperty holds.
using LabelText = std::string (*)(int position);
const LabelText LabelTexts[] = {angleLabelText, neutralLabelText,     dampingLabelText,
                                pwmLabelText,   sensitivityLabelText, proptlLabelText};
constexpr const char* ShownValueProperty = "servoprogShownValue";

/// "PWM Power: 39.2 %" as its parts: the setting's name and the value with its unit.
QString namePart(const QString& label) {
    return label.section(QStringLiteral(": "), 0, 0).trimmed();
}
QString valuePart(const QString& label) {
    return label.section(QStringLiteral(": "), 1).trimmed();
}

/// A track bar as assistive technology meets it: its value is the one its label shows, in
/// the label's unit, not the bar's position. Positions shown as words ("Ultra High") keep
/// their position as the number, with the word as the value's text.
class ShownValueSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ShownValueSlider(QSlider* slider, LabelText label)
        : QAccessibleWidget(slider, QAccessible::Slider), m_label(label) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return valuePart(QString::fromStdString(m_label(slider()->value())));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return shown(slider()->value()); }
    QVariant minimumValue() const override { return shown(slider()->minimum()); }
    QVariant maximumValue() const override { return shown(slider()->maximum()); }
    QVariant minimumStepSize() const override {
        const QSlider* bar = slider();
        if (bar->minimum() == bar->maximum())
            return 0.0;
        return std::abs(shown(bar->minimum() + 1) - shown(bar->minimum()));
    }
    /// The position whose shown value lies nearest.
    void setCurrentValue(const QVariant& value) override {
        QSlider* bar = slider();
        const double wanted = value.toDouble();
        int best = bar->value();
        for (int position = bar->minimum(); position <= bar->maximum(); ++position)
            if (std::abs(shown(position) - wanted) < std::abs(shown(best) - wanted))
                best = position;
        bar->setValue(best);
    }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    double shown(int position) const {
        bool ok = false;
        const double number = valuePart(QString::fromStdString(m_label(position)))
                                  .section(QLatin1Char(' '), 0, 0)
                                  .toDouble(&ok);
        return ok ? number : position;
    }

    LabelText m_label;
};

QAccessibleInterface* shownValueFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QSlider"))
        return nullptr;
    auto* slider = qobject_cast<QSlider*>(object);
    const QVariant index = slider ? slider->property(ShownValueProperty) : QVariant();
    if (!index.isValid())
        return nullptr;
    return new ShownValueSlider(slider, LabelTexts[index.toInt()]);
}

/// A tooltip as an assistive technology should read it: the wrapping markup gone.
QString plainText(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

/// Keeps each watched widget's accessible description the plain text of its tooltip, whoever
/// sets the tooltip and whenever. Without it Qt hands the tooltip's markup to the reader.
class PlainDescriptions : public QObject {
public:
    using QObject::QObject;
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        describe(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange && watched->isWidgetType())
            describe(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    static void describe(QWidget* widget) {
        widget->setAccessibleDescription(plainText(widget->toolTip()));
    }
};

} // namespace

void makeEditorAccessible(EditorPages& e) {
    // Once for the program; later factories come first, so this one answers for the bars
    // before Qt's own.
    static const bool installed = [] {
        QAccessible::installFactory(shownValueFactory);
        return true;
    }();
    Q_UNUSED(installed);
    const std::pair<QSlider*, LabelText> bars[] = {
        {e.angleBar, angleLabelText},
        {e.neutralBar, neutralLabelText},
        {e.dampingBar, dampingLabelText},
        {e.pwmBar, pwmLabelText},
        {e.sensitivityBar, sensitivityLabelText},
        {e.secondPwmBar, pwmLabelText},
        {e.proptlBar, proptlLabelText},
    };
    for (const auto& [bar, label] : bars) {
        const auto index = std::find(std::begin(LabelTexts), std::end(LabelTexts), label);
        bar->setProperty(ShownValueProperty, int(index - std::begin(LabelTexts)));
        // Qt made and keeps an interface for the bar as soon as its first value was set; that
        // one goes, so that the next query comes to the factory.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(bar);
        if (made && !dynamic_cast<ShownValueSlider*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        bar->setAccessibleName(namePart(QString::fromStdString(label(bar->minimum()))));
    }
    e.lostSignalBox->setAccessibleName(e.lostSignalCaption->text().trimmed());
    const std::pair<QLabel*, std::pair<FloatSpinEdit*, FloatSpinEdit*>> levels[] = {
        {e.level1Caption, {e.level1TimeEdit, e.level1PwmEdit}},
        {e.level2Caption, {e.level2TimeEdit, e.level2PwmEdit}},
        {e.level3Caption, {e.level3TimeEdit, e.level3PwmEdit}},
    };
    // Qt reads a spin edit's value without its unit ("1.4", where "1.4 S" is shown): the name
    // says it.
    for (const auto& [caption, edits] : levels) {
        const QString level = caption->text().trimmed().remove(QLatin1Char(':'));
        edits.first->setAccessibleName(
            QCoreApplication::translate("EditorAccess", "%1 time in seconds").arg(level));
        edits.second->setAccessibleName(
            QCoreApplication::translate("EditorAccess", "%1 power in percent").arg(level));
    }
    // The check boxes are named by their captions.

    auto* descriptions = new PlainDescriptions(&e);
    for (QWidget* page : {e.angleBar->parentWidget(), e.secondPwmBar->parentWidget()})
        for (QWidget* widget : page->findChildren<QWidget*>())
            descriptions->watch(widget);
}

void setEditorTabOrder(EditorPages& e, const QList<QWidget*>& buttons) {
    const QList<QWidget*> main = {
        e.angleBar,       e.neutralBar,     e.dampingBar,    e.pwmBar,         e.sensitivityBar,
        e.softStartBox,   e.inversionBox,   e.narrowBandBox, e.ssrBox,         e.lostSignalBox,
        e.overloadBox,    e.level1TimeEdit, e.level1PwmEdit, e.level2TimeEdit, e.level2PwmEdit,
        e.level3TimeEdit, e.level3PwmEdit,
    };
    for (qsizetype i = 1; i < main.size(); ++i)
        QWidget::setTabOrder(main[i - 1], main[i]);
    // One chain through both pages: the hidden page's controls are passed over, so each page
    // leads on to the buttons.
    QWidget::setTabOrder(main.constLast(), e.secondPwmBar);
    QWidget::setTabOrder(e.secondPwmBar, e.proptlBar);
    QWidget::setTabOrder(e.proptlBar, e.secondInversionBox);
    QWidget* previous = e.secondInversionBox;
    for (QWidget* button : buttons) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

FocusMark::FocusMark(QList<QWidget*> pages, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)) {
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusMark::follow(QWidget* focused) {
    const bool control =
        focused && (qobject_cast<QSlider*>(focused) || qobject_cast<QCheckBox*>(focused) ||
                    qobject_cast<QComboBox*>(focused) || qobject_cast<QAbstractSpinBox*>(focused));
    QWidget* page = nullptr;
    for (QWidget* candidate : m_pages)
        if (control && candidate->isAncestorOf(focused))
            page = candidate;
    if (!page || focused->window() != window()) {
        m_marked = nullptr;
        hide();
        return;
    }
    m_marked = focused;
    setParent(focused->parentWidget());
    setGeometry(focused->geometry().adjusted(-3, -2, 3, 2));
    show();
    raise();
}

void FocusMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::Accent.lighter(190));
    pen.setWidthF(1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
}

} // namespace servoprog
