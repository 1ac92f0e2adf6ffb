// The home screen keeps the user's place through store changes: a sync pass that saves
// records, results of other days arriving, and a new scene of the day on screen leave the
// list's scroll position, keyboard focus, typed and selected text and the open scene alone.

#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/ask/ask_box.h"
#include "ui/columns/row_list.h"
#include "ui/home/content_parts.h"
#include "ui/home/home.h"
#include "ui/home/nav_list.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

constexpr const char *kLongDay = "2026-05-03";

struct KeepPlaceTest : ::testing::Test {
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    std::unique_ptr<Home> home;
    std::deque<std::string> texts; // storage for the scene specs' strings (stays put)

    void SetUp() override {
        data.addSampleDays();
        // A day long enough to scroll: 24 meetings, one an hour.
        std::vector<SceneFields> day;
        for (int h = 0; h < 24; ++h)
            day.push_back(sceneFields(QStringLiteral("m%1").arg(h),
                                      QStringLiteral("%1T%2:10:00")
                                          .arg(QLatin1String(kLongDay))
                                          .arg(h, 2, 10, QChar(u'0')),
                                      QStringLiteral("第 %1 段：和设计组过下周的排期").arg(h)));
        data.addResult(QStringLiteral("R5"), day);
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &audio,
                                      contentParts(&desktop));
        home->setSearchDelay(0);
        home->resize(1280, 820);
        home->show();
        home->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(home.get()));
        settle();
    }
    SceneFields sceneFields(const QString &id, const QString &start, const QString &title) {
        texts.push_back(id.toStdString());
        const char *i = texts.back().c_str();
        texts.push_back(start.toStdString());
        const char *s = texts.back().c_str();
        texts.push_back(title.toStdString());
        return {i, s, "开会", texts.back().c_str()};
    }
    void settle() {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    RowList *list() const { return home->middleColumn()->findChild<RowList *>(); }
    // What every step of a sync pass saves: a record moving through its stages.
    void passWithoutNewResults() {
        Rec rec;
        rec.stem = QStringLiteral("REC0042");
        for (const Stage stage :
             {Stage::Pulling, Stage::Pulled, Stage::Uploading, Stage::Processing}) {
            rec.stage = stage;
            data.store->putRecord(rec);
            run(data.store->save());
            settle();
        }
    }
};

} // namespace

TEST_F(KeepPlaceTest, PassesAndOtherDaysLeaveScrollFocusTextAndTheOpenSceneAlone) {
    ASSERT_EQ(home->day(), QString::fromLatin1(kLongDay));
    home->pickScene(*_focus(home->scenes(), QStringLiteral("m12")));
    settle();
    RowList *rows = list();
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->verticalScrollBar()->maximum(), 400);
    rows->verticalScrollBar()->setValue(400);

    AskBox *box = AskBox::forKey(home->askKey());
    ASSERT_NE(box, nullptr);
    QLineEdit *input = box->inputField();
    input->setFocus();
    input->insert(QStringLiteral("他们答应了什么")); // typed (keyClicks takes ASCII only)
    input->setSelection(2, 3);
    ASSERT_EQ(QApplication::focusWidget(), input);

    QWidget *middle = home->middleColumn();
    QWidget *detail = home->detailPane();
    QWidget *nav = home->sidebar()->nav();
    QSignalSpy rebuilt(home.get(), &Home::rebuilt);

    // Several passes that only move records along, then results of other days: one with a
    // new day, one that retitles a scene of a day not shown.
    // (The first record on its way lists the day it arrives, once.)
    for (int i = 0; i < 3; ++i)
        passWithoutNewResults();
    EXPECT_EQ(rebuilt.count(), 1);
    data.addResult(QStringLiteral("R6"), {{"z1", "2026-04-20T10:00:00", "开会", "更早的一天"}});
    settle();
    data.addResult(QStringLiteral("R3"), {{"c1", "2026-05-01T09:15:00", "现场调研", "走访两家门店"},
                                          {"c2", "2026-05-01T11:40:00", "生活日常", "午饭聊天"}});
    settle();
    passWithoutNewResults();
    EXPECT_GE(rebuilt.count(), 2);

    EXPECT_EQ(home->middleColumn(), middle);
    EXPECT_EQ(list(), rows);
    EXPECT_EQ(rows->verticalScrollBar()->value(), 400);
    EXPECT_EQ(home->detailPane(), detail);
    EXPECT_EQ(home->scene()->id(), QStringLiteral("m12"));
    EXPECT_EQ(home->sidebar()->nav(), nav);
    EXPECT_EQ(QApplication::focusWidget(), input);
    EXPECT_EQ(input->text(), QStringLiteral("他们答应了什么"));
    EXPECT_EQ(input->selectedText(), QStringLiteral("答应了"));
    EXPECT_FALSE(home->catMode());

    // The user's own move to another day starts that day at its top.
    home->pickDay(QStringLiteral("2026-05-01"));
    settle();
    EXPECT_EQ(list()->verticalScrollBar()->value(), 0);
}

