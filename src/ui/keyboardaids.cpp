#include "keyboardaids.h"

#include "editorpages.h"
#include "settingstable.h"
#include "theme.h"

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

/// The setting (its SettingId) whose value label a track bar's value follows.
constexpr const char* ShownValueProperty = "servoprogShownValue";

/// A track bar as assistive technology meets it: its value is the one its label shows, in
/// the label's unit, not the bar's position. Positions shown as words ("Ultra High") keep
/// their position as the number, with the word as the value's text.
class ShownValueSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ShownValueSlider(QSlider* slider, const Setting& row)
        : QAccessibleWidget(slider, QAccessible::Slider), m_row(row) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::fromStdString(m_row.valueText(slider()->value()));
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
        const double number = QString::fromStdString(m_row.valueText(position))
                                  .section(QLatin1Char(' '), 0, 0)
                                  .toDouble(&ok);
        return ok ? number : position;
    }

    const Setting& m_row;
};

QAccessibleInterface* shownValueFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QSlider"))
        return nullptr;
    auto* slider = qobject_cast<QSlider*>(object);
    const QVariant index = slider ? slider->property(ShownValueProperty) : QVariant();
    if (!index.isValid())
        return nullptr;
    return new ShownValueSlider(slider, setting(static_cast<SettingId>(index.toInt())));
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
    for (const EditorControl* c : e.allControls()) {
        if (!c->shown)
            continue;
        if (auto* bar = qobject_cast<QSlider*>(c->input)) {
            const Setting& row = setting(c->id);
            if (!row.valueText)
                continue;
            bar->setProperty(ShownValueProperty, static_cast<int>(c->id));
            // Qt made and keeps an interface for the bar as soon as its first value was set;
            // that one goes, so that the next query comes to the factory.
            QAccessibleInterface* made = QAccessible::queryAccessibleInterface(bar);
            if (made && !dynamic_cast<ShownValueSlider*>(made))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            bar->setAccessibleName(QString::fromUtf8(row.name));
        } else if (c->accessibleName && c->caption) {
            const QString words = c->caption->text().trimmed().remove(QLatin1Char(':'));
            c->input->setAccessibleName(
                QCoreApplication::translate("EditorAccess", c->accessibleName).arg(words));
        } else if (c->caption && !qobject_cast<QCheckBox*>(c->input)) {
            c->input->setAccessibleName(c->caption->text().trimmed());
        }
        // The check boxes are named by their captions.
    }

    auto* descriptions = new PlainDescriptions(&e);
    for (QWidget* page : {e.angleBar->parentWidget(), e.secondPwmBar->parentWidget()})
        for (QWidget* widget : page->findChildren<QWidget*>())
            descriptions->watch(widget);
}

void setEditorTabOrder(EditorPages& e, const QList<QWidget*>& buttons) {
    // Each page's controls as its kind's settings run; one chain through both pages: the
    // hidden page's controls are passed over, so each page leads on to the buttons.
    QWidget* previous = nullptr;
    for (const EditorControl* c : e.allControls()) {
        if (!c->shown)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, c->input);
        previous = c->input;
    }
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
