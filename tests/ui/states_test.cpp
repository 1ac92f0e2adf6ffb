// The home screen's odd states: a search that finds nothing, the sidebar's mark while a search
// is shown, month headings in the day list, the date picker, the ask panel's bar at small
// window sizes, the detail's scroll bar on its rounded card, and dialogs centred on the window.

#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/ask/ask_box.h"
#include "ui/columns/day_picker.h"
#include "ui/columns/list_column.h"
#include "ui/columns/row_list.h"
#include "ui/dialogs/agent_connect_dialog.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/handoff_sheet.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/home/content_parts.h"
#include "ui/home/home.h"
#include "ui/home/nav_list.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/shared/hint.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextCharFormat>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

// Members are destroyed in reverse order, so home must stay last: it holds raw pointers to the
// store, search, status, audio and desktop declared above it. data must stay first, because status
// is built from data.store.
struct StatesTest : ::testing::Test {
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    std::unique_ptr<Home> home;

    // Builds and shows a fresh window over the same fixture data. The new Home is constructed
    // before the assignment destroys the old one, so for a moment both exist unless the caller
    // resets home first. Add sample data before calling this, as the tests do.
    Home &make(int width = 1280, int height = 820) {
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &audio,
                                      contentParts(&desktop));
        // With no delay, search() has only the event loop to wait for.
        home->setSearchDelay(0);
        home->resize(width, height);
        home->show();
        settle();
        return *home;
    }
    // Handling one batch of events can post more, such as layout requests after a show or resize,
    // so several passes run. The fixed count means this returns even when a repeating timer keeps
    // events coming.
    void settle() {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // Waits until the window has taken up the query, then rebuilds so that the panes reflect it. A
    // failed ASSERT ends only this function, not the calling test.
    void search(const QString &q) {
        home->typeSearch(q);
        ASSERT_TRUE(spinUntil([&] { return home->query() == q; }));
        home->rebuild();
        settle();
    }
    NavList *nav() const { return qobject_cast<NavList *>(home->sidebar()->nav()); }
    // The middle column may be the ListColumn itself or a container with one inside, so both are
    // tried. It is looked up on each call, which avoids keeping a pointer across a rebuild.
    ListColumn *column() const {
        auto *c = qobject_cast<ListColumn *>(home->middleColumn());
        return c ? c : home->middleColumn()->findChild<ListColumn *>();
    }
};

TEST_F(StatesTest, ASearchThatFindsNothingSaysSoInTheDetail) {
    data.addSampleDays();
    make();
    search(QStringLiteral("火星基地"));
    // The cast gives null for a pane of another class, so the assert below also proves which kind
    // of pane is shown.
    auto *hint = qobject_cast<Hint *>(home->detailPane());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), QStringLiteral("没找到「火星基地」"));
    // This text tells the user to wait for recordings and pick one, which would be wrong here: the
    // store has recordings, only the search has no match.
    EXPECT_NE(hint->body(), QStringLiteral("有录音以后，点左边任意一段，这里看要点和逐字稿。"));
    saveShot(home.get(), QStringLiteral("home_search_nothing"));

    // Another query that finds nothing says the new one.
    search(QStringLiteral("月球"));
    // The pane is fetched again, since the search may have put a new widget in its place.
    hint = qobject_cast<Hint *>(home->detailPane());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), QStringLiteral("没找到「月球」"));

    home->clearSearch();
    settle();
    EXPECT_EQ(qobject_cast<Hint *>(home->detailPane()), nullptr) << "a scene of the day again";
}

TEST_F(StatesTest, TheSidebarMarksNothingWhileASearchIsShown) {
    data.addSampleDays();
    make();
    for (const bool byCategory : {false, true}) {
        SCOPED_TRACE(byCategory ? "categories" : "days");
        home->setMode(byCategory);
        home->rebuild();
        settle();
        ASSERT_NE(nav(), nullptr);
        const QString marked = nav()->current();
        // Without this check, an empty mark before the search would make the last comparison pass
        // while proving nothing.
        ASSERT_FALSE(marked.isEmpty());
        search(QStringLiteral("客户"));
        EXPECT_EQ(nav()->current(), QString());
        home->clearSearch();
        home->rebuild();
        settle();
        // Clearing the search must bring back the very entry marked before it, not just some
        // entry.
        EXPECT_EQ(nav()->current(), marked);
    }
}

