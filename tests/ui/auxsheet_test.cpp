/*
 * Checks the main window's auxiliary sheet: a graphics scene of proxied widgets on one page of
 * cxpgcntrl2, a hidden link edit, two click areas over banners that open addresses, and a
 * background strip that starts a window drag. The fixture builds a ServoSession on a
 * ManualController and a MainWindow, forces the sheet's pages to be built, and swaps the sheet's
 * opener for a lambda that records each address and returns openSucceeds. Mouse input goes to the
 * view's viewport in scene coordinates, so events take the same proxy routing a user's would.
 * Further tests cover AuxTrackBar and AuxAngleButton alone, building the pages only when first
 * shown, and an AuxSheet built on a bare Host with no MainWindow.
 */
#include "auxanglebutton.h"
#include "auxlabel.h"
#include "auxlinkedit.h"
#include "auxsheet.h"
#include "auxtrackbar.h"
#include "mainwindow.h"
#include "manualcontroller.h"
#include "namedwidget.h"
#include "widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// The line that both the scene's corner button and the link edit append to the memo; memo checks
// compare against it.
const QString TestLine = QStringLiteral("This is test");

/// Mouse events as the window system would deliver them, with the buttons held.
void mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    // The global position is mapped from the local one, so a handler reading either sees the same
    // point on screen.
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    // sendEvent delivers at once, so a test can check the effect on the next line without running
    // the event loop.
    QApplication::sendEvent(target, &event);
}

// One window per test; open() must run before any helper that touches aux or form.
struct AuxSheetTest : ::testing::Test {
    ManualController controller;
    // Declared before form, so the window is destroyed before the session it points to, and both
    // before the controller.
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<MainWindow> form;
    // Owned by the window through its parent chain; null until open() finds it.
    AuxSheet* aux = nullptr;
    // Every address passed to the opener, in order, whether or not the open is reported as a
    // success.
    std::vector<QUrl> opened;
    // What the test opener returns; set to false to check that a failed open leaves the window as
    // it was.
    bool openSucceeds = true;

