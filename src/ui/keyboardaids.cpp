#include "keyboardaids.h"

#include "editorpages.h"
#include "floatspinedit.h"
#include "theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QSlider>

namespace servoprog {

void setEditorTabOrder(EditorPages& e) {
    const QList<QWidget*> main = {
        e.angleBar,       e.neutralBar,     e.dampingBar,    e.pwmBar,         e.sensitivityBar,
        e.softStartBox,   e.inversionBox,   e.narrowBandBox, e.ssrBox,         e.lostSignalBox,
        e.overloadBox,    e.level1TimeEdit, e.level1PwmEdit, e.level2TimeEdit, e.level2PwmEdit,
        e.level3TimeEdit, e.level3PwmEdit,
    };
    for (qsizetype i = 1; i < main.size(); ++i)
        QWidget::setTabOrder(main[i - 1], main[i]);
    QWidget::setTabOrder(e.secondPwmBar, e.proptlBar);
    QWidget::setTabOrder(e.proptlBar, e.secondInversionBox);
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