TEST(DayNavMonths, TheFirstDayOfEachMonthCarriesItsHeading) {
    const QDate today(2026, 1, 5);
    auto *days = new DayNav;
    test::Stage stage(days, {228, 420}, K::sage);
    // Days run from newest to oldest, so a heading belongs on a row whose month differs from the
    // row above.
    days->setDays({{u"2026-01-05"_qs, 2},
                   {u"2026-01-02"_qs, 1},
                   {u"2025-12-30"_qs, 3},
                   {u"2025-12-01"_qs, 1},
                   {u"2025-11-17"_qs, 2}},
                  u"2026-01-02"_qs, today);
    struct Case {
        int row;
        QString heading;
    };
    // Rows 0 and 1 are both in January 2026, so only row 0 has a heading, and it leaves out the
    // year because today is in 2026. Row 2 moves into December 2025, so its heading names the
    // year.
    const Case cases[] = {{0, u"1月"_qs},
                          {1, QString()},
                          {2, u"2025年12月"_qs},
                          {3, QString()},
                          {4, u"2025年11月"_qs}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(days->monthAbove(c.row), c.heading);
    }
    ASSERT_EQ(days->entries().size(), 5) << "headings are no entries of their own";
    saveShot(&stage, u"day_nav_months"_qs);

    // A click on a heading picks nothing; one on the day under it picks that day.
    QSignalSpy picked(days, &NavList::picked);
    // Row 2 has a heading, and its rectangle takes in both the heading and the day. So 8 pixels
    // below the top hits the heading, and 10 pixels above the bottom hits the day.
    const QRect third = days->entryRect(2);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                      QPoint(third.center().x(), third.top() + 8));
    EXPECT_EQ(picked.count(), 0);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                      QPoint(third.center().x(), third.bottom() - 10));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toString(), u"2025-12-30"_qs);
}

TEST_F(StatesTest, TheDateTitleOpensACalendarThatGoesToADay) {
    data.addSampleDays();
    make();
    ASSERT_EQ(home->day(), QStringLiteral("2026-05-01"));
    QLabel *title = column()->titleLabel();
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton);
    DayPicker *picker = openDayPicker(title);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    QCalendarWidget *cal = picker->calendar();
    EXPECT_EQ(cal->selectedDate(), QDate(2026, 5, 1)) << "opens on the day shown";
    EXPECT_EQ(cal->dateTextFormat(QDate(2026, 4, 30)).foreground().color(), K::coral)
        << "days with recordings stand out";
    EXPECT_FALSE(cal->dateTextFormat(QDate(2026, 4, 28)).foreground().color() == K::coral);
    saveShot(picker, QStringLiteral("day_picker"));

    // Setting the date in code does not emit clicked, so the signal a mouse click would send is
    // emitted by hand.
    cal->setSelectedDate(QDate(2026, 4, 29));
    emit cal->clicked(QDate(2026, 4, 29));
    settle();
    EXPECT_EQ(home->day(), QStringLiteral("2026-04-29"));

    // A day without recordings goes to the nearest earlier one, and says so. The calendar
    // beside the title opens the picker too.
    title = column()->titleLabel();
    QAbstractButton *button = dayPickerButton(title);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("选一天"));
    button->click();
    picker = openDayPicker(title);
    ASSERT_NE(picker, nullptr);
    cal = picker->calendar();
    // The window is on 29 April at this point, so landing on 1 May shows a real move to the
    // nearest earlier day with recordings.
    cal->setSelectedDate(QDate(2026, 5, 20));
    // Qt sends activated for Enter or a double click, so this covers a second way to choose,
    // beside clicked above.
    emit cal->activated(QDate(2026, 5, 20));
    settle();
    EXPECT_EQ(home->day(), QStringLiteral("2026-05-01"));
    EXPECT_TRUE(home->noticeText().contains(QStringLiteral("没有录音")))
        << home->noticeText().toStdString();
}

TEST_F(StatesTest, TheDetailsScrollBarStaysOnTheRoundedCard) {
    std::string body = "## 要点\n";
    // Eighty bullets are far taller than the 700 pixel window, which forces the scroll bar to
    // appear.
    for (int i = 0; i < 80; ++i)
        body += "- 第 " + std::to_string(i) + " 条：讨论了下一步的安排和分工\n";
    data.addResult(QStringLiteral("R1"),
                   {{"a1", "2026-04-29T09:00:00", "开会", "很长的会", 0, body.c_str()}});
    make(1050, 700);
    auto *area = qobject_cast<QAbstractScrollArea *>(home->detailPane());
    ASSERT_NE(area, nullptr);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QWidget *card = home->detailPane()->parentWidget();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(card->rect()), Home::kPanelRadius, Home::kPanelRadius);
    // The scroll bar's own initStyleOption is protected, so the fields the style needs to work out
    // the groove are filled in here.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    const QRect groove =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, bar);
    // The style answers in the bar's coordinates; the rounded outline is in the card's, so the
    // groove is mapped across before comparing.
    const QRect onCard(bar->mapTo(card, groove.topLeft()), groove.size());
    EXPECT_TRUE(rounded.contains(QRectF(onCard)))
        << "groove " << onCard.x() << "," << onCard.y() << " " << onCard.width() << "x"
        << onCard.height() << " on a card of " << card->width() << "x" << card->height();
    // right() is the last column inside the rectangle. On a card 400 wide the limit is 397, which
    // leaves columns 398 and 399 free.
    EXPECT_LE(onCard.right(), card->width() - 3) << "off the card's edge";
    saveShot(home.get(), QStringLiteral("home_detail_scrollbar"));
}