    void open(ToolSettings settings = {}) {
        // Replaces any earlier session, so a window still pointing at the old one must be gone
        // first.
        session = std::make_unique<ServoSession>(&controller, std::move(settings));
        form = std::make_unique<MainWindow>(session.get());
        // The window builds its auxiliary elements itself once it carries them.
        aux = form->findChild<AuxSheet*>();
        ASSERT_NE(aux, nullptr);
        // Built when first shown; these tests look at the pages directly.
        aux->buildPages();
        // Set after the pages exist and before any click, so no address reaches the real desktop.
        aux->opener = [this](const QUrl& url) {
            opened.push_back(url);
            return openSucceeds;
        };
        // Shown and exposed so that isVisible, grab and mapToGlobal reflect a mapped window.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Turns cxpgcntrl2 to cxtbsht6, the page holding the auxiliary view.
    void showAuxiliarySheet() {
        namedChild<QStackedWidget>(*form, "cxpgcntrl2")
            ->setCurrentWidget(namedChild<QWidget>(*form, "cxtbsht6"));
        QCoreApplication::sendPostedEvents(); // lay the page out so the view fills it
    }

    // Scene positions of the auxiliary sheet, delivered through its view.
    QWidget* viewport() const { return aux->auxiliaryView->viewport(); }
    // Scene point to viewport pixel; once the page is laid out the two coincide, as the layout
    // test checks.
    QPoint at(QPointF scenePos) const { return aux->auxiliaryView->mapFromScene(scenePos); }
    // The pressed button is also the one held, as on a real press.
    void press(QPointF scenePos, Qt::MouseButton button = Qt::LeftButton) {
        mouse(viewport(), QEvent::MouseButtonPress, at(scenePos), button, button);
    }
    void release(QPointF scenePos, Qt::MouseButton button = Qt::LeftButton) {
        // After a release no button is held, hence NoButton.
        mouse(viewport(), QEvent::MouseButtonRelease, at(scenePos), button, Qt::NoButton);
    }
    void click(QPointF scenePos) {
        press(scenePos);
        release(scenePos);
    }

    // The memo starts with the single line "Memo"; each appended line adds one entry.
    QStringList memoLines() const { return aux->sceneMemo->toPlainText().split(QLatin1Char('\n')); }
};

// In the default state the pages cxtbsht5 and cxtbsht1 show, every part of the sheet is hidden,
// and only the two click areas are visible.
TEST_F(AuxSheetTest, NothingOfItShowsInNormalUse) {
    open();
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl2")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht5"));
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl1")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht1"));
    EXPECT_FALSE(aux->auxiliaryView->isVisible());
    EXPECT_FALSE(aux->sceneTestView->isVisible());
    EXPECT_FALSE(aux->emptyPageButton->isVisible());
    EXPECT_FALSE(aux->linkEdit->isVisible());
    ASSERT_TRUE(aux->siteArea->isVisible());
    ASSERT_TRUE(aux->supportArea->isVisible());

    // The banner shows through the click area laid over it, pixel for pixel.
    const QRect siteArea =
        QRect(aux->siteArea->mapTo(form.get(), QPoint(0, 0)), aux->siteArea->size());
    // The site area overlaps the banner img2; the overlap is compared in window pixels against the
    // banner drawn on its own.
    const QRect bottomStrip =
        QRect(namedChild<PictureBox>(*form, "img2")->mapTo(form.get(), QPoint(0, 0)),
              namedChild<PictureBox>(*form, "img2")->size());
    const QRect shared = siteArea & bottomStrip;
    ASSERT_FALSE(shared.isEmpty());
    // Both grabs are converted to one format so QImage equality compares pixels rather than
    // formats.
    const QImage window = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage banner = namedChild<PictureBox>(*form, "img2")
                              ->grab()
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    // Shifting by the banner's top left maps window coordinates into img2's own, e.g. a banner at
    // (0,420) moves the overlap up by 420.
    EXPECT_EQ(window.copy(shared), banner.copy(shared.translated(-bottomStrip.topLeft())));
}

