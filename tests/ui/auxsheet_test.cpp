#include "auxanglebutton.h"
#include "auxlabel.h"
#include "auxlinkedit.h"
#include "auxsheet.h"
#include "auxtrackbar.h"
#include "scripteddevice.h"
#include "tform1.h"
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

const QString TestLine = QStringLiteral("This is test");

/// Mouse events as the window system would deliver them, with the buttons held.
void mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

struct AuxSheetTest : ::testing::Test {
    ManualController controller;
    std::unique_ptr<ServoSession> session;
    std::unique_ptr<TForm1> form;
    AuxSheet* aux = nullptr;
    std::vector<QUrl> opened;
    bool openSucceeds = true;

    void open(ToolSettings settings = {}) {
        session = std::make_unique<ServoSession>(&controller, std::move(settings));
        form = std::make_unique<TForm1>(session.get());
        // The window builds its auxiliary elements itself once it carries them.
        aux = form->findChild<AuxSheet*>();
        if (!aux)
            aux = new AuxSheet(form.get());
        aux->opener = [this](const QUrl& url) {
            opened.push_back(url);
            return openSucceeds;
        };
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void showAuxiliarySheet() {
        form->cxpgcntrl2->setCurrentWidget(form->cxtbsht6);
        QCoreApplication::sendPostedEvents(); // lay the page out so the view fills it
    }

    // Scene positions of the auxiliary sheet, delivered through its view.
    QWidget* viewport() const { return aux->vgscn3->viewport(); }
    QPoint at(QPointF scenePos) const { return aux->vgscn3->mapFromScene(scenePos); }
    void press(QPointF scenePos, Qt::MouseButton button = Qt::LeftButton) {
        mouse(viewport(), QEvent::MouseButtonPress, at(scenePos), button, button);
    }
    void release(QPointF scenePos, Qt::MouseButton button = Qt::LeftButton) {
        mouse(viewport(), QEvent::MouseButtonRelease, at(scenePos), button, Qt::NoButton);
    }
    void click(QPointF scenePos) {
        press(scenePos);
        release(scenePos);
    }

    QStringList memoLines() const { return aux->vgmMemo1->toPlainText().split(QLatin1Char('\n')); }
};

TEST_F(AuxSheetTest, NothingOfItShowsInNormalUse) {
    open();
    EXPECT_EQ(form->cxpgcntrl2->currentWidget(), form->cxtbsht5);
    EXPECT_EQ(form->cxpgcntrl1->currentWidget(), form->cxtbsht1);
    EXPECT_FALSE(aux->vgscn3->isVisible());
    EXPECT_FALSE(aux->vgscn2->isVisible());
    EXPECT_FALSE(aux->btn5->isVisible());
    EXPECT_FALSE(aux->cxhyprlnkdt1->isVisible());
    ASSERT_TRUE(aux->img7->isVisible());
    ASSERT_TRUE(aux->img8->isVisible());

    // The banner shows through the click area laid over it, pixel for pixel.
    const QRect img7 = QRect(aux->img7->mapTo(form.get(), QPoint(0, 0)), aux->img7->size());
    const QRect img2 = QRect(form->img2->mapTo(form.get(), QPoint(0, 0)), form->img2->size());
    const QRect shared = img7 & img2;
    ASSERT_FALSE(shared.isEmpty());
    const QImage window = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage banner = form->img2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(window.copy(shared), banner.copy(shared.translated(-img2.topLeft())));
}

TEST_F(AuxSheetTest, WidgetsSitWhereTheDesignPutsThem) {
    open();
    struct Place {
        QWidget* widget;
        QRectF rect; // in the scene
    };
    const Place places[] = {
        {aux->vgcmpndtrckbrCompoundTrackBar1, {82, 440, 200, 20}},
        {aux->vgbckgrndBackground1, {0, 0, 760, 200}},
        {aux->vgtrckTrack2, {235, 303, 100, 15}},
        {aux->vgcmbtrckbrComboTrackBar1, {361, 370, 145, 22}},
        {aux->vgtrckbrTrackBar2, {44 + 128, 252 + 4, 103, 15}},
        {aux->vgnglbtnAngleButton1, {367, 410, 30, 30}},
        {aux->vgchckbxCheckBox1, {122, 371, 120, 19}},
        {aux->vgcrnrbtnCornerButton7, {569, 315, 97, 40}},
        {aux->TrackBar1, {44 + 127, 228, 103, 15}},
        {aux->vgcrnrbtnCornerButton8, {569, 267, 97, 40}},
        {aux->vgmMemo1, {481, 75, 271, 125}},
    };
    for (const Place& p : places) {
        QGraphicsProxyWidget* proxy = p.widget->graphicsProxyWidget();
        ASSERT_NE(proxy, nullptr) << p.widget->objectName().toStdString();
        EXPECT_EQ(proxy->sceneBoundingRect(), p.rect) << p.widget->objectName().toStdString();
    }
    EXPECT_EQ(aux->vgrctnglRectangle2->sceneBoundingRect(), QRectF(26, 219, 502, 297));
    EXPECT_EQ(aux->vglblLabel1->mapRectToScene(QRectF(QPointF(), aux->vglblLabel1->size())),
              QRectF(44, 252, 168, 24));
    EXPECT_EQ(aux->vglblLabel2->mapRectToScene(QRectF(QPointF(), aux->vglblLabel2->size())),
              QRectF(44, 228, 109, 15));
    // Each track bar lives inside its label, so it turns with it.
    EXPECT_EQ(aux->vgtrckbrTrackBar2->graphicsProxyWidget()->parentItem(), aux->vglblLabel1);
    EXPECT_EQ(aux->TrackBar1->graphicsProxyWidget()->parentItem(), aux->vglblLabel2);

    EXPECT_EQ(aux->vglblLabel1->text(), QStringLiteral("Servo Neutral: "));
    EXPECT_EQ(aux->vglblLabel2->text(), QStringLiteral("Servo Angle:"));
    EXPECT_EQ(memoLines(), QStringList{QStringLiteral("Memo")});
    EXPECT_EQ(aux->vgmMemo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(aux->vgchckbxCheckBox1->text(), QStringLiteral("CheckBox"));
    EXPECT_FALSE(aux->vgchckbxCheckBox1->isChecked());
    EXPECT_EQ(aux->vgcrnrbtnCornerButton7->text(), QStringLiteral("CornerButton"));
    EXPECT_EQ(aux->vgcrnrbtnCornerButton8->text(), QStringLiteral("CornerButton"));
    EXPECT_EQ(aux->vgcmbtrckbrComboTrackBar1->minimum(), 1);
    EXPECT_EQ(aux->vgcmbtrckbrComboTrackBar1->maximum(), 5);
    EXPECT_EQ(aux->vgcmbtrckbrComboTrackBar1->value(), 1);
    for (AuxTrackBar* bar : {aux->vgtrckbrTrackBar2, aux->TrackBar1, aux->vgtrckTrack2,
                             aux->vgtrckTrack1, aux->vgtrckbrTrackBar1}) {
        EXPECT_EQ(bar->minimum(), 0) << bar->objectName().toStdString();
        EXPECT_EQ(bar->maximum(), 100) << bar->objectName().toStdString();
        EXPECT_TRUE(bar->slider()->hasTracking()) << bar->objectName().toStdString();
    }

    // The scene fills its page, one to one, with nothing to scroll.
    showAuxiliarySheet();
    EXPECT_EQ(aux->vgscn3->geometry(), form->cxtbsht6->rect());
    EXPECT_EQ(aux->vgscn3->mapFromScene(QPointF(481, 75)), QPoint(481, 75));
    EXPECT_EQ(aux->vgscn3->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(aux->vgscn3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(aux->vgscn3->frameShape(), QFrame::NoFrame);

    EXPECT_EQ(aux->vgrctnglRectangle1->sceneBoundingRect(), QRectF(36, 34, 364, 227));
    EXPECT_EQ(aux->vgtrckTrack1->graphicsProxyWidget()->parentItem(), aux->vgrctnglRectangle1);
    EXPECT_EQ(aux->vgtrckbrTrackBar1->graphicsProxyWidget()->parentItem(), aux->vgrctnglRectangle1);
    EXPECT_EQ(aux->btn5->parentWidget(), form->cxtbsht3);
    EXPECT_EQ(aux->btn5->text(), QStringLiteral("btn5"));
}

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
        aux->vgtrckbrTrackBar2->setValue(c.value);
        EXPECT_EQ(aux->vglblLabel1->text(), QLatin1String(c.text)) << c.value;
    }
}

TEST_F(AuxSheetTest, LabelFollowsTheThumbWhileItIsDragged) {
    open();
    showAuxiliarySheet();
    QSlider* slider = aux->vgtrckbrTrackBar2->slider();
    const QRectF bar = aux->vgtrckbrTrackBar2->graphicsProxyWidget()->sceneBoundingRect();
    // The thumb rests at the left end; grab it there and drag it right, step by step.
    QPointF pos(bar.left() + 4, bar.center().y());
    press(pos);
    QStringList seen;
    for (int step = 0; step < 3; ++step) {
        pos += QPointF(20, 0);
        mouse(viewport(), QEvent::MouseMove, at(pos), Qt::NoButton, Qt::LeftButton);
        seen << aux->vglblLabel1->text();
    }
    release(pos);
    ASSERT_GT(aux->vgtrckbrTrackBar2->value(), 0.0f) << "the drag didn't reach the slider";
    EXPECT_EQ(float(slider->value()) / 100, aux->vgtrckbrTrackBar2->value());
    EXPECT_EQ(seen.last(),
              QStringLiteral("Servo Neutral: %1").arg(int(aux->vgtrckbrTrackBar2->value())));
    EXPECT_EQ(seen.removeDuplicates(), 0)
        << "each move changes the label: " << seen.join(QLatin1Char('|')).toStdString();
}

TEST_F(AuxSheetTest, PageChangeShowsTheValueAloneInGeneralFormat) {
    open();
    const struct {
        float value;
        const char* text;
    } cases[] = {{42.5f, "42.5"}, {50, "50"}, {0, "0"}, {99.25f, "99.25"}};
    for (const auto& c : cases) {
        aux->vgtrckbrTrackBar2->setValue(c.value);
        QWidget* other =
            form->cxpgcntrl2->currentWidget() == form->cxtbsht5 ? form->cxtbsht6 : form->cxtbsht5;
        form->cxpgcntrl2->setCurrentWidget(other);
        EXPECT_EQ(aux->vglblLabel1->text(), QLatin1String(c.text)) << c.value;
    }
}

TEST_F(AuxSheetTest, AngleButtonTurnsTheLabelWithItsTrackBar) {
    open();
    QGraphicsProxyWidget* bar = aux->vgtrckbrTrackBar2->graphicsProxyWidget();
    const QRectF labelRect =
        aux->vglblLabel1->mapRectToScene(QRectF(QPointF(), aux->vglblLabel1->size()));
    const QRectF barRect = bar->sceneBoundingRect();

    aux->vgnglbtnAngleButton1->setValue(90);
    EXPECT_EQ(aux->vglblLabel1->rotation(), 90);
    // Turned about the label's centre: the label stands upright, and the track bar's length
    // now runs down the scene.
    const QRectF turned =
        aux->vglblLabel1->mapRectToScene(QRectF(QPointF(), aux->vglblLabel1->size()));
    EXPECT_NEAR(turned.width(), labelRect.height(), 1e-9);
    EXPECT_NEAR(turned.height(), labelRect.width(), 1e-9);
    EXPECT_NEAR(turned.center().x(), labelRect.center().x(), 1e-9);
    EXPECT_NEAR(turned.center().y(), labelRect.center().y(), 1e-9);
    const QPointF along = bar->mapToScene(QPointF(103, 0)) - bar->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(along.x(), 0, 1e-9);
    EXPECT_NEAR(along.y(), 103, 1e-9);

    aux->vgnglbtnAngleButton1->setValue(0);
    EXPECT_EQ(aux->vglblLabel1->rotation(), 0);
    EXPECT_EQ(bar->sceneBoundingRect(), barRect);
    EXPECT_EQ(aux->vglblLabel1->mapRectToScene(QRectF(QPointF(), aux->vglblLabel1->size())),
              labelRect);
}

TEST_F(AuxSheetTest, TurningTheKnobByMouseTurnsTheLabel) {
    open();
    showAuxiliarySheet();
    const QPointF centre =
        aux->vgnglbtnAngleButton1->graphicsProxyWidget()->sceneBoundingRect().center();
    press(centre + QPointF(0, 10)); // straight below: a quarter turn clockwise
    EXPECT_NEAR(aux->vglblLabel1->rotation(), 90, 1e-4);
    mouse(viewport(), QEvent::MouseMove, at(centre + QPointF(10, 0)), Qt::NoButton, Qt::LeftButton);
    release(centre + QPointF(10, 0));
    EXPECT_NEAR(aux->vglblLabel1->rotation(), 0, 1e-4);
}

TEST_F(AuxSheetTest, EachCornerButtonClickAddsOneLine) {
    open();
    showAuxiliarySheet();
    const QPointF button =
        aux->vgcrnrbtnCornerButton8->graphicsProxyWidget()->sceneBoundingRect().center();
    for (int i = 0; i < 3; ++i)
        click(button);
    EXPECT_EQ(memoLines(), (QStringList{QStringLiteral("Memo"), TestLine, TestLine, TestLine}));

    // The other corner button has no click handler.
    click(aux->vgcrnrbtnCornerButton7->graphicsProxyWidget()->sceneBoundingRect().center());
    EXPECT_EQ(memoLines().size(), 4);
}

TEST_F(AuxSheetTest, LinkEditIsHiddenReadOnlyAndAddsALineWhenClicked) {
    ToolSettings settings;
    settings.site = QStringLiteral("https://example.org/Shop");
    open(settings);
    AuxLinkEdit* edit = aux->cxhyprlnkdt1;
    EXPECT_EQ(edit->parentWidget(), form->cxtbsht5);
    EXPECT_EQ(edit->geometry().topLeft(), QPoint(598, 1));
    EXPECT_EQ(edit->width(), 129);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->text(), QStringLiteral("HTTPS://EXAMPLE.ORG/SHOP"));
    EXPECT_TRUE(edit->font().bold());
    EXPECT_TRUE(edit->font().underline());
    const QImage look = edit->grab().toImage();
    EXPECT_EQ(QColor(look.pixel(0, 0)), QColor(0x48, 0x51, 0x57));

    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(memoLines(), (QStringList{QStringLiteral("Memo"), TestLine, TestLine}));
    EXPECT_TRUE(opened.empty()) << "the link edit only writes to the memo";
}

TEST_F(AuxSheetTest, AnyButtonOnTheBackgroundStripDragsTheWindow) {
    open();
    showAuxiliarySheet();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QSignalSpy drags(form->dragger, &WindowDragger::dragStarted);
        const QPoint before = form->pos();
        press({100, 50}, button);
        EXPECT_EQ(drags.count(), 1) << button;
        // Without a window manager the window follows the mouse itself.
        mouse(viewport(), QEvent::MouseMove, at({130, 70}), Qt::NoButton, button);
        release({130, 70}, button);
        EXPECT_EQ(form->pos(), before + QPoint(30, 20)) << button;
    }
}

