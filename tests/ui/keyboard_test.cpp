// The home screen from the keyboard alone: the shortcuts, the order Tab goes in, the keys of
// the day and scene lists, the focus ring (one look on every control) and the names the
// controls give to assistive technology.

#include "core/library/templates.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/ask/ask_box.h"
#include "ui/columns/list_column.h"
#include "ui/columns/row_list.h"
#include "ui/home/content_parts.h"
#include "ui/home/home.h"
#include "ui/home/nav_list.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"
#include "ui/shared/focus_ring.h"
#include "ui/shared/list_keys.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"
#include "ui_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

// The long day is later than the sample days, so it heads the day list and is the day the home
// screen opens on; the tests start from there.
constexpr const char *kLongDay = "2026-05-03";

// Handling one event can post others, such as a layout or a repaint after a change, so one pass is
// not enough. Four passes drain such chains; the function does not wait for time to go by.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// A key pressed where keyboard focus is, as the keyboard does it.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The target is looked up at each press, so when a key moves focus the next key goes to the
    // new widget. A failed ASSERT here leaves only this helper: the calling test goes on and fails
    // again at its own checks.
    QWidget *to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "no keyboard focus";
    QTest::keyClick(to, Qt::Key(key), mods);
    settle();
}

// Used in failure messages and traces, where the widget in question may be missing, so null gives
// a text instead of a crash.
std::string describe(const QWidget *w) {
    if (!w)
        return "(none)";
    return (QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + u' ' +
            w->accessibleName())
        .toStdString();
}

// The order of the members matters. Home gets pointers to the store, the status source, the audio
// player and the desktop, so it is declared after them and destroyed before them. status reads
// data.store in its initializer, so data has to come first.
struct KeysTest : ::testing::Test {
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAudioPlayer audio;
    FakeDesktop desktop;
    std::unique_ptr<Home> home;
    // A deque, because push_back leaves its existing elements where they are. In a vector, growth
    // would move short strings together with their characters, and the c_str() pointers already
    // handed out would dangle.
    std::deque<std::string> texts; // storage for the scene specs' strings
    int settingsOpened = 0;

    // The store is filled before Home is built, so the first thing the window shows is the long
    // day with its first scene, m0, open. Tests rely on that starting state.
    void SetUp() override {
        data.addSampleDays();
        // A day long enough to scroll: 24 meetings, one an hour.
        std::vector<SceneFields> day;
        // For h = 7 this gives id m7 and start 2026-05-03T07:10:00. The hour is padded to two
        // digits to keep the timestamp well formed; the id is not padded, so the last scene is
        // m23.
        for (int h = 0; h < 24; ++h)
            day.push_back(fields(QStringLiteral("m%1").arg(h),
                                 QStringLiteral("%1T%2:10:00")
                                     .arg(QLatin1String(kLongDay))
                                     .arg(h, 2, 10, QChar(u'0')),
                                 QStringLiteral("第 %1 段：和设计组过下周的排期").arg(h)));
        data.addResult(QStringLiteral("R5"), day);
        HomeParts parts = contentParts(&desktop);
        // Counts the requests instead of opening a window, which would take the keyboard focus the
        // tests depend on. The lambda holds this, which is fine as the fixture outlives home.
        parts.showSettings = [this](QWidget *) { ++settingsOpened; };
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &audio, parts);
        home->setSearchDelay(0);
        show(1280, 820);
    }
    // Also called in the middle of a test to change the layout: 700 wide gives the narrow one,
    // 1280 the wide one. The window has to be active, since QApplication::focusWidget() reports
    // nothing for an inactive one.
    void show(int w, int h) {
        home->resize(w, h);
        home->show();
        home->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(home.get()));
        settle();
    }
    SceneFields fields(const QString &id, const QString &start, const QString &title) {
        // Pushes id, start and title in that order, so they are the last three entries: with n
        // entries they sit at n - 3, n - 2 and n - 1. The returned pointers stay good as long as
        // texts does.
        for (const QString &s : {id, start, title})
            texts.push_back(s.toStdString());
        const auto n = texts.size();
        return {texts[n - 3].c_str(), texts[n - 2].c_str(), "开会", texts[n - 1].c_str()};
    }
    // Each layout has its own list, so the lookup follows the current one and gives null when
    // there is no column. It searches afresh on each call: a pointer kept from before a change of
    // layout is not the list on screen.
    RowList *list() const {
        QWidget *column = home->wide() ? home->middleColumn() : home->narrowList();
        return column ? column->findChild<RowList *>() : nullptr;
    }
    NavList *nav() const { return qobject_cast<NavList *>(home->sidebar()->nav()); }
    AskBox *ask() const { return AskBox::forKey(home->askKey()); }
    QLineEdit *searchEdit() const { return home->searchField()->lineEdit(); }
    QString openId() const { return home->scene() ? home->scene()->id() : QString(); }
    // The result is an index into all the rows, headings included, so it can be passed to
    // rowRect() and compared with cursorRow(). It is -1 when the list has no scene with that id.
    int rowOfId(const QString &id) const {
        const auto &rows = list()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).kind == ListRow::SceneItem && rows.at(i).scene.id() == id)
                return i;
        return -1;
    }
    // The opened scene's row shows whole in the list.
    bool openRowShows() const {
        QRect r = list()->rowRect(rowOfId(openId()));
        // The lowest 8 pixels of the row may be cut off: of a row 80 high, the upper 72 have to be
        // in view.
        r.setBottom(r.bottom() - 8);
        return list()->viewport()->rect().contains(r);
    }
    // The Tab reason makes this count as keyboard focus, which is what shows the ring. The check
    // catches a widget that refuses focus, for instance because it is hidden or disabled.
    void focus(QWidget *w) {
        w->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), w) << describe(w);
    }
};

} // namespace