// Each rectangle is in scene coordinates as laid out at build time, before any rotation.
TEST_F(AuxSheetTest, WidgetsSitWhereTheDesignPutsThem) {
    open();
    struct Place {
        QWidget* widget;
        QRectF rect; // in the scene
    };
    // Track bars inside a label add the label's scene origin to their own offset: the neutral bar
    // sits at (44+128, 252+4) because the label starts at (44, 252).
    const Place places[] = {
        {aux->compoundTrackBar, {82, 440, 200, 20}},
        {aux->sheetStrip, {0, 0, 760, 200}},
        {aux->auxiliaryTrack, {235, 303, 100, 15}},
        {aux->comboTrackBar, {361, 370, 145, 22}},
        {aux->sceneNeutralBar, {44 + 128, 252 + 4, 103, 15}},
        {aux->angleDial, {367, 410, 30, 30}},
        {aux->sceneCheckBox, {122, 371, 120, 19}},
        {aux->hoverButton, {569, 315, 97, 40}},
        {aux->sceneAngleBar, {44 + 127, 228, 103, 15}},
        {aux->sceneTestButton, {569, 267, 97, 40}},
        {aux->sceneMemo, {481, 75, 271, 125}},
    };
    for (const Place& p : places) {
        QGraphicsProxyWidget* proxy = p.widget->graphicsProxyWidget();
        // Stops at the first widget without a proxy, since the next line would dereference it.
        ASSERT_NE(proxy, nullptr) << p.widget->objectName().toStdString();
        EXPECT_EQ(proxy->sceneBoundingRect(), p.rect) << p.widget->objectName().toStdString();
    }
    EXPECT_EQ(aux->auxiliaryFrame->sceneBoundingRect(), QRectF(26, 219, 502, 297));
    EXPECT_EQ(
        aux->sceneNeutralLabel->mapRectToScene(QRectF(QPointF(), aux->sceneNeutralLabel->size())),
        QRectF(44, 252, 168, 24));
    EXPECT_EQ(aux->sceneAngleLabel->mapRectToScene(QRectF(QPointF(), aux->sceneAngleLabel->size())),
              QRectF(44, 228, 109, 15));
    // Each track bar lives inside its label, so it turns with it.
    EXPECT_EQ(aux->sceneNeutralBar->graphicsProxyWidget()->parentItem(), aux->sceneNeutralLabel);
    EXPECT_EQ(aux->sceneAngleBar->graphicsProxyWidget()->parentItem(), aux->sceneAngleLabel);

    EXPECT_EQ(aux->sceneNeutralLabel->text(), QStringLiteral("Servo Neutral: "));
    EXPECT_EQ(aux->sceneAngleLabel->text(), QStringLiteral("Servo Angle:"));
    EXPECT_EQ(memoLines(), QStringList{QStringLiteral("Memo")});
    EXPECT_EQ(aux->sceneMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(aux->sceneCheckBox->text(), QStringLiteral("CheckBox"));
    EXPECT_FALSE(aux->sceneCheckBox->isChecked());
    EXPECT_EQ(aux->hoverButton->text(), QStringLiteral("CornerButton"));
    EXPECT_EQ(aux->sceneTestButton->text(), QStringLiteral("CornerButton"));
    EXPECT_EQ(aux->comboTrackBar->minimum(), 1);
    EXPECT_EQ(aux->comboTrackBar->maximum(), 5);
    EXPECT_EQ(aux->comboTrackBar->value(), 1);
    // Every track bar spans 0 to 100 with tracking on, so a drag changes the value on each move
    // rather than at release.
    for (AuxTrackBar* bar : {aux->sceneNeutralBar, aux->sceneAngleBar, aux->auxiliaryTrack,
                             aux->sceneTestTrack, aux->sceneTestBar}) {
        EXPECT_EQ(bar->minimum(), 0) << bar->objectName().toStdString();
        EXPECT_EQ(bar->maximum(), 100) << bar->objectName().toStdString();
        EXPECT_TRUE(bar->slider()->hasTracking()) << bar->objectName().toStdString();
    }

    // The scene fills its page, one to one, with nothing to scroll.
    showAuxiliarySheet();
    EXPECT_EQ(aux->auxiliaryView->geometry(), namedChild<QWidget>(*form, "cxtbsht6")->rect());
    // One scene unit per viewport pixel with no offset: scene (481, 75) lands at pixel (481, 75).
    EXPECT_EQ(aux->auxiliaryView->mapFromScene(QPointF(481, 75)), QPoint(481, 75));
    EXPECT_EQ(aux->auxiliaryView->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(aux->auxiliaryView->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(aux->auxiliaryView->frameShape(), QFrame::NoFrame);

    // These items belong to a second scene; they are checked here because the pages are already
    // built.
    EXPECT_EQ(aux->sceneTestFrame->sceneBoundingRect(), QRectF(36, 34, 364, 227));
    EXPECT_EQ(aux->sceneTestTrack->graphicsProxyWidget()->parentItem(), aux->sceneTestFrame);
    EXPECT_EQ(aux->sceneTestBar->graphicsProxyWidget()->parentItem(), aux->sceneTestFrame);
    EXPECT_EQ(aux->emptyPageButton->parentWidget(), namedChild<QWidget>(*form, "cxtbsht3"));
    EXPECT_EQ(aux->emptyPageButton->text(), QStringLiteral("btn5"));
}

// The label shows the value truncated to an integer: 42.7 reads 42 and 0.99 reads 0, never rounded
// up.
TEST_F(AuxSheetTest, NeutralTrackBarShowsItsWholeValue) {
    open();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {42.7f, "Servo Neutral: 42"},
        {0.99f, "Servo Neutral: 0"},
        {100, "Servo Neutral: 100"},
        {0, "Servo Neutral: 0"},
    };
    for (const auto& c : cases) {
        aux->sceneNeutralBar->setValue(c.value);
        EXPECT_EQ(aux->sceneNeutralLabel->text(), QLatin1String(c.text)) << c.value;
    }
}

// Drags the neutral thumb by real mouse moves through the view and records the label after each
// move.
TEST_F(AuxSheetTest, LabelFollowsTheThumbWhileItIsDragged) {
    open();
    showAuxiliarySheet();
    QSlider* slider = aux->sceneNeutralBar->slider();
    const QRectF bar = aux->sceneNeutralBar->graphicsProxyWidget()->sceneBoundingRect();
    // The thumb rests at the left end; grab it there and drag it right, step by step.
    QPointF pos(bar.left() + 4, bar.center().y());
    // Press at 4 px from the bar's left edge, where the thumb sits at value 0.
    press(pos);
    QStringList seen;
    for (int step = 0; step < 3; ++step) {
        pos += QPointF(20, 0);
        // A move with no button changing but the left one held, as the window system reports a
        // drag.
        mouse(viewport(), QEvent::MouseMove, at(pos), Qt::NoButton, Qt::LeftButton);
        seen << aux->sceneNeutralLabel->text();
    }
    release(pos);
    // Guards the checks below, which mean nothing if the moves never reached the slider.
    ASSERT_GT(aux->sceneNeutralBar->value(), 0.0f) << "the drag didn't reach the slider";
    // The slider counts hundredths of the bar's value, e.g. 4250 on the slider is 42.5.
    EXPECT_EQ(float(slider->value()) / 100, aux->sceneNeutralBar->value());
    EXPECT_EQ(seen.last(),
              QStringLiteral("Servo Neutral: %1").arg(int(aux->sceneNeutralBar->value())));
    // removeDuplicates returns how many entries it dropped; 0 means each of the three moves
    // produced a different label.
    EXPECT_EQ(seen.removeDuplicates(), 0)
        << "each move changes the label: " << seen.join(QLatin1Char('|')).toStdString();
}

// Each case flips cxpgcntrl2 between cxtbsht5 and cxtbsht6, so every value is followed by a page
// change.
TEST_F(AuxSheetTest, PageChangeShowsTheValueAloneInGeneralFormat) {
    open();
    const struct {
        float value;
        const char* text;
    } cases[] = {{42.5f, "42.5"}, {50, "50"}, {0, "0"}, {99.25f, "99.25"}};
    for (const auto& c : cases) {
        aux->sceneNeutralBar->setValue(c.value);
        QWidget* other = namedChild<QStackedWidget>(*form, "cxpgcntrl2")->currentWidget() ==
                                 namedChild<QWidget>(*form, "cxtbsht5")
                             ? namedChild<QWidget>(*form, "cxtbsht6")
                             : namedChild<QWidget>(*form, "cxtbsht5");
        namedChild<QStackedWidget>(*form, "cxpgcntrl2")->setCurrentWidget(other);
        // After a page change the label holds the bare number in general format: 50 shows no
        // decimals, 99.25 shows two.
        EXPECT_EQ(aux->sceneNeutralLabel->text(), QLatin1String(c.text)) << c.value;
    }
}

// Setting the dial turns the neutral label, and with it the track bar that is its child item.
TEST_F(AuxSheetTest, AngleButtonTurnsTheLabelWithItsTrackBar) {
    open();
    QGraphicsProxyWidget* bar = aux->sceneNeutralBar->graphicsProxyWidget();
    const QRectF labelRect =
        aux->sceneNeutralLabel->mapRectToScene(QRectF(QPointF(), aux->sceneNeutralLabel->size()));
    const QRectF barRect = bar->sceneBoundingRect();

    // A quarter turn about the label's centre swaps the width and height of its scene rectangle
    // and keeps the centre.
    aux->angleDial->setValue(90);
    EXPECT_EQ(aux->sceneNeutralLabel->rotation(), 90);
    // Turned about the label's centre: the label stands upright, and the track bar's length
    // now runs down the scene.
    const QRectF turned =
        aux->sceneNeutralLabel->mapRectToScene(QRectF(QPointF(), aux->sceneNeutralLabel->size()));
    EXPECT_NEAR(turned.width(), labelRect.height(), 1e-9);
    EXPECT_NEAR(turned.height(), labelRect.width(), 1e-9);
    EXPECT_NEAR(turned.center().x(), labelRect.center().x(), 1e-9);
    EXPECT_NEAR(turned.center().y(), labelRect.center().y(), 1e-9);
    // The bar is 103 wide; its local x axis, once turned 90 degrees, maps to (0, 103) in the
    // scene, i.e. straight down.
    const QPointF along = bar->mapToScene(QPointF(103, 0)) - bar->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(along.x(), 0, 1e-9);
    EXPECT_NEAR(along.y(), 103, 1e-9);

    // Turning back to 0 restores the exact rectangles from before, so the rotation keeps no
    // offset.
    aux->angleDial->setValue(0);
    EXPECT_EQ(aux->sceneNeutralLabel->rotation(), 0);
    EXPECT_EQ(bar->sceneBoundingRect(), barRect);
    EXPECT_EQ(
        aux->sceneNeutralLabel->mapRectToScene(QRectF(QPointF(), aux->sceneNeutralLabel->size())),
        labelRect);
}

// Angles taken from the mouse around the knob's centre: 10 px below reads 90 and 10 px to the
// right reads 0.
TEST_F(AuxSheetTest, TurningTheKnobByMouseTurnsTheLabel) {
    open();
    showAuxiliarySheet();
    const QPointF centre = aux->angleDial->graphicsProxyWidget()->sceneBoundingRect().center();
    // The press alone already sets the angle, before any move.
    press(centre + QPointF(0, 10)); // straight below: a quarter turn clockwise
    EXPECT_NEAR(aux->sceneNeutralLabel->rotation(), 90, 1e-4);
    mouse(viewport(), QEvent::MouseMove, at(centre + QPointF(10, 0)), Qt::NoButton, Qt::LeftButton);
    release(centre + QPointF(10, 0));
    EXPECT_NEAR(aux->sceneNeutralLabel->rotation(), 0, 1e-4);
}

// Three clicks on the test corner button append three TestLine entries after the initial "Memo".
TEST_F(AuxSheetTest, EachCornerButtonClickAddsOneLine) {
    open();
    showAuxiliarySheet();
    const QPointF button =
        aux->sceneTestButton->graphicsProxyWidget()->sceneBoundingRect().center();
    for (int i = 0; i < 3; ++i)
        click(button);
    EXPECT_EQ(memoLines(), (QStringList{QStringLiteral("Memo"), TestLine, TestLine, TestLine}));

    // The other corner button has no click handler.
    click(aux->hoverButton->graphicsProxyWidget()->sceneBoundingRect().center());
    EXPECT_EQ(memoLines().size(), 4);
}

// The link edit lives on cxtbsht5, hidden and read-only, showing the site address upper-cased.
TEST_F(AuxSheetTest, LinkEditIsHiddenReadOnlyAndAddsALineWhenClicked) {
    ToolSettings settings;
    settings.site = QStringLiteral("https://example.org/Shop");
    open(settings);
    AuxLinkEdit* edit = aux->linkEdit;
    EXPECT_EQ(edit->parentWidget(), namedChild<QWidget>(*form, "cxtbsht5"));
    EXPECT_EQ(edit->geometry().topLeft(), QPoint(598, 1));
    EXPECT_EQ(edit->width(), 129);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->text(), QStringLiteral("HTTPS://EXAMPLE.ORG/SHOP"));
    EXPECT_TRUE(edit->font().bold());
    EXPECT_TRUE(edit->font().underline());
    const QImage look = edit->grab().toImage();
    // The top-left pixel of the edit's own rendering is checked against a fixed colour.
    EXPECT_EQ(QColor(look.pixel(0, 0)), QColor(0x48, 0x51, 0x57));

    // Two clicks, one at the centre and one at (5, 5), each append a TestLine; neither calls the
    // opener.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(memoLines(), (QStringList{QStringLiteral("Memo"), TestLine, TestLine}));
    EXPECT_TRUE(opened.empty()) << "the link edit only writes to the memo";
}

// The strip covers scene (0,0) to (760,200); a press at (100,50) with any of the three buttons
// starts one drag.
TEST_F(AuxSheetTest, AnyButtonOnTheBackgroundStripDragsTheWindow) {
    open();
    showAuxiliarySheet();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        // A new spy for each button, so each count starts from zero.
        QSignalSpy drags(namedChild<WindowDragger>(*form, "windowDragger"),
                         &WindowDragger::dragStarted);
        const QPoint before = form->pos();
        press({100, 50}, button);
        EXPECT_EQ(drags.count(), 1) << button;
        // Without a window manager the window follows the mouse itself.
        mouse(viewport(), QEvent::MouseMove, at({130, 70}), Qt::NoButton, button);
        release({130, 70}, button);
        // A move of (30, 20) in the view moves the window by the same (30, 20).
        EXPECT_EQ(form->pos(), before + QPoint(30, 20)) << button;
    }
}

