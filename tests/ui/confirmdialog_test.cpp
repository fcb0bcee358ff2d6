// The confirmation window: its layout, the modal question, confirmed across showings, the
// drag by the background and the picture behind it.
#include "confirmdialog.h"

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
bool confirmWhile(ConfirmDialog& form, const QString& text, const QPoint& main,
                  const std::function<void()>& action) {
    // The zero-delay timer fires only once confirm() below has shown the window and entered its
    // modal loop, so the checks and the action run while the question is open.
    QTimer::singleShot(0, &form, [&form, action] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        action();
    });
    // The guard lives on this function's stack and is destroyed when confirm() returns, so it can
    // only fire during this one showing. Ten seconds after it starts, it records a failure and
    // rejects.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&form] {
        ADD_FAILURE() << "the window stayed open";
        form.reject();
    });
    guard.start(10000);
    // confirm() blocks until the window closes, and the tests below expect it to return true only
    // for a Yes answer.
    return form.confirm(text, main);
}

TEST(ConfirmDialog, LayoutAsDefined) {
    ConfirmDialog form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // 442 by 196 is also the picture's rectangle below, so the background covers the whole window.
    EXPECT_EQ(form.size(), QSize(442, 196));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.confirmed, 0);
    EXPECT_EQ(form.picture->geometry(), QRect(0, 0, 442, 196));
    EXPECT_EQ(form.messageLabel->pos(), QPoint(16, 48));
    EXPECT_EQ(form.messageLabel->width(), 417);
    EXPECT_GE(form.messageLabel->height(), 64);
    EXPECT_LE(form.messageLabel->geometry().bottom(), form.yesButton->y())
        << "the text stays above the buttons";
    // heightForWidth(417) is the height the wrapped text needs at the label's width; a label
    // shorter than that would cut off its last lines.
    EXPECT_LE(form.messageLabel->heightForWidth(417), form.messageLabel->height())
        << "the text is cut off";
    EXPECT_EQ(form.yesButton->geometry(), QRect(56, 138, 113, 33));
    EXPECT_EQ(form.noButton->geometry(), QRect(264, 138, 113, 33));
    EXPECT_EQ(form.yesButton->text(), QStringLiteral("Yes"));
    EXPECT_EQ(form.noButton->text(), QStringLiteral("No"));
    EXPECT_TRUE(form.yesButton->font().bold());
    EXPECT_EQ(form.yesButton->font().pixelSize(), 13);
    EXPECT_TRUE(form.messageLabel->wordWrap());
    EXPECT_EQ(form.messageLabel->font().pixelSize(), 13);
    EXPECT_EQ(form.messageLabel->text(), ConfirmDialog::DefaultText);
    // The model name comes from a file: markup in it must show as typed.
    EXPECT_EQ(form.messageLabel->textFormat(), Qt::PlainText);
}

TEST(ConfirmDialog, YesAndNoAnswerAndEachShowingTakesNewTextAndPlace) {
    ConfirmDialog form;
    EXPECT_TRUE(confirmWhile(form, QStringLiteral("first"), QPoint(100, 50),
                             [&form] { form.yesButton->click(); }));
    EXPECT_EQ(form.confirmed, 1);
    EXPECT_FALSE(form.isVisible());
    // The window is placed relative to the main-window point given: (100, 50) puts it at (270,
    // 250), and (300, 120) below puts it at (470, 320). The offset is the same (170, 200) each
    // time.
    EXPECT_EQ(form.pos(), QPoint(270, 250));
    EXPECT_EQ(form.messageLabel->text(), QStringLiteral("first"));

    // The main window has moved since.
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("second"), QPoint(300, 120), [&form] {
        EXPECT_EQ(form.pos(), QPoint(470, 320));
        EXPECT_EQ(form.messageLabel->text(), QStringLiteral("second"));
        form.noButton->click();
    }));
    // Pressing No sets confirmed back to 0 after the earlier Yes set it to 1.
    EXPECT_EQ(form.confirmed, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST(ConfirmDialog, SystemCloseLeavesConfirmedButIsNoAnswer) {
    ConfirmDialog form;
    // A close gives false from confirm() but leaves confirmed alone; only a button changes it, as
    // the second close after Yes shows.
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("q"), QPoint(0, 0), [&form] { form.close(); }));
    EXPECT_EQ(form.confirmed, 0) << "no button pressed yet";
    EXPECT_FALSE(form.isVisible());

    EXPECT_TRUE(confirmWhile(form, QStringLiteral("q"), QPoint(0, 0),
                             [&form] { form.yesButton->click(); }));
    EXPECT_FALSE(confirmWhile(form, QStringLiteral("q"), QPoint(0, 0), [&form] { form.close(); }));
    EXPECT_EQ(form.confirmed, 1) << "closing keeps what the last button left";
}

