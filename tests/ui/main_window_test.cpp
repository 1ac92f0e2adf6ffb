/*
 * Exercises the main window's frame: its size limits, its saved geometry, the strip along its top
 * that drags and zooms it, and its own corner buttons. Each test that opens a window gives it an
 * ini file in a fresh temporary directory, so no state passes from one test to another. The
 * geometry tests close one window and then build a second on the same file, which must come back
 * with the saved frame or, if that frame is off screen, centred. The mouse tests send events to
 * the window or its buttons and read the result from signal counts, window state and the presses
 * the content received.
 */
#include "app/main_window.h"
#include "shots.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace vorela;

namespace {

// Counts the presses that reach the content.
class PressCounter : public QLabel {
public:
    PressCounter() : QLabel(QStringLiteral("内容")) {}
    int presses = 0;

protected:
    // The base handler is not called, so the press stays accepted and goes no further up. QWidget
    // passes a double click on to this handler by default, so one that leaked through the strip
    // would count here too.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

std::unique_ptr<QSettings> settingsIn(const QTemporaryDir &dir) {
    return std::make_unique<QSettings>(dir.filePath(QStringLiteral("window.ini")),
                                       QSettings::IniFormat);
}

} // namespace

TEST(MainWindow, DragStripBoundsAreStrict) {
    // A point is in the strip when x is greater than 80 and y runs from 0 up to but not including
    // 34: 80.5 is in and 80 is out, 33.9 is in and 34 is out.
    const std::pair<QPointF, bool> cases[] = {
        {{81, 0}, true},    {{81, 33.9}, true}, {{500, 10}, true},
        {{80, 10}, false},  {{79, 10}, false},  {{500, 34}, false},
        {{500, 40}, false}, {{80.5, 33}, true}, {{500, -1}, false},
    };
    for (const auto &[pos, inside] : cases)
        EXPECT_EQ(MainWindow::inDragStrip(pos), inside) << pos.x() << "," << pos.y();
}

TEST(MainWindow, SizeMinimumAndFrameRestore) {
    QTemporaryDir dir;
    {
        MainWindow w(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
        EXPECT_EQ(w.size(), QSize(1280, 820));
        EXPECT_EQ(w.minimumSize(), QSize(900, 600));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("阿禾录音卡"));
        w.show();
        w.resize(500, 400);
        EXPECT_EQ(w.size(), QSize(900, 600)) << "never smaller than the minimum";
        w.setGeometry(40, 50, 1000, 700);
        w.close(); // saves the frame
    }
    MainWindow again(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
    again.show();
    EXPECT_EQ(again.size(), QSize(1000, 700));
    // pos() includes a window frame while setGeometry() does not, so the two agree only if no
    // frame shifts the window.
    EXPECT_EQ(again.pos(), QPoint(40, 50));
}

TEST(MainWindow, AFrameSavedWhereNoScreenShowsItComesBackOnScreen) {
    // As a frame saved on a second monitor, or at twice the scale factor, reads here.
    for (const QPoint far : {QPoint(5000, 4000), QPoint(-3000, 20), QPoint(100, -2000)}) {
        QTemporaryDir dir;
        {
            MainWindow w(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
            w.show();
            w.setGeometry(QRect(far, QSize(1000, 700)));
            w.close();
        }
        MainWindow again(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
        again.show();
        const QRect avail = again.screen()->availableGeometry();
        EXPECT_EQ(again.size(), QSize(1000, 700)) << far.x() << "," << far.y();
        // One pixel of slack covers integer halving: on a 1921 wide screen the centre is 960,
        // while a 1000 wide window placed at 460 has its centre at 459 + 500 = 959.
        EXPECT_LE(qAbs(again.geometry().center().x() - avail.center().x()), 1)
            << far.x() << "," << far.y();
        // The point (100, 10) lies in the drag strip, so the restored window can still be grabbed
        // with the mouse.
        EXPECT_TRUE(avail.contains(again.frameGeometry().topLeft() + QPoint(100, 10)));
    }
}

TEST(MainWindow, FirstRunIsCentred) {
    QTemporaryDir dir;
    MainWindow w(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
    w.show();
    const QRect avail = w.screen()->availableGeometry();
    EXPECT_LE(qAbs(w.geometry().center().x() - avail.center().x()), 1);
}

TEST(MainWindow, StripDragsZoomsAndLetsTheCornerThrough) {
    QTemporaryDir dir;
    auto *content = new PressCounter;
    MainWindow w(content, settingsIn(dir), true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Events sent to the QWindow use window coordinates and Qt picks the receiving widget, as with
    // real input.
    QWindow *win = w.windowHandle();
    ASSERT_NE(win, nullptr);
    QSignalSpy drags(&w, &MainWindow::dragStarted);
    QSignalSpy zooms(&w, &MainWindow::zoomed);

    // A press in the strip does not reach the content; it drags once it moves, so a click
    // alone leaves the pointer with the app (a window manager's move would swallow the
    // second click of a double click).
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(400, 12));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(400, 12));
    EXPECT_EQ(drags.count(), 0);
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(400, 12));
    QTest::mouseMove(win, QPoint(430, 14));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(430, 14));
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(content->presses, 0);

    // In the 80-wide corner and just below the strip the content gets the press.
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(80, 12));
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(400, 34));
    // Both clicks sit on the first pixel outside the strip, x = 80 and y = 34. The counters are
    // never reset, so later expectations build on these totals.
    EXPECT_EQ(content->presses, 2);
    EXPECT_EQ(drags.count(), 1);

    // The right button in the strip reaches the content.
    QTest::mouseClick(win, Qt::RightButton, {}, QPoint(400, 12));
    EXPECT_EQ(content->presses, 3);

    // A double click zooms (maximises), another one restores.
    QTest::mouseDClick(win, Qt::LeftButton, {}, QPoint(400, 12));
    EXPECT_EQ(zooms.count(), 1);
    EXPECT_TRUE(w.isMaximized());
    QTest::mouseDClick(win, Qt::LeftButton, {}, QPoint(400, 12));
    EXPECT_EQ(zooms.count(), 2);
    EXPECT_FALSE(w.isMaximized());
}

TEST(MainWindow, OwnWindowButtonsInTheCorner) {
    QTemporaryDir dir;
    MainWindow w(new QLabel(QStringLiteral("内容")), settingsIn(dir), true);
    w.show();
    ASSERT_NE(w.windowButtons(), nullptr);
    WindowButtons *b = w.windowButtons();
    // The buttons cover x from 0 to 79 and the strip begins beyond 80, so the two never compete
    // for a press.
    EXPECT_EQ(b->geometry(), QRect(0, 0, 80, 34));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QRect(0, 0, 80, 34).contains(b->buttonRect(i)));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->buttonRect(2).center());
    EXPECT_TRUE(w.isMaximized());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->buttonRect(2).center());
    EXPECT_FALSE(w.isMaximized());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->buttonRect(0).center());
    EXPECT_FALSE(w.isVisible());

    MainWindow native(new QLabel(QStringLiteral("内容")), settingsIn(dir), false);
    EXPECT_EQ(native.windowButtons(), nullptr);
}
