#include "auxsheet.h"

#include "auxanglebutton.h"
#include "auxlabel.h"
#include "auxlinkedit.h"
#include "auxtrackbar.h"
#include "theme.h"
#include "widgets.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontInfo>
#include <QGraphicsPathItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace servoprog {

namespace {

const QString NeutralPrefix = QStringLiteral("Servo Neutral: ");
const QString TestLine = QStringLiteral("This is test");
// The scene's two buttons show the design's placeholder text, which reads like a type name;
// kept because it is what the user sees.
const QString SceneButtonText = QStringLiteral("CornerButton");

// Both outer pages are the size of the outer page control; the scene fills its page.
constexpr QRectF SheetRect{0, 0, 760, 537};

// The rectangles' fill, #FF485157 in the design.
const QColor RectangleFill = theme::Accent;

// Embedded widgets are windows of their own as far as styling goes: the main window's style
// sheet doesn't reach them, so each carries this one.
const QString SceneStyle = QStringLiteral(R"(
* { color: #e8e4df; }
QSlider::groove:horizontal { height: 4px; background: #1a1210; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #8fa3ad; border-radius: 2px; }
QSlider::handle:horizontal {
    width: 9px; margin: -5px 0; border-radius: 4px;
    background: #e8e4df; border: 1px solid #120d0b;
}
QSlider::handle:horizontal:hover { background: white; }
QCheckBox { spacing: 6px; background: transparent; }
QCheckBox::indicator {
    width: 12px; height: 12px; border: 1px solid #8fa3ad; border-radius: 2px;
    background: #1a1210;
}
QCheckBox::indicator:checked { background: #8fa3ad; image: none; }
QDoubleSpinBox {
    background: #1a1210; border: 1px solid #6a747a; border-radius: 3px; padding: 0 2px;
    selection-background-color: #485157;
}
QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 14px; background: #485157; }
QDoubleSpinBox::up-arrow { width: 0; height: 0; border-left: 3px solid transparent;
    border-right: 3px solid transparent; border-bottom: 4px solid #e8e4df; }
QDoubleSpinBox::down-arrow { width: 0; height: 0; border-left: 3px solid transparent;
    border-right: 3px solid transparent; border-top: 4px solid #e8e4df; }
QPlainTextEdit {
    background: #1a1210; border: 1px solid #485157; border-radius: 3px;
    selection-background-color: #485157;
}
QLabel { background: transparent; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 1px; }
QScrollBar::handle:vertical { background: #485157; border-radius: 2px; min-height: 12px; }
QScrollBar:horizontal { background: transparent; height: 6px; margin: 1px; }
QScrollBar::handle:horizontal { background: #485157; border-radius: 2px; min-width: 12px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");

template <typename W> W* named(W* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

/// Puts a parentless widget into the scene under parent at geometry (parent's coordinates).
template <typename W>
W* embed(W* widget, QGraphicsItem* parent, const QRectF& geometry, bool opaque = false) {
    // Only what the widget paints itself shows; the scene lies behind the rest.
    if (!opaque)
        widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setStyleSheet(SceneStyle);
    auto* proxy = new QGraphicsProxyWidget(parent);
    proxy->setWidget(widget);
    proxy->setGeometry(geometry);
    return widget;
}

QGraphicsPathItem* roundedRectangle(QGraphicsItem* parent, const QRectF& geometry, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), geometry.size()), radius, radius);
    auto* item = new QGraphicsPathItem(path, parent);
    item->setPos(geometry.topLeft());
    item->setPen(Qt::NoPen);
    item->setBrush(RectangleFill);
    return item;
}

/// A view that shows its scene one to one from the top left corner, without frame or scroll
/// bars, filling page.
QGraphicsView* sceneView(QWidget* page, QGraphicsScene* scene, const char* name) {
    auto* view = named(new QGraphicsView(scene, page), name);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

AuxLabel* sceneLabel(QGraphicsItem* parent, const QString& text, const QRectF& geometry) {
    auto* label = new AuxLabel(text, geometry.size(), parent);
    label->setPos(geometry.topLeft());
    QFont font = theme::displayFont(18, true);
    // The design's face is a narrow one; squeeze a fallback so the number clears the bar.
    if (QFontInfo(font).family().compare(QLatin1String("Agency FB"), Qt::CaseInsensitive) != 0)
        font.setStretch(70);
    label->setFont(font);
    label->setColor(theme::Text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

AuxTrackBar* trackBar(const char* name) {
    auto* bar = named(new AuxTrackBar, name);
    bar->setRange(0, 100);
    return bar;
}

} // namespace

AuxSheet::AuxSheet(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {
    setObjectName(QStringLiteral("AuxSheet"));
    // The links lie on the main sheet; the pages wait until one of them is shown, which in
    // normal use never happens, so the first frame doesn't wait for their scenes.
    buildLinks();
}

AuxSheet::~AuxSheet() {
    // The scenes' widgets go while this object is still whole: one of them has it as its
    // event filter.
    delete m_auxiliaryScene;
    delete m_sceneTestScene;
}

void AuxSheet::buildPages() {
    if (m_pagesBuilt)
        return;
    m_pagesBuilt = true;
    buildAuxiliarySheet();
    buildSceneTestPage();
    buildEmptyPage();
}

bool AuxSheet::openInBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void AuxSheet::buildAuxiliarySheet() {
    m_auxiliaryScene = named(new QGraphicsScene(SheetRect, this), "vgscn3Scene");
    m_auxiliaryScene->setFont(theme::windowFont());
    auxiliaryView = sceneView(m_host.auxiliarySheet, m_auxiliaryScene, "vgscn3");

    // The design gives the root's fill as #00231815: the working panel's colour.
    auxiliaryRoot = new QGraphicsRectItem(SheetRect);
    auxiliaryRoot->setPen(Qt::NoPen);
    auxiliaryRoot->setBrush(theme::Panel);
    m_auxiliaryScene->addItem(auxiliaryRoot);
    QGraphicsItem* root = auxiliaryRoot;

    // In the design's order, which is also the stacking order: later ones lie on top.
    auxiliaryFrame = roundedRectangle(root, {26, 219, 502, 297}, 10);

    {
        auto* compound = named(new QWidget, "vgcmpndtrckbrCompoundTrackBar1");
        auto* layout = new QHBoxLayout(compound);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* bar = trackBar("vgcmpndtrckbrCompoundTrackBar1Track");
        auto* readout =
            named(new QLabel(QStringLiteral("0")), "vgcmpndtrckbrCompoundTrackBar1Value");
        readout->setFixedWidth(30);
        readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(bar, 1);
        layout->addWidget(readout);
        connect(bar, &AuxTrackBar::valueChanged, readout,
                [readout](float v) { readout->setText(QString::number(double(v), 'g')); });
        compoundTrackBar = embed(compound, root, {82, 440, 200, 20});
    }

    // No picture is given, so the strip is an invisible handle over the sheet's top.
    sheetStrip =
        embed(named(new PictureBox, "vgbckgrndBackground1"), root, {0, 0, SheetRect.width(), 200});
    connect(sheetStrip, &PictureBox::pressed, this, &AuxSheet::onSheetStripPressed);
    // Without a window manager the drag follows the mouse over the view itself.
    m_host.addDragHandle(auxiliaryView->viewport());

    auxiliaryTrack = embed(trackBar("vgtrckTrack2"), root, {235, 303, 100, 15});

    comboTrackBar = named(new QDoubleSpinBox, "vgcmbtrckbrComboTrackBar1");
    comboTrackBar->setRange(1, 5);
    comboTrackBar->setDecimals(2);
    comboTrackBar->setSingleStep(1);
    comboTrackBar->setValue(1);
    // Editable: a value may be typed as well as stepped.
    embed(comboTrackBar, root, {361, 370, 145, 22});
    connect(comboTrackBar, &QDoubleSpinBox::valueChanged, this, &AuxSheet::onComboValueChanged);

    sceneNeutralLabel = sceneLabel(root, NeutralPrefix, {44, 252, 168, 24});
    sceneNeutralBar = embed(trackBar("vgtrckbrTrackBar2"), sceneNeutralLabel, {128, 4, 103, 15});
    connect(sceneNeutralBar, &AuxTrackBar::valueChanged, this, &AuxSheet::onSceneNeutralChanged);

    angleDial = embed(named(new AuxAngleButton, "vgnglbtnAngleButton1"), root, {367, 410, 30, 30});
    connect(angleDial, &AuxAngleButton::valueChanged, this, &AuxSheet::onAngleDialChanged);

    sceneCheckBox = embed(named(new QCheckBox(QStringLiteral("CheckBox")), "vgchckbxCheckBox1"),
                          root, {122, 371, 120, 19});
    sceneCheckBox->setChecked(false);

    hoverButton = new CornerButton(SceneButtonText);
    named(hoverButton, "vgcrnrbtnCornerButton7");
    embed(hoverButton, root, {569, 315, 97, 40});
    hoverButton->installEventFilter(this);
    hoverButton->setFont(theme::displayFont(9, false));

    sceneAngleLabel = sceneLabel(root, QStringLiteral("Servo Angle:"), {44, 228, 109, 15});
    sceneAngleBar = embed(trackBar("TrackBar1"), sceneAngleLabel, {127, 0, 103, 15});

    sceneTestButton = new CornerButton(SceneButtonText);
    named(sceneTestButton, "vgcrnrbtnCornerButton8");
    embed(sceneTestButton, root, {569, 267, 97, 40});
    sceneTestButton->setFont(theme::displayFont(9, false));
    connect(sceneTestButton, &CornerButton::clicked, this, &AuxSheet::onSceneTestClicked);

    sceneMemo = named(new QPlainTextEdit(QStringLiteral("Memo")), "vgmMemo1");
    sceneMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    embed(sceneMemo, root, {481, 75, 271, 125}, true);
}

void AuxSheet::buildSceneTestPage() {
    m_sceneTestScene = named(new QGraphicsScene(SheetRect, this), "vgscn2Scene");
    m_sceneTestScene->setFont(theme::windowFont());
    sceneTestView = sceneView(m_host.sceneTestPage, m_sceneTestScene, "vgscn2");
    // The page's own background shows through this scene.
    sceneTestView->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; }"));
    sceneTestView->viewport()->setAutoFillBackground(false);

    sceneTestFrame = roundedRectangle(nullptr, {36, 34, 364, 227}, 16);
    m_sceneTestScene->addItem(sceneTestFrame);
    sceneTestTrack = embed(trackBar("vgtrckTrack1"), sceneTestFrame, {32, 72, 300, 15});
    sceneTestBar = embed(trackBar("vgtrckbrTrackBar1"), sceneTestFrame, {32, 140, 300, 15});
}

void AuxSheet::buildEmptyPage() {
    emptyPageButton = named(new QPushButton(m_host.emptyPage), "btn5");
    // The design never captioned it: it shows its own name.
    emptyPageButton->setText(emptyPageButton->objectName());
    emptyPageButton->setGeometry(16, 16, 75, 25);
    emptyPageButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #485157; color: #e8e4df; border: 1px solid #120d0b; "
        "border-radius: 3px; } QPushButton:pressed { background: #3a4247; }"));
}

void AuxSheet::buildLinks() {
    linkEdit = named(new AuxLinkEdit(m_host.mainSheet), "cxhyprlnkdt1");
    linkEdit->setGeometry(598, 1, 129, 21);
    linkEdit->setText(m_host.site.toUpper());
    linkEdit->setCursorPosition(0); // show the address from its start
    // The window's colouring of the link edit: white link text on #485157.
    linkEdit->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; "
                                           "border: none; padding: 0 2px; }")
                                .arg(theme::Accent.name()));
    linkEdit->hide();
    connect(linkEdit, &AuxLinkEdit::clicked, this, &AuxSheet::onLinkEditClicked);

    // Invisible click areas laid over the pictures, raised so that they take the clicks
    // instead of the strip beneath, which would start a drag.
    siteArea = named(new PictureBox(m_host.mainSheet), "img7");
    siteArea->setGeometry(608, 426, 145, 49);
    siteArea->setCursor(Qt::PointingHandCursor);
    siteArea->raise();
    connect(siteArea, &PictureBox::clicked, this, &AuxSheet::onSiteAreaClicked);

    supportArea = named(new PictureBox(m_host.mainParameterPage), "img8");
    supportArea->setGeometry(480, 0, 161, 41);
    supportArea->setCursor(Qt::PointingHandCursor);
    supportArea->raise();
    connect(supportArea, &PictureBox::clicked, this, &AuxSheet::onSupportAreaClicked);
}

bool AuxSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hoverButton && event->type() == QEvent::Enter)
        onHoverButtonEntered();
    return QObject::eventFilter(watched, event);
}

void AuxSheet::openAddress(const QString& address) {
    // Only a web address goes to the desktop: given a program or a local file, the same call
    // would run or open it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty() || !opener)
        return;
    // Nothing is reported: without a browser the click simply has no effect.
    opener(url);
}

void AuxSheet::onInnerPageShown(QWidget* page) {
    if (page && (page == m_host.sceneTestPage || page == m_host.emptyPage))
        buildPages();
}

void AuxSheet::onOuterPageChanged() {
    buildPages();
    sceneNeutralLabel->setText(QString::number(double(sceneNeutralBar->value()), 'g'));
}

void AuxSheet::onSheetStripPressed(Qt::MouseButton button, const QPoint& globalPos) {
    Q_UNUSED(button); // every button drags, not only the left one
    m_host.beginDrag(globalPos);
}

void AuxSheet::onSceneNeutralChanged() {
    // Toward zero, as a cast does; the value never leaves 0..100, so it always fits.
    const int whole = static_cast<int>(sceneNeutralBar->value());
    sceneNeutralLabel->setText(NeutralPrefix + QString::number(whole));
}

void AuxSheet::onAngleDialChanged() {
    sceneNeutralLabel->setRotation(qreal(angleDial->value()));
}

void AuxSheet::onSceneTestClicked() {
    sceneMemo->appendPlainText(TestLine);
}

void AuxSheet::onLinkEditClicked() {
    sceneMemo->appendPlainText(TestLine);
}

void AuxSheet::onSiteAreaClicked() {
    openAddress(m_host.site);
}

void AuxSheet::onSupportAreaClicked() {
    openAddress(m_host.support);
}

void AuxSheet::onComboValueChanged() {}

void AuxSheet::onHoverButtonEntered() {}

void AuxSheet::onBottomStripClicked() {}

void AuxSheet::onBottomStripDoubleClicked() {}

} // namespace servoprog