// (600,150) lies in both the strip and the memo, which spans x 481 to 752 and y 75 to 200; the
// memo takes the press.
TEST_F(AuxSheetTest, PressingOnTheMemoOverTheStripDoesNotDrag) {
    open();
    showAuxiliarySheet();
    QSignalSpy drags(namedChild<WindowDragger>(*form, "windowDragger"),
                     &WindowDragger::dragStarted);
    press({600, 150}, Qt::RightButton);
    release({600, 150}, Qt::RightButton);
    // (300,400) is below the strip's bottom at 200 and inside the frame spanning y 219 to 516, so
    // it also starts no drag.
    press({300, 400}); // the rounded rectangle, below the strip
    release({300, 400});
    EXPECT_EQ(drags.count(), 0);
}

// The site area sits on cxtbsht5 and the support area on cxtbsht1, each topmost where it lies so
// clicks reach it.
TEST_F(AuxSheetTest, ClickAreasOpenTheirAddressAndDoNotDrag) {
    ToolSettings settings;
    settings.site = QStringLiteral("https://example.org/");
    settings.support = QStringLiteral("http://example.org/help?page=1");
    open(settings);
    // Each area lies on top of what it covers, so it gets the clicks.
    EXPECT_EQ(namedChild<QWidget>(*form, "cxtbsht5")->childAt(aux->siteArea->geometry().center()),
              aux->siteArea);
    EXPECT_EQ(
        namedChild<QWidget>(*form, "cxtbsht1")->childAt(aux->supportArea->geometry().center()),
        aux->supportArea);
    EXPECT_EQ(aux->siteArea->geometry(), QRect(608, 426, 145, 49));
    EXPECT_EQ(aux->supportArea->geometry(), QRect(480, 0, 161, 41));
    // Neither area carries a pixmap, so the banner under it shows unchanged.
    EXPECT_TRUE(aux->siteArea->pixmap().isNull());
    EXPECT_TRUE(aux->supportArea->pixmap().isNull());

    QSignalSpy drags(namedChild<WindowDragger>(*form, "windowDragger"),
                     &WindowDragger::dragStarted);
    QTest::mouseClick(aux->siteArea, Qt::LeftButton, {}, QPoint(70, 30));
    // A right click on the site area opens nothing, so the two recorded addresses come from the
    // two left clicks.
    QTest::mouseClick(aux->siteArea, Qt::RightButton, {}, QPoint(70, 30));
    QTest::mouseClick(aux->supportArea, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(opened.size(), 2u) << "only left clicks open";
    EXPECT_EQ(opened[0], QUrl(settings.site));
    EXPECT_EQ(opened[1], QUrl(settings.support));
    EXPECT_EQ(drags.count(), 0);

    // The rest of the banner still only drags.
    QTest::mouseClick(namedChild<PictureBox>(*form, "img2"), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(opened.size(), 2u);
}

// The opener is still called for both areas, but its false result leaves the status log, memo,
// label, position and pages unchanged.
TEST_F(AuxSheetTest, AnAddressThatCannotBeOpenedChangesNothing) {
    open();
    openSucceeds = false;
    const QString log = form->statusLog->toPlainText();
    const QString memo = aux->sceneMemo->toPlainText();
    const QString label = aux->sceneNeutralLabel->text();
    const QPoint pos = form->pos();
    QTest::mouseClick(aux->siteArea, Qt::LeftButton);
    QTest::mouseClick(aux->supportArea, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(form->statusLog->toPlainText(), log);
    EXPECT_EQ(aux->sceneMemo->toPlainText(), memo);
    EXPECT_EQ(aux->sceneNeutralLabel->text(), label);
    EXPECT_EQ(form->pos(), pos);
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl2")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht5"));
    EXPECT_EQ(namedChild<QStackedWidget>(*form, "cxpgcntrl1")->currentWidget(),
              namedChild<QWidget>(*form, "cxtbsht1"));
    EXPECT_TRUE(form->isVisible());
}

// Every address in the list is refused before the opener is called, so opened stays empty for
// each.
TEST_F(AuxSheetTest, OnlyWebAddressesReachTheDesktop) {
    const char* addresses[] = {
        "file:///etc/passwd",
        "/usr/bin/xterm",
        "xterm -e sh",
        "javascript:alert(1)",
        "mailto:someone@example.org",
        "https://",
        "",
        "http://exa mple.org/",
    };
    for (const char* address : addresses) {
        ToolSettings settings;
        // Addresses are read when the window is built, so each case needs its own session and
        // window.
        settings.site = QString::fromLatin1(address);
        settings.support = QString::fromLatin1(address);
        opened.clear();
        open(settings);
        QTest::mouseClick(aux->siteArea, Qt::LeftButton);
        QTest::mouseClick(aux->supportArea, Qt::LeftButton);
        EXPECT_TRUE(opened.empty()) << address;
        // The window goes first, so the next open() can replace the session it points to.
        form.reset();
    }
}

// setValue clamps to the range and emits valueChanged only when the stored value changes.
TEST(AuxTrackBarTest, HoldsAFloatWithinItsRange) {
    AuxTrackBar bar;
    bar.setRange(0, 100);
    QSignalSpy changes(&bar, &AuxTrackBar::valueChanged);
    const struct {
        float set;
        float expected;
        bool emits;
    } cases[] = {
        {42.7f, 42.7f, true},
        {42.7f, 42.7f, false}, // no change, no signal
        {150, 100, true},
        {-5, 0, true},
        {std::numeric_limits<float>::quiet_NaN(), 0, false},
        {33.333f, 33.333f, true},
    };
    for (const auto& c : cases) {
        const int before = changes.count();
        bar.setValue(c.set);
        EXPECT_EQ(bar.value(), c.expected) << c.set;
        EXPECT_EQ(changes.count() - before, c.emits ? 1 : 0) << c.set;
    }
    // The user's moves land on hundredths.
    bar.slider()->setValue(4250);
    EXPECT_EQ(bar.value(), 42.5f);
    EXPECT_EQ(changes.last().at(0).toFloat(), 42.5f);
}

// Values wrap into one turn from 0 up to but not including 360: 450 reads 90, -90 reads 270, 360
// reads 0, and infinity and NaN read 0.
TEST(AuxAngleButtonTest, KeepsItsAngleWithinOneTurn) {
    AuxAngleButton knob;
    const struct {
        float set;
        float expected;
    } cases[] = {
        {90, 90},
        {450, 90},
        {-90, 270},
        {360, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-1e-9f, 0},
    };
    for (const auto& c : cases) {
        knob.setValue(c.set);
        EXPECT_EQ(knob.value(), c.expected) << c.set;
    }
}

// The pages cost the first frame a good part of its time and are never shown in normal use.
TEST(AuxSheetPages, AreBuiltWhenFirstShownNotAtStart) {
    // Built and never shown, so nothing has asked for the pages yet.
    ManualController controller;
    ServoSession session(&controller, ToolSettings());
    MainWindow form(&session);
    auto* aux = form.findChild<AuxSheet*>();
    ASSERT_NE(aux, nullptr);
    EXPECT_FALSE(aux->pagesBuilt());
    // vgscn3 exists only once the pages are built, while img7 is created with the window.
    EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("vgscn3")), nullptr);
    EXPECT_NE(form.findChild<QWidget*>(QStringLiteral("img7")), nullptr) << "the links are there";

    // Making cxtbsht6 current is enough to build the pages; no show or buildPages call is needed.
    namedChild<QStackedWidget>(form, "cxpgcntrl2")
        ->setCurrentWidget(namedChild<QWidget>(form, "cxtbsht6"));
    EXPECT_TRUE(aux->pagesBuilt());
    ASSERT_NE(aux->sceneNeutralLabel, nullptr);
    EXPECT_NE(form.findChild<QWidget*>(QStringLiteral("vgscn3")), nullptr);
}

} // namespace