// Checks the arithmetic of the list keys without a widget: which row a key leads to, and how far
// the list has to scroll to show it.
TEST(ListKeys, MovesAmongThePickableRows) {
    // Rows 40 high, row 0 and row 5 headings; a page of 100.
    QList<KeyRow> rows;
    // Row i spans i * 40 to i * 40 + 40, so row 3 is at 120 to 160. The last field says whether
    // the row can be picked.
    for (int i = 0; i < 9; ++i)
        rows.append({i * 40, 40, i != 0 && i != 5});
    struct Case {
        int key;
        int from;
        // Empty when the key moves nothing: at either end of the list, or for a key the list does
        // not use.
        std::optional<int> to;
    };
    // A start of -1 means no current row: Down and Up then take the first pickable row, End the
    // last. Page keys go by distance, not by count. Page Down from row 1 (top at 40) may reach
    // 140, so it lands on row 3 at 120. From row 3 the limit of 220 falls in heading 5, so it
    // stops at row 4. From row 4 the limit is 260, which gets past the heading to row 6.
    const Case cases[] = {
        {Qt::Key_Down, -1, 1},
        {Qt::Key_Up, -1, 1},
        {Qt::Key_End, -1, 8},
        {Qt::Key_Down, 1, 2},
        {Qt::Key_Down, 4, 6},
        {Qt::Key_Up, 6, 4},
        {Qt::Key_Up, 1, std::nullopt},
        {Qt::Key_Down, 8, std::nullopt},
        {Qt::Key_Home, 7, 1},
        {Qt::Key_Home, 1, std::nullopt},
        {Qt::Key_End, 2, 8},
        {Qt::Key_PageDown, 1, 3},
        {Qt::Key_PageDown, 3, 4},
        {Qt::Key_PageDown, 4, 6},
        {Qt::Key_PageDown, 7, 8},
        {Qt::Key_PageDown, 8, std::nullopt},
        {Qt::Key_PageUp, 8, 6},
        {Qt::Key_PageUp, 2, 1},
        {Qt::Key_Left, 2, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowForKey(c.key, c.from, rows, 100), c.to) << c.key << " from " << c.from;
    // A row already in view stays put; one below comes up to the foot; one above to the top.
    EXPECT_EQ(scrollToShow({40, 40}, 0, 100), 0);
    // The row ends at 160 and the view is 100 high, so scrolling to 60 puts the row's end at the
    // foot of the view.
    EXPECT_EQ(scrollToShow({120, 40}, 0, 100), 60);
    // The view covers 80 to 180 and the row starts at 40, above it, so the scroll position becomes
    // the row's own top.
    EXPECT_EQ(scrollToShow({40, 40}, 80, 100), 40);
}

// Each shortcut, from where the user is, and what shows afterwards.
TEST_F(KeysTest, ShortcutsTable) {
    struct Case {
        const char *what;
        std::function<QWidget *()> from; // sets the scene, returns where focus is
        int key;
        Qt::KeyboardModifiers mods;
        std::function<void()> expect;
    };
    // The cases run in order on one Home, so each starts from what the ones before left. That is
    // why the typing cases clear their field at the end, and why the last case finds a
    // conversation to fold: the Ctrl+Enter case before it sent the message.
    const std::vector<Case> cases = {
        {"Ctrl+F from the scene list", [&] { return list(); }, Qt::Key_F, Qt::ControlModifier,
         [&] { EXPECT_EQ(QApplication::focusWidget(), searchEdit()); }},
        {"/ from the day list", [&] { return nav(); }, Qt::Key_Slash, Qt::NoModifier,
         [&] { EXPECT_EQ(QApplication::focusWidget(), searchEdit()); }},
        {"/ typed in the search field",
         [&] {
             // Clicked into (Tab would select the text), the caret at the end.
             searchEdit()->setFocus(Qt::MouseFocusReason);
             // Set after focus is given, so the caret ends up behind the b. The loop's focus()
             // call then finds the field focused already, so nothing selects the text; a selection
             // would be replaced by the slash and give "/" instead of "ab/".
             searchEdit()->setText(QStringLiteral("ab"));
             return searchEdit();
         },
         Qt::Key_Slash, Qt::NoModifier,
         [&] {
             EXPECT_EQ(searchEdit()->text(), QStringLiteral("ab/"));
             searchEdit()->clear();
         }},
        {"/ typed in the ask box", [&] { return ask()->inputField(); }, Qt::Key_Slash,
         Qt::NoModifier,
         [&] {
             EXPECT_EQ(ask()->inputField()->text(), QStringLiteral("/"));
             ask()->inputField()->clear();
         }},
        {"Esc in the search field leaves the search",
         [&] {
             home->typeSearch(QStringLiteral("排期"));
             settle();
             EXPECT_TRUE(home->searching());
             return searchEdit();
         },
         Qt::Key_Escape, Qt::NoModifier,
         [&] {
             EXPECT_FALSE(home->searching());
             EXPECT_TRUE(searchEdit()->text().isEmpty());
         }},
        {"Esc in the results leaves the search",
         [&] {
             // The field's text and the running search are set separately, because typeSearch() is
             // called directly. Esc has to clear both, and the two checks below look at each.
             searchEdit()->setText(QStringLiteral("排期"));
             home->typeSearch(QStringLiteral("排期"));
             settle();
             EXPECT_TRUE(home->searching());
             return list();
         },
         Qt::Key_Escape, Qt::NoModifier,
         [&] {
             EXPECT_FALSE(home->searching());
             EXPECT_TRUE(searchEdit()->text().isEmpty());
             EXPECT_EQ(QApplication::focusWidget(), list()) << "the list is still where it was";
         }},
        {"Ctrl+2 shows the categories", [&] { return list(); }, Qt::Key_2, Qt::ControlModifier,
         [&] {
             EXPECT_TRUE(home->catMode());
             auto *column = qobject_cast<ListColumn *>(home->middleColumn());
             ASSERT_NE(column, nullptr);
             EXPECT_EQ(column->titleText(), catFolder(*home->cat()));
             EXPECT_NE(qobject_cast<CatNav *>(home->sidebar()->nav()), nullptr);
         }},
        {"Ctrl+1 shows the days",
         [&] {
             // Makes sure the categories are showing, so that Ctrl+1 has something to switch back
             // from. Starting in the search field also shows that the shortcut works while a text
             // field has focus.
             home->setMode(true);
             return searchEdit();
         },
         Qt::Key_1, Qt::ControlModifier,
         [&] {
             EXPECT_FALSE(home->catMode());
             EXPECT_NE(qobject_cast<DayNav *>(home->sidebar()->nav()), nullptr);
         }},
        {"Ctrl+, opens the settings", [&] { return nav(); }, Qt::Key_Comma, Qt::ControlModifier,
         [&] { EXPECT_EQ(settingsOpened, 1); }},
        {"Ctrl+Enter in the ask box sends",
         [&] {
             ask()->inputField()->setText(QStringLiteral("他们答应了什么"));
             return ask()->inputField();
         },
         Qt::Key_Return, Qt::ControlModifier,
         [&] {
             // Only the first message is looked at, as that is the user's own; the check does not
             // depend on whether an answer has followed.
             const auto &msgs = ask()->state()->msgs();
             ASSERT_FALSE(msgs.isEmpty());
             EXPECT_TRUE(msgs.first()->mine);
             EXPECT_EQ(msgs.first()->text, QStringLiteral("他们答应了什么"));
             EXPECT_TRUE(ask()->inputField()->text().isEmpty());
         }},
        {"Esc folds the conversation",
         [&] {
             ask()->state()->setOpen(true);
             EXPECT_TRUE(ask()->conversation()->isVisible());
             return ask()->inputField();
         },
         Qt::Key_Escape, Qt::NoModifier,
         [&] {
             EXPECT_FALSE(ask()->state()->isOpen());
             EXPECT_FALSE(ask()->conversation()->isVisible());
             EXPECT_FALSE(ask()->state()->msgs().isEmpty()) << "folded, not cleared";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // from() may change the screen as well as name a widget, so its effects are settled before
        // focus is set. Focus comes last, because a change of mode or search could move it.
        QWidget *from = c.from();
        settle();
        ASSERT_NE(from, nullptr);
        focus(from);
        press(c.key, c.mods);
        c.expect();
    }
}

// Tab goes through the sidebar, then the list, then the scene, then the ask panel, and
// round again; Shift+Tab goes back the same way.
TEST_F(KeysTest, TabGoesSidebarListDetailAskBox) {
    home->pickScene(*_focus(home->scenes(), QStringLiteral("m3")));
    settle();
    focus(home->sidebar()->modeSwitch());
    // Gives a widget the number of its part, rising in the order Tab should visit them; 9 means it
    // belongs to none and fails the test. The ask panel is tried before the column and the detail
    // pane, so it counts as part 3 even when it sits inside one of them.
    const auto partOf = [&](QWidget *w) {
        if (home->sidebar()->isAncestorOf(w))
            return 0;
        if (ask()->isAncestorOf(w) && w != list())
            return 3;
        if (home->middleColumn()->isAncestorOf(w))
            return 1;
        if (home->detailPane()->isAncestorOf(w))
            return 2;
        return 9;
    };
    QList<QWidget *> seen{QApplication::focusWidget()};
    // The limit ends the loop if Tab gets caught in a cycle that leaves out the starting control;
    // the ASSERT after the loop then reports it.
    for (int i = 0; i < 60; ++i) {
        press(Qt::Key_Tab);
        if (QApplication::focusWidget() == seen.first())
            break;
        seen << QApplication::focusWidget();
    }
    ASSERT_EQ(QApplication::focusWidget(), seen.first()) << "Tab comes round again";
    std::vector<int> parts;
    for (QWidget *w : seen) {
        parts.push_back(partOf(w));
        EXPECT_NE(parts.back(), 9) << describe(w);
    }
    // Sorted means each part is visited in one unbroken run: 0, 0, 1, 2, 3 passes and 0, 1, 0, 2
    // does not. As the walk starts at the mode switch, it also fails if a sidebar control comes
    // before the switch, since that one would be reached last, after part 3.
    EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end())) << ::testing::PrintToString(parts);
    // Within a part, in reading order: down the part, and along a line left to right.
    for (qsizetype i = 1; i < seen.size(); ++i) {
        if (parts[i] != parts[i - 1])
            continue;
        // The widgets have different parents, so both are mapped into the window's coordinates
        // before they are compared.
        const QRect a(seen[i - 1]->mapTo(home.get(), QPoint()), seen[i - 1]->size());
        const QRect b(seen[i]->mapTo(home.get(), QPoint()), seen[i]->size());
        // Two controls share a line when the middle of each lies within the height of the other,
        // which allows for different heights. One spanning 100 to 139 and one spanning 110 to 129
        // both have their middle at 119, so their left edges decide the order. Otherwise their
        // tops do.
        const bool sameLine = b.center().y() >= a.top() && b.center().y() <= a.bottom() &&
                              a.center().y() >= b.top() && a.center().y() <= b.bottom();
        EXPECT_TRUE(sameLine ? b.left() >= a.left() : b.top() >= a.top())
            << describe(seen[i - 1]) << " then " << describe(seen[i]);
    }
    for (int part : {0, 1, 2, 3})
        EXPECT_NE(std::find(parts.begin(), parts.end(), part), parts.end()) << part;
    EXPECT_TRUE(seen.contains(nav()));
    EXPECT_TRUE(seen.contains(searchEdit()));
    EXPECT_TRUE(seen.contains(list()));
    EXPECT_TRUE(seen.contains(ask()->inputField()));
    EXPECT_LT(seen.indexOf(searchEdit()), seen.indexOf(nav()));
    EXPECT_LT(seen.indexOf(ask()->inputField()), seen.indexOf(ask()->sendButton()));

    // Back the same way.
    for (qsizetype i = seen.size() - 1; i >= 0; --i) {
        // Focus is back on the first control after the full round, so the first Shift+Tab has to
        // reach the last one seen. The loop therefore runs from the end and finishes on the first.
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), seen[i]) << describe(seen[i]);
    }
    EXPECT_EQ(openId(), QStringLiteral("m3")) << "moving through opens nothing";
}

