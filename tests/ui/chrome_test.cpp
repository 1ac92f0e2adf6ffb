// The home screen's chrome: mode switch, search field, top bar, card panel and sidebar.
#include "shots.h"
#include "ui/home/sidebar.h"
#include "ui/home/top_bar.h"
#include "ui/shared/decorations.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace vorela;

TEST(ModeSwitch, TapCallsSetModeAndTheRaisedSegmentSlides) {
    std::vector<bool> calls;
    ModeSwitch sw(false, false, [&](bool v) { calls.push_back(v); });
    sw.resize(204, 36);
    sw.show();
    EXPECT_EQ(sw.animation()->duration(), 160);
    EXPECT_EQ(sw.raisedRect(), sw.segmentRect(false));

    QTest::mouseClick(&sw, Qt::LeftButton, {}, sw.segmentRect(true).center().toPoint());
    ASSERT_EQ(calls, std::vector<bool>{true});
    EXPECT_FALSE(sw.catMode()) << "the switch shows what its owner sets, not the tap";

    sw.setCatMode(true);
    EXPECT_EQ(sw.animation()->state(), QAbstractAnimation::Running);
    sw.animation()->setCurrentTime(ModeSwitch::kAnimationMs / 2);
    EXPECT_GT(sw.raisedRect().left(), sw.segmentRect(false).left());
    EXPECT_LT(sw.raisedRect().left(), sw.segmentRect(true).left());
    sw.animation()->setCurrentTime(ModeSwitch::kAnimationMs);
    EXPECT_EQ(sw.raisedRect(), sw.segmentRect(true));

    QTest::mouseClick(&sw, Qt::LeftButton, {}, sw.segmentRect(false).center().toPoint());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST(ModeSwitch, SidebarSegmentsShareTheWidthCompactOnesFitTheirText) {
    ModeSwitch wide(false, false, nullptr);
    wide.resize(204, 36);
    EXPECT_DOUBLE_EQ(wide.segmentRect(false).width(), wide.segmentRect(true).width());
    EXPECT_DOUBLE_EQ(wide.segmentRect(false).left(), 3.0);

    ModeSwitch compact(true, true, nullptr);
    compact.resize(compact.sizeHint());
    const QFontMetrics fm(K::font(13, QFont::Bold));
    EXPECT_DOUBLE_EQ(compact.segmentRect(false).width(),
                     fm.horizontalAdvance(QStringLiteral("按天")) + 24.0);
    EXPECT_DOUBLE_EQ(compact.segmentRect(true).width(),
                     fm.horizontalAdvance(QStringLiteral("按类别")) + 24.0);
    EXPECT_EQ(compact.raisedRect(), compact.segmentRect(true));
}

TEST(SearchField, EditsSearchEscapeAndCloseButtonClear) {
    QStringList searched;
    int clears = 0;
    SearchField *fieldPtr = nullptr;
    SearchField field([&](const QString &t) { searched << t; },
                      [&] {
                          ++clears;
                          fieldPtr->clear();
                      });
    fieldPtr = &field;
    field.resize(220, 40);
    field.show();
    EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("搜标题、人、说过的话…"));
    EXPECT_FALSE(field.clearButton()->isVisible());

    field.lineEdit()->setFocus();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(searched, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
    EXPECT_TRUE(field.clearButton()->isVisible()) << "shown from the first character";
    EXPECT_EQ(field.clearButton()->toolTip(), QStringLiteral("清空搜索"));

    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(field.text(), QString());
    EXPECT_FALSE(field.clearButton()->isVisible()) << "the spacer is back once empty";

    QTest::keyClicks(field.lineEdit(), QStringLiteral("k"));
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    EXPECT_EQ(clears, 2);
    EXPECT_TRUE(field.text().isEmpty());

    // Deleting the last character by hand also brings the spacer back.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("x"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(field.clearButton()->isVisible());
    EXPECT_EQ(searched.last(), QString());
}

namespace {

CardStatusInput twoNearby() {
    CardStatusInput in;
    in.nearby = 2;
    return in;
}

CardStatusInput connectedCard() {
    CardStatusInput in;
    in.boundId = QStringLiteral("AA");
    in.boundName = QStringLiteral("小禾的录音卡");
    in.connected = true;
    in.hasInfo = true;
    in.battery = 57;
    return in;
}

} // namespace

TEST(TopBar, ShowsStatusAndButtons) {
    int picks = 0, settings = 0, handoffs = 0;
    TopBar bar(twoNearby(), {[&] { ++picks; }, [&] { ++settings; }, [&] { ++handoffs; }});
    bar.resize(700, 56);
    bar.show();
    EXPECT_EQ(bar.height(), 56);
    EXPECT_EQ(bar.titleText(), QStringLiteral("录音卡"));
    EXPECT_EQ(bar.detailText(), QStringLiteral("附近有 2 张卡"));
    EXPECT_EQ(bar.mascot()->mood(), QStringLiteral("sleep"));
    EXPECT_EQ(bar.mascot()->pictureSize(), 36);
    ASSERT_TRUE(bar.pickButton()->isVisible());
    EXPECT_EQ(bar.settingsButton()->toolTip(), QStringLiteral("设置"));
    EXPECT_GE(bar.handoffButton()->height(), 34);
    test::saveShot(&bar, QStringLiteral("top_bar_two_nearby"));

    QTest::mouseClick(bar.pickButton(), Qt::LeftButton);
    QTest::mouseClick(bar.settingsButton(), Qt::LeftButton);
    QTest::mouseClick(bar.handoffButton(), Qt::LeftButton);
    EXPECT_EQ(picks + settings + handoffs, 3);
    EXPECT_EQ(picks, 1);

    bar.setStatus(connectedCard());
    EXPECT_EQ(bar.titleText(), QStringLiteral("小禾的录音卡"));
    EXPECT_EQ(bar.detailText(), QStringLiteral("已连接 · 电量 57%"));
    EXPECT_EQ(bar.mascot()->mood(), QStringLiteral("stand"));
    EXPECT_FALSE(bar.pickButton()->isVisible());
    test::saveShot(&bar, QStringLiteral("top_bar_connected"));
}

TEST(CardPanel, StatusDotButtonsAndSync) {
    int syncs = 0, picks = 0;
    CardPanel panel(twoNearby(), {[&] { ++picks; }, nullptr, [&] { ++syncs; }});
    panel.resize(228, panel.sizeHint().height());
    panel.show();
    EXPECT_FALSE(panel.live());
    EXPECT_EQ(panel.mascot()->pictureSize(), 44);
    ASSERT_TRUE(panel.pickButton()->isVisible());
    EXPECT_GE(panel.pickButton()->height(), 34);
    EXPECT_EQ(panel.syncButton()->toolTip(), QStringLiteral("现在同步"));
    test::saveShot(&panel, QStringLiteral("card_panel_two_nearby"));
    QTest::mouseClick(panel.syncButton(), Qt::LeftButton);
    QTest::mouseClick(panel.pickButton(), Qt::LeftButton);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(picks, 1);

    CardStatusInput pulling = connectedCard();
    pulling.pending = {PendingRecView{Stage::Pulling, 1000, 420, 0, {}, {}}};
    panel.setStatus(pulling);
    EXPECT_TRUE(panel.live());
    EXPECT_EQ(panel.mascot()->mood(), QStringLiteral("stand"));
    EXPECT_EQ(panel.detailText(), QStringLiteral("正在拉录音 42%"));
    EXPECT_FALSE(panel.pickButton()->isVisible());
    // The live dot is painted in the live colour.
    const QImage img = panel.grab().toImage();
    bool liveDot = false;
    for (int y = 0; y < img.height() && !liveDot; ++y)
        for (int x = 0; x < img.width() && !liveDot; ++x)
            liveDot = img.pixelColor(x, y).rgb() == K::live.rgb();
    EXPECT_TRUE(liveDot);
}

TEST(CardPanel, LongErrorKeepsToTwoLines) {
    CardStatusInput in;
    in.boundId = QStringLiteral("AA");
    in.message = QStringLiteral("连接断了：蓝牙适配器没有回应，请确认电脑的蓝牙已经打开，"
                                "并且录音卡在旁边开着机，然后再点一次同步");
    CardPanel panel(in, {});
    panel.resize(228, 200);
    panel.show();
    QApplication::processEvents();
    const auto lines = panel.findChildren<ElidedLabel *>();
    ASSERT_FALSE(lines.isEmpty());
    const ElidedLabel *detail = nullptr;
    for (auto *l : lines)
        if (l->text() == in.message)
            detail = l;
    ASSERT_NE(detail, nullptr);
    const QStringList shown = detail->visibleLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026)));
}

TEST(Sidebar, LayoutAndScreenshot) {
    auto *search = new SearchField(nullptr, nullptr);
    auto *panel = new CardPanel(connectedCard(), {});
    auto *sw = new ModeSwitch(false, false, nullptr);
    Sidebar side(sw, search, nullptr, panel);
    side.resize(Sidebar::kWidth, 820);
    side.show();
    QApplication::processEvents();
    EXPECT_EQ(side.width(), 228);
    EXPECT_EQ(side.modeSwitch(), sw);
    // The heading leaves 46 above for the window's title strip.
    auto *mascot = side.findChild<Mascot *>();
    ASSERT_NE(mascot, nullptr);
    EXPECT_EQ(mascot->mapTo(&side, QPoint(0, 0)).y(), 46);
    EXPECT_TRUE(mascot->halo());
    EXPECT_EQ(panel->geometry().bottom(), side.height() - 1) << "the card panel sits at the foot";
    test::saveShot(&side, QStringLiteral("sidebar"));
}