void send(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          QPoint global) {
    // The local position is mapped from the global one, so the target sees the same point the
    // window system would give. sendEvent delivers the event at once, before the caller's next
    // check.
    QMouseEvent e(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

class Drag : public ::testing::TestWithParam<Qt::MouseButton> {};

// Runs once for each button in the parameter list, so dragging must work with left and with right
// alike.
TEST_P(Drag, AnyButtonOnTheBackgroundMovesTheWindow) {
    const Qt::MouseButton button = GetParam();
    ConfirmDialog form;
    form.move(200, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint start = form.pos();

    // Pressed over the text, through the window system: the label lets the press through to
    // the picture.
    const QPoint inWindow = form.messageLabel->geometry().topLeft() + QPoint(20, 10);
    // The press goes through the window handle so that Qt picks the widget under the point, which
    // shows the label passes it on. The moves and the release are then sent straight to the
    // picture.
    QTest::mousePress(form.windowHandle(), button, Qt::NoModifier, inWindow);
    const QPoint pressedAt = form.mapToGlobal(inWindow);
    send(form.picture, QEvent::MouseMove, Qt::NoButton, button, pressedAt + QPoint(35, 22));
    // The window moves by the same offset the pointer moved from where it was pressed, here (35,
    // 22).
    EXPECT_EQ(form.pos(), start + QPoint(35, 22));
    send(form.picture, QEvent::MouseButtonRelease, button, Qt::NoButton,
         pressedAt + QPoint(35, 22));

    // Once released the window stays put.
    send(form.picture, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, pressedAt + QPoint(90, 90));
    // After the release, a further move of (90, 90) leaves the window where it was.
    EXPECT_EQ(form.pos(), start + QPoint(35, 22));
}

INSTANTIATE_TEST_SUITE_P(Buttons, Drag, ::testing::Values(Qt::LeftButton, Qt::RightButton),
                         [](const auto& info) {
                             // Names the instances "left" and "right" so that a failure says which
                             // button it was.
                             return std::string(info.param == Qt::LeftButton ? "left" : "right");
                         });

TEST(ConfirmDialog, PictureHasTheBorderTheDarkPanelAndTheText) {
    ConfirmDialog form;
    const QString text = QStringLiteral(
        "Unable to determine the current module model.The firmware you currently select is "
        "suitable for module [ SERVO ].If you select an inappropriate firmware to update to the "
        "current module, it may cause damage.Please select YES to update, else please choose "
        "No.");
    QImage shot;
    // The picture is grabbed while the window is open, then the window is closed so that confirm()
    // returns; the answer does not matter here.
    confirmWhile(form, text, QPoint(0, 0), [&] {
        shot = form.grab().toImage();
        form.close();
    });
    // Setting SERVOPROG_SCREENSHOTS to a folder saves the grabbed picture there as tform2.png, to
    // be looked at by eye.
    if (const QByteArray dir = qgetenv("SERVOPROG_SCREENSHOTS"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("tform2.png")));

    ASSERT_EQ(shot.size(), QSize(442, 196));
    // Column 0 and column 441 are the window's left and right edges.
    EXPECT_EQ(shot.pixelColor(0, 100), QColor(0x48, 0x51, 0x57)) << "thin accent border";
    EXPECT_EQ(shot.pixelColor(441, 20), QColor(0x48, 0x51, 0x57));
    const QColor panel = shot.pixelColor(430, 120);
    EXPECT_LT(panel.lightness(), 60) << "dark panel";

    // Counts bright pixels (lightness above 200) in rows top to bottom-1 over columns 16 to 432.
    // That is the label's span, since it starts at x 16 and is 417 wide.
    auto whiteIn = [&shot](int top, int bottom) {
        int white = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 16; x < 433; ++x)
                if (shot.pixelColor(x, y).lightness() > 200)
                    ++white;
        return white;
    };
    const QRect label = form.messageLabel->geometry();
    EXPECT_GT(whiteIn(label.top(), label.bottom()), 500) << "the text is drawn white";
    // "No." ends the last line: it must be on screen, not cut off below the label.
    const int lastLine = label.top() + form.messageLabel->heightForWidth(label.width()) -
                         form.messageLabel->fontMetrics().lineSpacing();
    EXPECT_GT(whiteIn(lastLine, lastLine + form.messageLabel->fontMetrics().height()), 20);
    // The last line's bottom must not pass the label's bottom edge. geometry().bottom() is one
    // less than top plus height, hence the +1.
    EXPECT_LE(lastLine + form.messageLabel->fontMetrics().height(), label.bottom() + 1);
}

} // namespace