TEST_F(KeysTest, ArrowsInTheDayListOpenTheDayAndItsScene) {
    // Days newest first: 05-03, 05-01, 04-30, 04-29.
    ASSERT_EQ(home->day(), QString::fromLatin1(kLongDay));
    focus(nav());
    struct Step {
        int key;
        const char *day;
    };
    // Each step goes on from the day the one before reached. Down on the oldest day leaves it
    // open, which is why 2026-04-29 comes twice. With only four days, a page key goes from one end
    // to the other.
    const Step steps[] = {{Qt::Key_Down, "2026-05-01"},     {Qt::Key_Down, "2026-04-30"},
                          {Qt::Key_Up, "2026-05-01"},       {Qt::Key_End, "2026-04-29"},
                          {Qt::Key_Down, "2026-04-29"},     {Qt::Key_Home, kLongDay},
                          {Qt::Key_PageDown, "2026-04-29"}, {Qt::Key_PageUp, kLongDay}};
    for (const Step &s : steps) {
        press(s.key);
        EXPECT_EQ(home->day(), QString::fromLatin1(s.day)) << s.key;
        EXPECT_EQ(nav()->current(), QString::fromLatin1(s.day));
        ASSERT_TRUE(home->scene());
        EXPECT_EQ(home->scene()->dayKey(), QString::fromLatin1(s.day)) << "its scene is open";
        EXPECT_EQ(QApplication::focusWidget(), nav());
    }
}