TEST_F(StatesTest, TheAskPanelsBarNeverCoversTheLastRow) {
    std::vector<SceneFields> many;
    static const char *starts[] = {
        "2026-05-02T08:00:00", "2026-05-02T09:00:00", "2026-05-02T10:00:00", "2026-05-02T11:00:00",
        "2026-05-02T12:00:00", "2026-05-02T13:00:00", "2026-05-02T14:00:00", "2026-05-02T15:00:00",
        "2026-05-02T16:00:00", "2026-05-02T17:00:00"};
    static const char *ids[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
    for (int i = 0; i < 10; ++i)
        many.push_back({ids[i], starts[i], "开会", "一段会", 0});
    data.addResult(QStringLiteral("R9"), many);
    const QSize sizes[] = {{900, 600}, {1050, 700}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        make(size.width(), size.height());
        auto *box = home->middleColumn()->findChild<AskBox *>();
        ASSERT_NE(box, nullptr);
        // At the end of the list, a question asked without a model key fails at once and
        // leaves a conversation; folded, the panel shows its bar under the list.
        RowList *list = column()->list();
        // At least ten rows must exist, one per scene, so last is 9 or more.
        const int last = int(list->rows().size()) - 1;
        ASSERT_GE(last, 9);
        list->scrollToBottom();
        settle();
        box->state()->setInput(QStringLiteral("这天我答应了谁什么？"));
        box->state()->ask();
        // The panel is folded only once the question and its outcome are both in the conversation.
        ASSERT_TRUE(spinUntil([&] { return box->state()->msgs().size() == 2; }));
        box->state()->setOpen(false);
        settle();
        QPushButton *bar = box->collapsedBar();
        ASSERT_TRUE(bar->isVisible());
        const QRect row = list->rowRect(last);
        // Row, bar and viewport sit in different widgets, so all three rectangles are mapped to
        // the window before they are compared.
        const QRect shown(list->viewport()->mapTo(home.get(), row.topLeft()), row.size());
        const QRect barRect(bar->mapTo(home.get(), QPoint()), bar->size());
        const QRect view(list->viewport()->mapTo(home.get(), QPoint()), list->viewport()->size());
        EXPECT_LE(shown.bottom(), barRect.top())
            << "row ends " << shown.bottom() << ", bar starts " << barRect.top();
        // The check above would also pass for a row scrolled out of sight past the top, so this
        // one demands that the row lies fully inside the viewport.
        EXPECT_TRUE(view.contains(shown)) << "the whole row shows in the list";
        if (size.width() == 900)
            saveShot(home.get(), QStringLiteral("home_ask_bar_900"));
        // The next size waits for exactly two messages, so it has to start from an empty
        // conversation.
        box->state()->clear();
        // Destroys this window before make() builds the next, so the two never overlap.
        home.reset();
    }
}

TEST_F(StatesTest, DialogsOpenCentredOnTheWindow) {
    data.addSampleDays();
    make(1280, 820);
    home->move(60, 40);
    settle();
    // Taken after the move has settled, and with the frame included, as it is for each dialog
    // below.
    const QPoint centre = home->frameGeometry().center();
    struct Case {
        const char *name;
        // Each dialog is opened by a call inside the loop, so one is closed and deleted before the
        // next appears.
        std::function<QDialog *()> open;
    };
    const Case cases[] = {
        {"settings",
         [&]() -> QDialog * {
             return showSettings(home.get(), data.store.get(), nullptr, &desktop);
         }},
        {"card picker", [&]() -> QDialog * { return showCardPicker(home.get(), nullptr); }},
        {"agent connect",
         [&]() -> QDialog * {
             auto *d = new AgentConnectDialog({}, &desktop, home.get());
             d->show();
             return d;
         }},
        {"agent run",
         [&]() -> QDialog * {
             auto *d = new AgentDialog(QStringLiteral("claude"), QStringLiteral("2026-05-01"),
                                       home.get());
             d->show();
             return d;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer turns null if the dialog deletes itself on closing, and deleting null does
        // nothing, so the cleanup below works either way.
        QPointer<QDialog> dialog = c.open();
        ASSERT_TRUE(dialog);
        settle();
        const QPoint at = dialog->frameGeometry().center();
        // manhattanLength adds the horizontal and vertical offsets: 3 and 3 pass, 4 and 3 fail.
        // The small allowance covers rounding.
        EXPECT_LE((at - centre).manhattanLength(), 6)
            << "dialog centre " << at.x() << "," << at.y() << ", window centre " << centre.x()
            << "," << centre.y() << ", dialog " << dialog->width() << "x" << dialog->height();
        dialog->close();
        delete dialog.data();
    }
}

} // namespace