TEST_F(KeepPlaceTest, ANewSceneOfTheShownDayAppearsWithoutAJump) {
    RowList *rows = list();
    ASSERT_NE(rows, nullptr);
    rows->verticalScrollBar()->setValue(600);
    settle();
    const QModelIndex top = rows->indexAt(QPoint(rows->viewport()->width() / 2, 1));
    ASSERT_TRUE(top.isValid());
    const QString topId = rows->rows().at(top.row()).scene.id();
    const int topY = rows->visualRect(top).top();
    const qsizetype before = rows->rows().size();

    // An early-morning scene lands above what the user is reading, one more below it.
    data.addResult(QStringLiteral("R7"), {{"n1", "2026-05-03T00:01:00", "开会", "清早的电话会"},
                                          {"n2", "2026-05-03T23:50:00", "开会", "睡前的复盘"}});
    settle();

    EXPECT_EQ(list(), rows);
    EXPECT_EQ(rows->rows().size(), before + 2);
    EXPECT_EQ(rows->rows().first().scene.id(), QStringLiteral("n1"));
    const QModelIndex nowTop = rows->indexAt(QPoint(rows->viewport()->width() / 2, 1));
    ASSERT_TRUE(nowTop.isValid());
    EXPECT_EQ(rows->rows().at(nowTop.row()).scene.id(), topId);
    EXPECT_EQ(rows->visualRect(nowTop).top(), topY);
}

TEST(ModeSwitchKeys, TakesKeysOnlyAfterTheUsersOwnMove) {
    QWidget window;
    auto *col = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    bool byCategory = false;
    ModeSwitch *sw = nullptr;
    sw = new ModeSwitch(false, true, [&](bool v) {
        byCategory = v;
        sw->setCatMode(v);
    });
    col->addWidget(edit);
    col->addWidget(sw);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The focused field goes away (as a rebuilt column does): focus falls to the switch,
    // which must not act on the Return meant for the field.
    edit->setFocus();
    edit->hide();
    ASSERT_EQ(QApplication::focusWidget(), sw);
    QTest::keyClick(sw, Qt::Key_Return);
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_FALSE(byCategory);

    // Tabbing to it is the user's own move: Return switches.
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sw);
    QTest::keyClick(sw, Qt::Key_Return);
    EXPECT_TRUE(byCategory);
}

TEST_F(KeepPlaceTest, ANoticeNeverCoversTheAskInput) {
    AskBox *box = AskBox::forKey(home->askKey());
    ASSERT_NE(box, nullptr);
    QLineEdit *input = box->inputField();
    ASSERT_TRUE(input->isVisible());
    for (const QSize size : {QSize(1280, 820), QSize(900, 600)}) {
        home->resize(size);
        settle();
        home->notify(QStringLiteral("演示录音准备好了：两张卡在旁边，选你的那张就开始同步。"),
                     4000);
        const QLabel *notice = home->findChild<QLabel *>(QStringLiteral("notice"));
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isVisible());
        const QRect field(input->mapTo(home.get(), QPoint(0, 0)), input->size());
        EXPECT_FALSE(notice->geometry().intersects(field)) << size.width();
        EXPECT_GE(notice->geometry().top(), 0);
    }
    saveShot(home.get(), QStringLiteral("home_notice_over_ask"));
}

// Another day or another query shown in the same column starts at the top of its list, and
// the way back to the first day does too. A search and its clearing use the day's column
// (the ask panel stays where it is).
TEST_F(KeepPlaceTest, AnotherTopicInTheSameColumnStartsAtItsTop) {
    std::vector<SceneFields> day;
    for (int h = 0; h < 24; ++h)
        day.push_back(sceneFields(QStringLiteral("n%1").arg(h),
                                  QStringLiteral("2026-05-04T%1:20:00").arg(h, 2, 10, QChar(u'0')),
                                  QStringLiteral("第 %1 段：周报和下周的排期").arg(h)));
    data.addResult(QStringLiteral("R6"), day);
    settle();
    const auto scrolledThenMoved = [&](const std::function<void()> &move) {
        RowList *rows = list();
        rows->verticalScrollBar()->setValue(400);
        EXPECT_EQ(rows->verticalScrollBar()->value(), 400);
        QWidget *column = home->middleColumn();
        AskBox *box = AskBox::forKey(home->askKey());
        ASSERT_NE(box, nullptr);
        QWidget *host = box->parentWidget();
        move();
        settle();
        EXPECT_EQ(home->middleColumn(), column) << "brought up to date in place";
        EXPECT_EQ(AskBox::forKey(home->askKey()), box);
        EXPECT_EQ(box->parentWidget(), host);
        EXPECT_EQ(list()->verticalScrollBar()->value(), 0);
        EXPECT_GT(list()->verticalScrollBar()->maximum(), 400);
    };
    home->pickDay(QStringLiteral("2026-05-04"));
    settle();
    auto *nav = qobject_cast<NavList *>(home->sidebar()->nav());
    ASSERT_NE(nav, nullptr);
    scrolledThenMoved([&] { home->pickDay(QString::fromLatin1(kLongDay)); });
    EXPECT_EQ(nav->current(), QString::fromLatin1(kLongDay)) << "the days list marks the day";
    scrolledThenMoved([&] { home->pickDay(QStringLiteral("2026-05-04")); });
    EXPECT_EQ(home->sidebar()->nav(), nav);
    EXPECT_EQ(nav->current(), QStringLiteral("2026-05-04"));
    scrolledThenMoved([&] { home->typeSearch(QStringLiteral("排期")); });
    EXPECT_TRUE(home->searching());
    scrolledThenMoved([&] { home->typeSearch(QStringLiteral("下周的排期")); });
    scrolledThenMoved([&] { home->clearSearch(); });
    EXPECT_FALSE(home->searching());
}