TEST_F(KeysTest, ArrowsInTheSceneListOpenTheSceneAndKeepItInView) {
    ASSERT_EQ(openId(), QStringLiteral("m0"));
    focus(list());
    RowList *rows = list();
    press(Qt::Key_Down);
    EXPECT_EQ(openId(), QStringLiteral("m1"));
    press(Qt::Key_Down);
    EXPECT_EQ(openId(), QStringLiteral("m2"));
    press(Qt::Key_Up);
    EXPECT_EQ(openId(), QStringLiteral("m1"));
    press(Qt::Key_PageDown);
    // How far a page goes depends on the row heights, so no exact row is expected. A plain Down
    // from m1 would reach row 2, so anything beyond that shows that a page was moved.
    const int paged = rowOfId(openId());
    EXPECT_GT(paged, 2) << "a page further";
    EXPECT_TRUE(openRowShows());
    press(Qt::Key_End);
    EXPECT_EQ(openId(), QStringLiteral("m23"));
    EXPECT_GT(rows->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(openRowShows());
    press(Qt::Key_PageUp);
    // m23 is row 23, the last one, so any smaller row shows that Page Up moved.
    EXPECT_LT(rowOfId(openId()), 23);
    EXPECT_TRUE(openRowShows());
    press(Qt::Key_Home);
    EXPECT_EQ(openId(), QStringLiteral("m0"));
    EXPECT_EQ(rows->verticalScrollBar()->value(), 0);
    // Enter opens the row the keys are on, as a click does; other keys go on.
    press(Qt::Key_Return);
    // m0 was open already, so this shows that Return keeps it open, and the checks after it that
    // the list and its focus are kept too.
    EXPECT_EQ(openId(), QStringLiteral("m0"));
    EXPECT_EQ(list(), rows);
    EXPECT_EQ(QApplication::focusWidget(), rows) << "focus stays on the list throughout";
    // The detail shows the scene the keys opened.
    EXPECT_TRUE(home->detailPane()->isVisible());
}

TEST_F(KeysTest, SearchResultsFromTheKeyboard) {
    focus(nav());
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), searchEdit());
    searchEdit()->setText(QStringLiteral("排期")); // typed (keyClicks takes ASCII only)
    // setText() does not emit textEdited as typing would, so the search is started by hand.
    home->typeSearch(QStringLiteral("排期"));
    settle();
    ASSERT_TRUE(home->searching());
    ASSERT_GT(home->hits().size(), 3);
    const QString first = openId();
    // This press only moves focus to the list, where the first hit is already open. The next Down
    // therefore opens the second one, hits().at(1).
    press(Qt::Key_Down); // from the field into the results
    EXPECT_EQ(QApplication::focusWidget(), list());
    press(Qt::Key_Down);
    EXPECT_NE(openId(), first);
    EXPECT_EQ(openId(), home->hits().at(1).scene.id());
    EXPECT_TRUE(openRowShows());
}