TEST_F(AuxSheetTest, PressingOnTheMemoOverTheStripDoesNotDrag) {
    open();
    showAuxiliarySheet();
    QSignalSpy drags(form->dragger, &WindowDragger::dragStarted);
    press({600, 150}, Qt::RightButton);
    release({600, 150}, Qt::RightButton);
    press({300, 400}); // the rounded rectangle, below the strip
    release({300, 400});
    EXPECT_EQ(drags.count(), 0);
}

TEST_F(AuxSheetTest, ClickAreasOpenTheirAddressAndDoNotDrag) {
    ToolSettings settings;
    settings.site = QStringLiteral("https://example.org/");
    settings.support = QStringLiteral("http://example.org/help?page=1");
    open(settings);
    // Each area lies on top of what it covers, so it gets the clicks.
    EXPECT_EQ(form->cxtbsht5->childAt(aux->img7->geometry().center()), aux->img7);
    EXPECT_EQ(form->cxtbsht1->childAt(aux->img8->geometry().center()), aux->img8);
    EXPECT_EQ(aux->img7->geometry(), QRect(608, 426, 145, 49));
    EXPECT_EQ(aux->img8->geometry(), QRect(480, 0, 161, 41));
    EXPECT_TRUE(aux->img7->pixmap().isNull());
    EXPECT_TRUE(aux->img8->pixmap().isNull());

    QSignalSpy drags(form->dragger, &WindowDragger::dragStarted);
    QTest::mouseClick(aux->img7, Qt::LeftButton, {}, QPoint(70, 30));
    QTest::mouseClick(aux->img7, Qt::RightButton, {}, QPoint(70, 30));
    QTest::mouseClick(aux->img8, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(opened.size(), 2u) << "only left clicks open";
    EXPECT_EQ(opened[0], QUrl(settings.site));
    EXPECT_EQ(opened[1], QUrl(settings.support));
    EXPECT_EQ(drags.count(), 0);

    // The rest of the banner still only drags.
    QTest::mouseClick(form->img2, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(AuxSheetTest, AnAddressThatCannotBeOpenedChangesNothing) {
    open();
    openSucceeds = false;
    const QString log = form->Memo1->toPlainText();
    const QString memo = aux->vgmMemo1->toPlainText();
    const QString label = aux->vglblLabel1->text();
    const QPoint pos = form->pos();
    QTest::mouseClick(aux->img7, Qt::LeftButton);
    QTest::mouseClick(aux->img8, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(form->Memo1->toPlainText(), log);
    EXPECT_EQ(aux->vgmMemo1->toPlainText(), memo);
    EXPECT_EQ(aux->vglblLabel1->text(), label);
    EXPECT_EQ(form->pos(), pos);
    EXPECT_EQ(form->cxpgcntrl2->currentWidget(), form->cxtbsht5);
    EXPECT_EQ(form->cxpgcntrl1->currentWidget(), form->cxtbsht1);
    EXPECT_TRUE(form->isVisible());
}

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
        settings.site = QString::fromLatin1(address);
        settings.support = QString::fromLatin1(address);
        opened.clear();
        open(settings);
        QTest::mouseClick(aux->img7, Qt::LeftButton);
        QTest::mouseClick(aux->img8, Qt::LeftButton);
        EXPECT_TRUE(opened.empty()) << address;
        form.reset();
    }
}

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

} // namespace
