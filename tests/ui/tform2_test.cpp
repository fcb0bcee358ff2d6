// The confirmation window: its layout, the modal question, Confirmed across showings, the
// drag by the background and the picture behind it.
#include "tform2.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace servoprog;

namespace {

/// Runs action once the modal showing has started; a window that doesn't close by then is
/// closed by the guard so that a broken test fails instead of hanging.
bool confirmWhile(TForm2& form, const QString& text, const QPoint& main,
                  const std::function<void()>& action) {
    // A zero-delay timer fires only once the event loop runs, which here is the loop inside
    // confirm, so the checks and the action run while the window is showing modally.
    QTimer::singleShot(0, &form, [&form, action] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        action();
    });
    // If the action leaves the window open, after 10 s the guard records a failure and rejects,
    // which ends the modal showing so confirm returns.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&form] {
        ADD_FAILURE() << "the window stayed open";
        form.reject();
    });
    guard.start(10000);
    // The guard is a local, so it is destroyed, and stops, when confirm has returned.
    return form.confirm(text, main);
}

TEST(TForm2, LayoutAsDefined) {
    TForm2 form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.size(), QSize(442, 196));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Confirmed, 0);
    // The background picture covers the whole window.
    EXPECT_EQ(form.img1->geometry(), QRect(0, 0, 442, 196));
    EXPECT_EQ(form.ilbl1->pos(), QPoint(16, 48));
    EXPECT_EQ(form.ilbl1->width(), 417);
    EXPECT_GE(form.ilbl1->height(), 64);
    EXPECT_LE(form.ilbl1->geometry().bottom(), form.btn1->y())
        << "the text stays above the buttons";
    // The height the wrapped text needs at the label's width must fit in the label.
    EXPECT_LE(form.ilbl1->heightForWidth(417), form.ilbl1->height()) << "the text is cut off";
    EXPECT_EQ(form.btn1->geometry(), QRect(56, 138, 113, 33));
    EXPECT_EQ(form.btn2->geometry(), QRect(264, 138, 113, 33));
    EXPECT_EQ(form.btn1->text(), QStringLiteral("Yes"));
    EXPECT_EQ(form.btn2->text(), QStringLiteral("No"));
    EXPECT_TRUE(form.btn1->font().bold());
    EXPECT_EQ(form.btn1->font().pixelSize(), 13);
    EXPECT_TRUE(form.ilbl1->wordWrap());
    EXPECT_EQ(form.ilbl1->font().pixelSize(), 13);
    EXPECT_EQ(form.ilbl1->text(), TForm2::DefaultText);
    // The model name comes from a file: markup in it must show as typed.
    EXPECT_EQ(form.ilbl1->textFormat(), Qt::PlainText);
}

TEST(TForm2, YesAndNoAnswerAndEachShowingTakesNewTextAndPlace) {
    TForm2 form;
    EXPECT_TRUE(confirmWhile(form, QStringLiteral("first"), QPoint(100, 50),
                             [&form] { form.btn1->click(); }));
    EXPECT_EQ(form.Confirmed, 1);
    EXPECT_FALSE(form.isVisible());
    // The window is placed at the main window's point plus (170, 200): (100, 50) gives (270, 250).
    EXPECT_EQ(form.pos(), QPoint(270, 250));
    EXPECT_EQ(form.ilbl1->text(), QStringLiteral("first"));

    // The main window has moved since.
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("second"), QPoint(300, 120), [&form] {
        // Each showing takes the new point: (300, 120) plus (170, 200) gives (470, 320).
        EXPECT_EQ(form.pos(), QPoint(470, 320));
        EXPECT_EQ(form.ilbl1->text(), QStringLiteral("second"));
        form.btn2->click();
    }));
    EXPECT_EQ(form.Confirmed, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST(TForm2, SystemCloseLeavesConfirmedButIsNoAnswer) {
    TForm2 form;
    // Closing without a button makes confirm return false.
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("q"), QPoint(0, 0), [&form] { form.close(); }));
    EXPECT_EQ(form.Confirmed, 0) << "no button pressed yet";
    EXPECT_FALSE(form.isVisible());

    EXPECT_TRUE(
        confirmWhile(form, QStringLiteral("q"), QPoint(0, 0), [&form] { form.btn1->click(); }));
    // After Yes has set Confirmed to 1, a close returns false but leaves Confirmed at 1.
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("q"), QPoint(0, 0), [&form] { form.close(); }));
    EXPECT_EQ(form.Confirmed, 1) << "closing keeps what the last button left";
}