// The narrow layout opens a page for a row: the keys move a cursor, Enter opens, Esc comes
// back to the list.
TEST_F(KeysTest, NarrowListMovesACursorAndEnterOpensThePage) {
    show(700, 820);
    ASSERT_FALSE(home->wide());
    // Fetched after the resize, because the narrow layout has a list of its own.
    RowList *rows = list();
    ASSERT_NE(rows, nullptr);
    focus(rows);
    press(Qt::Key_Down);
    // There is no cursor to begin with, so the first Down puts it on row 0 instead of moving past
    // it. The two presses that follow take it to row 2.
    EXPECT_EQ(rows->cursorRow(), 0);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(rows->cursorRow(), 2);
    EXPECT_EQ(home->pageDepth(), 0) << "moving opens nothing";
    press(Qt::Key_Return);
    ASSERT_EQ(home->pageDepth(), 1);
    auto *title = home->findChild<QWidget *>(QStringLiteral("pushedPage"));
    ASSERT_NE(title, nullptr);
    press(Qt::Key_Escape);
    EXPECT_EQ(home->pageDepth(), 0);
    // The list is looked up again here, so the test asks that the list on screen has focus and
    // cursor, without asking that it is the same object as before.
    EXPECT_EQ(QApplication::focusWidget(), list());
    EXPECT_EQ(list()->cursorRow(), 2) << "back where the page was opened from";
}