// The sheet needs no main window: it builds on the pages it is given and asks its host for
// the drag and the addresses.
TEST(AuxSheetHost, TheSheetLivesOnThePagesItIsGivenAndAsksItsHostForTheDrag) {
    // A plain window of the same size stands in for the main window; the host lends the pages and
    // callbacks.
    QWidget window;
    window.resize(760, 537);
    AuxSheet::Host host;
    auto* pages = new QStackedWidget(&window);
    pages->setGeometry(0, 0, 760, 537);
    // Each of the five page fields of the host gets its own page on one stacked widget.
    for (QWidget** page : {&host.auxiliarySheet, &host.sceneTestPage, &host.emptyPage,
                           &host.mainSheet, &host.mainParameterPage}) {
        *page = new QWidget(pages);
        pages->addWidget(*page);
    }
    std::vector<QWidget*> handles;
    std::vector<QPoint> drags;
    // Both callbacks only record, so the test sees exactly what the sheet asks of its host.
    host.addDragHandle = [&handles](QWidget* handle) { handles.push_back(handle); };
    host.beginDrag = [&drags](const QPoint& at) { drags.push_back(at); };
    host.site = QStringLiteral("https://example.org/site");
    host.support = QStringLiteral("https://example.org/help");
    // At construction the sheet places the link edit on mainSheet and the support area on
    // mainParameterPage, and builds nothing else.
    auto* aux = new AuxSheet(host, &window);
    std::vector<QUrl> opened;
    aux->opener = [&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_EQ(aux->linkEdit->parentWidget(), host.mainSheet);
    EXPECT_EQ(aux->supportArea->parentWidget(), host.mainParameterPage);
    EXPECT_FALSE(aux->pagesBuilt()) << "built only once a page of it is shown";

    // mainParameterPage belongs to the host, so showing it builds nothing; emptyPage is one of the
    // sheet's pages and does.
    aux->onInnerPageShown(host.mainParameterPage);
    EXPECT_FALSE(aux->pagesBuilt());
    aux->onInnerPageShown(host.emptyPage);
    ASSERT_TRUE(aux->pagesBuilt());
    EXPECT_EQ(aux->emptyPageButton->parentWidget(), host.emptyPage);
    EXPECT_EQ(aux->auxiliaryView->parentWidget(), host.auxiliarySheet);
    // The viewport is the one drag handle the sheet registers.
    EXPECT_EQ(handles, std::vector<QWidget*>{aux->auxiliaryView->viewport()});

    // A strip press passes its position through to beginDrag unchanged.
    aux->onSheetStripPressed(Qt::RightButton, QPoint(12, 34));
    EXPECT_EQ(drags, std::vector<QPoint>{QPoint(12, 34)});
    aux->onSiteAreaClicked();
    aux->onSupportAreaClicked();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(host.site), QUrl(host.support)}));
    // The link edit shows the site address upper-cased.
    EXPECT_EQ(aux->linkEdit->text(), host.site.toUpper());
}