void send(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          QPoint global) {
    // The local position is mapped from the global one, and the event is delivered straight to
    // target, not through the window system.
    QMouseEvent e(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Runs the drag test once per mouse button.
class Drag : public ::testing::TestWithParam<Qt::MouseButton> {};

TEST_P(Drag, AnyButtonOnTheBackgroundMovesTheWindow) {
    const Qt::MouseButton button = GetParam();
    TForm2 form;
    form.move(200, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint start = form.pos();

    // Pressed over the text, through the window system: the label lets the press through to
    // the picture.
    const QPoint inWindow = form.ilbl1->geometry().topLeft() + QPoint(20, 10);
    // Pressed through the window handle, so the window system picks the widget under the point.
    QTest::mousePress(form.windowHandle(), button, Qt::NoModifier, inWindow);
    const QPoint pressedAt = form.mapToGlobal(inWindow);
    // The move goes straight to the picture with the button still held; a 35 by 22 px move of the
    // pointer must move the window by the same.
    send(form.img1, QEvent::MouseMove, Qt::NoButton, button, pressedAt + QPoint(35, 22));
    EXPECT_EQ(form.pos(), start + QPoint(35, 22));
    send(form.img1, QEvent::MouseButtonRelease, button, Qt::NoButton, pressedAt + QPoint(35, 22));

    // Once released the window stays put.
    send(form.img1, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, pressedAt + QPoint(90, 90));
    EXPECT_EQ(form.pos(), start + QPoint(35, 22));
}

// The suffix names each instance "left" or "right".
INSTANTIATE_TEST_SUITE_P(Buttons, Drag, ::testing::Values(Qt::LeftButton, Qt::RightButton),
                         [](const auto& info) {
                             return std::string(info.param == Qt::LeftButton ? "left" : "right");
                         });

TEST(TForm2, PictureHasTheBorderTheDarkPanelAndTheText) {
    TForm2 form;
    const QString text = QStringLiteral(
        "Unable to determine the current module model.The firmware you currently select is "
        "suitable for module [ SERVO ].If you select an inappropriate firmware to update to the "
        "current module, it may cause damage.Please select YES to update, else please choose "
        "No.");
    QImage shot;
    // The grab is made while the window shows modally and is laid out, then the window is closed
    // to end the showing.
    confirmWhile(form, text, QPoint(0, 0), [&] {
        shot = form.grab().toImage();
        form.close();
    });
    // Saved only when SERVOPROG_SCREENSHOTS names a directory.
    if (const QByteArray dir = qgetenv("SERVOPROG_SCREENSHOTS"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("tform2.png")));

    ASSERT_EQ(shot.size(), QSize(442, 196));
    // Pixels at the left edge, x = 0, and the right edge, x = 441, of the 442 px wide shot must
    // both have the border colour.
    EXPECT_EQ(shot.pixelColor(0, 100), QColor(0x48, 0x51, 0x57)) << "thin accent border";
    EXPECT_EQ(shot.pixelColor(441, 20), QColor(0x48, 0x51, 0x57));
    const QColor panel = shot.pixelColor(430, 120);
    EXPECT_LT(panel.lightness(), 60) << "dark panel";

    // Counts pixels lighter than 200 in rows top up to bottom, across x = 16 to 432, which is the
    // label's span from 16 for its width of 417.
    auto whiteIn = [&shot](int top, int bottom) {
        int white = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 16; x < 433; ++x)
                if (shot.pixelColor(x, y).lightness() > 200)
                    ++white;
        return white;
    };
    const QRect label = form.ilbl1->geometry();
    EXPECT_GT(whiteIn(label.top(), label.bottom()), 500) << "the text is drawn white";
    // "No." ends the last line: it must be on screen, not cut off below the label.
    const int lastLine = label.top() + form.ilbl1->heightForWidth(label.width()) -
                         form.ilbl1->fontMetrics().lineSpacing();
    EXPECT_GT(whiteIn(lastLine, lastLine + form.ilbl1->fontMetrics().height()), 20);
    // bottom() is the last pixel row inside the label, so the last line's lower edge may reach one
    // past it.
    EXPECT_LE(lastLine + form.ilbl1->fontMetrics().height(), label.bottom() + 1);
}

} // namespace