// Every control shows keyboard focus the same way: the one ring, drawn next to the control;
// the control itself draws no mark of its own. A click shows none, a text field always does.
TEST(FocusRing, OneRingOnEveryControl) {
    QWidget stage;
    stage.setObjectName(QStringLiteral("stage"));
    stage.setAutoFillBackground(true);
    QPalette pal = stage.palette();
    pal.setColor(QPalette::Window, K::paper);
    stage.setPalette(pal);
    auto *col = new QVBoxLayout(&stage);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    auto *flat = new FlatButton(FlatButton::Kind::Text, QStringLiteral("设置"),
                                QStringLiteral("tune"), &stage);
    auto *icon =
        new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("refresh"), &stage);
    icon->setToolTip(QStringLiteral("现在同步"));
    auto *text = textButton(QStringLiteral("再找一次"), K::coral, &stage);
    auto *filled = filledButton(QStringLiteral("问"), &stage);
    auto *check = new QCheckBox(QStringLiteral("整理好和出问题时发通知"), &stage);
    auto *sw = new ModeSwitch(
        false, true, [](bool) {}, &stage);
    auto *edit = new QLineEdit(&stage);
    edit->setPlaceholderText(QStringLiteral("接着问，或者让阿禾改一改…"));
    for (QWidget *w : std::initializer_list<QWidget *>{flat, icon, text, filled, check, sw, edit})
        col->addWidget(w, 0, Qt::AlignLeft);
    stage.resize(360, 420);
    stage.show();
    stage.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage));
    settle();

    // Each control as it looks without focus; then Tab (a real key: the style is told that
    // the keyboard moved focus) from one to the next.
    const QList<QWidget *> controls{flat, icon, text, filled, check, sw};
    QList<QImage> plain;
    // Taken before any control is tabbed to, as the reference for the pixel comparison in the
    // loop.
    for (QWidget *w : controls)
        plain << w->grab().toImage();
    // With focus on the stage itself, the first Tab goes to the first control in it.
    stage.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&stage, Qt::Key_Tab);
    settle();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget *w = controls[i];
        SCOPED_TRACE(describe(w));
        ASSERT_EQ(QApplication::focusWidget(), w);
        QWidget *ring = focusRingOverlay();
        ASSERT_NE(ring, nullptr);
        // The ring is a sibling of the control, not a child, so it can reach outside the control's
        // edges. For the same reason it does not appear in w->grab(), and the image has to equal
        // the plain one exactly.
        EXPECT_EQ(ring->parentWidget(), w->parentWidget());
        EXPECT_TRUE(ring->geometry().contains(w->geometry()));
        EXPECT_EQ(w->grab().toImage(), plain[i]) << "no focus mark of its own";
        press(Qt::Key_Tab);
    }
    filled->setFocus(Qt::TabFocusReason);
    settle();
    saveShot(&stage, QStringLiteral("focus_ring_button"));
    check->setFocus(Qt::TabFocusReason);
    settle();
    saveShot(&stage, QStringLiteral("focus_ring_check_box"));

    // A click: focus, but no ring; a key pressed afterwards brings it back.
    QTest::mouseClick(text, Qt::LeftButton);
    // Sets focus with the mouse reason explicitly, so the check holds whether or not the click
    // moved focus by itself.
    text->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(focusRingOverlay(), nullptr);
    QTest::keyClick(text, Qt::Key_Shift); // a modifier alone is no keyboard use
    EXPECT_EQ(focusRingOverlay(), nullptr);
    // Only the presence of a ring is checked, not which control it surrounds, as an arrow key may
    // move focus on from a button.
    QTest::keyClick(text, Qt::Key_Right);
    EXPECT_NE(focusRingOverlay(), nullptr);
    // A text field clicked into shows it: typing goes there.
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_NE(focusRingOverlay(), nullptr);
    EXPECT_TRUE(focusRingOverlay()->geometry().contains(edit->geometry()));
}

TEST_F(KeysTest, TheListRingsItsCurrentRow) {
    focus(home->sidebar()->modeSwitch());
    // Tab on to the scene list.
    for (int i = 0; i < 20 && QApplication::focusWidget() != list(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list());
    // The two functions answer different questions: focusRingShown() tells whether this widget
    // should show a ring now, focusRingOverlay() gives the separate ring widget. A list has the
    // first without the second.
    EXPECT_TRUE(focusRingShown(list()));
    EXPECT_EQ(focusRingOverlay(), nullptr) << "the list rings its row itself";
    press(Qt::Key_Down);
    saveShot(home.get(), QStringLiteral("focus_ring_list"));
    // Ring on the sidebar's list too.
    focus(nav());
    EXPECT_TRUE(focusRingShown(nav()));
    EXPECT_FALSE(focusRingShown(list()));
    saveShot(home->sidebar(), QStringLiteral("focus_ring_day_list"));
}

// Every list and button on the screen has a name for assistive technology: its text, or for
// an icon-only button a name of its own.
TEST_F(KeysTest, EveryListAndButtonHasAnAccessibleName) {
    // Returns descriptions of the offenders instead of a yes or no, so comparing with an empty
    // list prints which widgets lack a name. The tooltip is added to tell icon buttons apart, as
    // they have no text.
    const auto unnamed = [&]() {
        QStringList out;
        for (QWidget *w : home->findChildren<QWidget *>()) {
            if (!w->isVisible() ||
                !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractItemView *>(w)))
                continue;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessible interface counts as unnamed, and so does a name made
            // only of spaces.
            if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
                out << QString::fromStdString(describe(w)) + QStringLiteral(" tip:") + w->toolTip();
        }
        return out;
    };
    home->pickScene(*_focus(home->scenes(), QStringLiteral("m3")));
    settle();
    // Puts a conversation on the screen, so that any controls that come with it are checked as
    // well.
    ask()->state()->ask({QStringLiteral("他们答应了什么"), {}, {}});
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "day";
    home->typeSearch(QStringLiteral("排期"));
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "search";
    home->clearSearch();
    home->setMode(true);
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "categories";
    home->pickCat(Home::kDrafts);
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "drafts";
    show(700, 820);
    home->setMode(false);
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "narrow";
    home->openNarrow(*_focus(home->scenes(), QStringLiteral("m3")));
    settle();
    EXPECT_EQ(unnamed(), QStringList()) << "scene page";

    // The lists by name.
    const auto nameOf = [](QWidget *w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    // The scene page is closed before the window is widened, so that the lists are back on screen
    // when their names are read.
    home->popPage();
    show(1280, 820);
    EXPECT_EQ(nameOf(nav()), QStringLiteral("日期列表"));
    EXPECT_EQ(nameOf(list()), QStringLiteral("这天的场景"));
}

// A pass that brings new results makes the column's header again, hand-off button and all:
// keyboard focus on that button stays on it (on the new one), for the next Tab or Enter.
TEST_F(KeysTest, FocusOnTheHandoffButtonStaysThroughAPass) {
    auto *handoff = home->middleColumn()->findChild<QWidget *>(QStringLiteral("handoffButton"));
    ASSERT_NE(handoff, nullptr);
    focus(handoff);
    data.addResult(QStringLiteral("R8"), {{"z1", "2026-04-20T10:00:00", "开会", "更早的一天"}});
    settle();
    // The header is made again, so the old handoff pointer must not be used from here on. The
    // button is recognised by its object name, and the focus widget is the new one.
    QWidget *now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->objectName(), QStringLiteral("handoffButton"));
    EXPECT_TRUE(home->middleColumn()->isAncestorOf(now));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list()) << "and Tab goes on to the list";
}

// A button with keyboard focus is pressed by Space or by Enter, whichever the user reaches for.
TEST(FocusRing, ButtonsPressWithSpaceOrEnter) {
    QWidget stage;
    auto *col = new QVBoxLayout(&stage);
    // Made without a parent: addWidget() gives the button to the stage, which then owns and
    // deletes it.
    auto *flat = new FlatButton(FlatButton::Kind::Icon, QString(), QStringLiteral("refresh"));
    auto *text = textButton(QStringLiteral("清空，重新开始"), K::inkSoft);
    auto *pill = pillButton(QStringLiteral("写一封跟进邮件"), K::coral, K::blush, 12.5, 28);
    auto *filled = filledButton(QStringLiteral("问"));
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{flat, text, pill, filled})
        col->addWidget(b);
    stage.show();
    stage.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage));
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{flat, text, pill, filled}) {
        SCOPED_TRACE(describe(b));
        int clicks = 0;
        QObject::connect(b, &QAbstractButton::clicked, b, [&clicks] { ++clicks; });
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
        QTest::keyClick(b, Qt::Key_Return);
        // Enter on the number pad has a key code of its own, different from Return, so it is tried
        // separately. Each of the three keys has to click exactly once.
        QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 3);
        // The lambda refers to clicks, which ends with this turn of the loop, so the connection
        // must not outlive it.
        QObject::disconnect(b, &QAbstractButton::clicked, b, nullptr);
    }
}

// The narrow layout's chips are made again on every change: the one pressed from the keyboard
// keeps focus (the new chip of that label), so the next Tab or Space carries on from there.
TEST_F(KeysTest, APressedChipKeepsFocus) {
    show(700, 820);
    // Chips are found by the text they show, so the label is built with the same function that
    // titles the days, in the form the chips use.
    const QString label = dayTitle(QStringLiteral("2026-04-30"), true);
    QAbstractButton *chip = nullptr;
    for (auto *b : home->chipStrip()->findChildren<QAbstractButton *>(QStringLiteral("choiceChip")))
        if (b->text() == label)
            chip = b;
    ASSERT_NE(chip, nullptr);
    focus(chip);
    press(Qt::Key_Space);
    EXPECT_EQ(home->day(), QStringLiteral("2026-04-30"));
    // The chip pointer may be dangling once the strip is rebuilt, so the new chip is reached
    // through the focus widget and compared by name and label. It also has to be checked, as its
    // day is now the one shown.
    auto *now = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->objectName(), QStringLiteral("choiceChip"));
    EXPECT_EQ(now->text(), label);
    EXPECT_TRUE(now->isChecked());
}
