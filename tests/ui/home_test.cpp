#include "core/ports/audio_player.h"
#include "home_fixture.h"
#include "shots.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/columns/list_column.h"
#include "ui/columns/row_list.h"
#include "ui/detail/player.h"
#include "ui/detail/player_bar.h"
#include "ui/home/content_parts.h"
#include "ui/home/home.h"
#include "ui/home/sidebar.h"
#include "ui/home/status_source.h"
#include "ui/home/top_bar.h"
#include "ui/shared/hint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

struct HomeTest : ::testing::Test {
    HomeStore data;
    StoreStatusSource status{data.store.get()};
    FakeAudioPlayer silent;
    FakeDesktop desktop;
    std::unique_ptr<Home> home;

    Home &make(int width = 1280, int height = 820) {
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &silent);
        home->setSearchDelay(0);
        home->resize(width, height);
        home->show();
        settle();
        return *home;
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    QString shownSceneId() const { return home->scene() ? home->scene()->id() : QString(); }
    template <typename T> T *detailAs() const { return qobject_cast<T *>(home->detailPane()); }
};

} // namespace

TEST_F(HomeTest, EmptyLibraryShowsHintsAndNoChips) {
    make();
    EXPECT_FALSE(home->day());
    EXPECT_TRUE(home->scenes().isEmpty());
    auto *hint = detailAs<Hint>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), QStringLiteral("还没有内容"));
    EXPECT_EQ(hint->mood(), QStringLiteral("sleep"));
    saveShot(home.get(), QStringLiteral("home_empty"));

    home->resize(700, 820);
    settle();
    EXPECT_FALSE(home->wide());
    EXPECT_EQ(home->chipStrip(), nullptr) << "no chip strip without days";
    saveShot(home.get(), QStringLiteral("home_empty_narrow"));
}

TEST_F(HomeTest, WidthChoosesTheLayoutAndTheMiddleColumn) {
    EXPECT_EQ(Home::middleWidth(1000), 360);
    EXPECT_EQ(Home::middleWidth(1500), 470);
    EXPECT_EQ(Home::middleWidth(1100), 396);
    EXPECT_EQ(Home::middleWidth(900), 360);
    data.addSampleDays();
    make(900);
    EXPECT_TRUE(home->wide());
    EXPECT_TRUE(home->sidebar()->isVisible());
    home->resize(899, 820);
    settle();
    EXPECT_FALSE(home->wide());
    EXPECT_TRUE(home->topBar()->isVisible());
    EXPECT_FALSE(home->sidebar()->isVisible());
    ASSERT_NE(home->chipStrip(), nullptr);
    home->resize(1100, 820);
    settle();
    EXPECT_TRUE(home->wide());
    ASSERT_NE(home->middleColumn(), nullptr);
    EXPECT_EQ(home->middleColumn()->width(), 396);
}

TEST_F(HomeTest, DayShowsTheFirstSceneWithToDosUntilAnotherIsPicked) {
    data.addSampleDays();
    make();
    EXPECT_EQ(home->day(), QStringLiteral("2026-05-01")) << "newest day first";
    EXPECT_EQ(shownSceneId(), QStringLiteral("c1")) << "no to-dos: the earliest scene";
    home->pickDay(QStringLiteral("2026-04-30"));
    settle();
    EXPECT_EQ(shownSceneId(), QStringLiteral("b3")) << "the scene with an action";
    EXPECT_EQ(home->topic(), QStringLiteral("day:2026-04-30"));
    saveShot(home.get(), QStringLiteral("home_day"));

    const auto scenes = home->scenes();
    home->pickScene(scenes[1]);
    settle();
    EXPECT_EQ(shownSceneId(), QStringLiteral("b2"));

    // A picked day that disappears falls back to the newest one.
    home->pickDay(QStringLiteral("2020-01-01"));
    settle();
    EXPECT_EQ(home->day(), QStringLiteral("2026-05-01"));
}

TEST_F(HomeTest, TheDetailFollowsANewListAndAScenePickedMeanwhileStays) {
    data.addSampleDays();
    make();
    // The title the detail pane shows.
    const auto inDetail = [&] {
        auto *title = home->detailPane()->findChild<QLabel *>();
        return title ? title->text() : QString();
    };
    EXPECT_EQ(inDetail(), QStringLiteral("走访门店"));
    // Another day's list is painted first; the scene it opens follows.
    home->pickDay(QStringLiteral("2026-04-30"));
    settle();
    EXPECT_EQ(inDetail(), QStringLiteral("与客户谈续约"));

    // A scene picked before the new list's scene is made is the one the detail shows.
    home->pickDay(QStringLiteral("2026-05-01"));
    home->rebuild();
    const auto c2 = _focus(home->scenes(), QStringLiteral("c2"));
    ASSERT_TRUE(c2);
    home->pickScene(*c2);
    home->rebuild();
    settle();
    EXPECT_EQ(shownSceneId(), QStringLiteral("c2"));
    EXPECT_EQ(inDetail(), QStringLiteral("午饭聊天"));
}

TEST_F(HomeTest, ModeSwitchKeepsTheCategoryAndClearsThePickedScene) {
    data.addSampleDays();
    make();
    home->setMode(true);
    settle();
    EXPECT_TRUE(home->sidebar()->modeSwitch()->catMode());
    home->pickCat(QStringLiteral("打电话"));
    settle();
    EXPECT_EQ(home->topic(), QStringLiteral("cat:打电话"));
    home->pickScene(home->scenes().first());
    EXPECT_TRUE(home->pickedSceneId());
    home->setMode(false);
    EXPECT_FALSE(home->pickedSceneId());
    home->setMode(true);
    settle();
    EXPECT_EQ(home->cat(), QStringLiteral("打电话"));
    saveShot(home.get(), QStringLiteral("home_category"));

    // Drafts entry: no drafts yet gives the wave hint.
    home->pickCat(Home::kDrafts);
    settle();
    EXPECT_TRUE(home->inDrafts());
    auto *hint = detailAs<Hint>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), QStringLiteral("还没有成稿"));
    EXPECT_EQ(hint->mood(), QStringLiteral("wave"));
}

TEST_F(HomeTest, TypingSearchesOnceAndEscapeLeavesAtOnce) {
    data.addSampleDays();
    make();
    QSignalSpy rebuilt(home.get(), &Home::rebuilt);
    QLineEdit *edit = home->searchField()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(home->query(), QString()) << "nothing committed before the debounce fires";
    EXPECT_TRUE(home->searchTimer()->isActive());
    EXPECT_EQ(home->searchTimer()->interval(), 0);
    settle();
    EXPECT_EQ(home->query(), QStringLiteral("abc"));
    EXPECT_EQ(rebuilt.count(), 1) << "one search for a burst of typing";

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    home->typeSearch(QStringLiteral("客户"));
    settle();
    EXPECT_TRUE(home->searching());
    ASSERT_FALSE(home->hits().isEmpty());
    EXPECT_EQ(home->hits().first().scene.id(), QStringLiteral("b3"));
    EXPECT_EQ(home->middleColumn()->objectName(), QStringLiteral("searchColumn"));
    EXPECT_FALSE(home->draft()) << "a search never selects a draft by itself";
    saveShot(home.get(), QStringLiteral("home_search"));

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(home->query(), QString());
    EXPECT_TRUE(edit->text().isEmpty());
    settle();
    EXPECT_FALSE(home->searching());
    EXPECT_EQ(home->middleColumn()->objectName(), QStringLiteral("dayColumn"));
}

// A query past the search's bounds shows the search column with the reason instead of hits,
// and a query within them searches again as before.
TEST_F(HomeTest, AQueryPastTheBoundsSaysWhyWhereTheResultsShow) {
    data.addSampleDays();
    make();
    const auto column = [&] { return qobject_cast<ListColumn *>(home->middleColumn()); };
    struct Case {
        QString query;
        QueryBound bound;
    } cases[] = {
        {QStringList(17, QStringLiteral("客户")).join(u' '), QueryBound::TooManyTerms},
        {QString(201, u'客'), QueryBound::TooLong},
    };
    for (const Case &c : cases) {
        home->typeSearch(c.query);
        settle();
        EXPECT_TRUE(home->searching());
        EXPECT_TRUE(home->hits().isEmpty());
        ASSERT_TRUE(column());
        EXPECT_EQ(column()->objectName(), QStringLiteral("searchColumn"));
        EXPECT_EQ(column()->statTexts(), QStringList{QStringLiteral("没有搜")});
        EXPECT_EQ(column()->list()->emptyText(), queryBoundText(c.bound));
    }
    saveShot(home.get(), QStringLiteral("home_search_refused"));

    home->typeSearch(QStringLiteral("客户"));
    settle();
    EXPECT_FALSE(home->hits().isEmpty());
    EXPECT_TRUE(column()->statTexts().value(0).startsWith(QStringLiteral("找到 ")));
    EXPECT_EQ(column()->list()->emptyText(), QStringLiteral("没找到，试试在下面问阿禾"));
}

// Many hits: the leading ones are shown first ("40+"), the rest join in the same column a
// moment later, in the same order as one full search.
TEST_F(HomeTest, ManyHitsShowTheLeadingOnesThenAll) {
    std::vector<std::string> ids, starts, titles;
    for (int i = 0; i < 60; ++i) {
        ids.push_back(QStringLiteral("w%1").arg(i).toStdString());
        starts.push_back(QStringLiteral("2026-05-%1T09:%2:00")
                             .arg(1 + i / 20, 2, 10, QChar(u'0'))
                             .arg(i % 20, 2, 10, QChar(u'0'))
                             .toStdString());
        titles.push_back(QStringLiteral("周会第%1次").arg(i).toStdString());
    }
    for (int r = 0; r < 3; ++r) {
        std::vector<SceneFields> scenes;
        for (int i = r * 20; i < r * 20 + 20; ++i)
            scenes.push_back({ids[i].c_str(), starts[i].c_str(), "开会", titles[i].c_str(),
                              i == 0 ? 1 : 0}); // the oldest has a to-do
        data.addResult(QStringLiteral("W%1").arg(r), scenes);
    }
    make();
    QStringList counts, shown;
    QList<QWidget *> columns;
    QObject::connect(home.get(), &Home::rebuilt, home.get(), [&] {
        if (auto *col = qobject_cast<ListColumn *>(home->middleColumn());
            col && home->searching()) {
            counts << col->statTexts().value(0);
            columns << col;
            shown << shownSceneId();
            if (counts.size() == 1)
                saveShot(home.get(), QStringLiteral("home_search_leading"));
        }
    });
    home->typeSearch(QStringLiteral("周会"));
    spinUntil([&] { return counts.size() >= 2; });
    EXPECT_EQ(counts, (QStringList{QStringLiteral("找到 40+ 段"), QStringLiteral("找到 60 段")}));
    EXPECT_EQ(columns.value(0), columns.value(1)) << "the rest joins the column shown";
    ASSERT_TRUE(home->hitsComplete());
    const QList<SearchHit> all = SearchIndex(data.store->scenes()).search(QStringLiteral("周会"));
    ASSERT_EQ(home->hits().size(), all.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        EXPECT_EQ(home->hits()[i].scene.id(), all[i].scene.id());
    EXPECT_EQ(home->hits().first().scene.id(), QStringLiteral("w59")); // newest first
    // The scene opened is the first hit with a to-do, though it was not among the leading.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("w0"), QStringLiteral("w0")}));
}

TEST_F(HomeTest, SearchIndexIsMadeWhileIdleAndFollowsTheStore) {
    data.addSampleDays();
    make();
    SearchService &search = *home->searchService();
    EXPECT_EQ(search.warmTimer()->interval(), SearchService::kWarmDelayMs);
    EXPECT_FALSE(search.warm()) << "nothing is made before the wait";
    search.warmTimer()->setInterval(0);
    spinUntil([&] { return search.warm(); });
    home->typeSearch(QStringLiteral("续约"));
    settle();
    ASSERT_EQ(home->hits().size(), 1);
    EXPECT_EQ(home->hits().first().scene.id(), QStringLiteral("b3"));

    // A new result while the search shows: the hits follow.
    data.addResult(QStringLiteral("R4"), {{"d1", "2026-05-02T09:00:00", "商务洽谈", "续约细节"}});
    settle();
    QStringList found;
    for (const SearchHit &h : home->hits())
        found << h.scene.id();
    EXPECT_EQ(found, (QStringList{QStringLiteral("d1"), QStringLiteral("b3")}));
    EXPECT_TRUE(search.warm());

    // A change while no search shows (the older part of a big library coming in): the index
    // follows it while idle, before any search asks.
    home->clearSearch();
    settle();
    data.addResult(QStringLiteral("R5"), {{"e1", "2026-05-03T09:00:00", "会议", "排期"}});
    spinUntil([&] { return search.warm(); });
    EXPECT_TRUE(search.warm());
}

TEST_F(HomeTest, TheIndexWaitsForTheOlderResultsOfABigLibrary) {
    data.addSampleDays();
    run(data.store->reload(QuickStart{0, 0, 0})); // every result read in the background
    ASSERT_TRUE(data.store->loading());
    // Made as start-up makes it: once load() returned, the older results still being read.
    data.search = std::make_unique<SearchService>(data.store.get(), data.store->dir());
    home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &silent);
    QTimer *wait = data.search->warmTimer();
    EXPECT_FALSE(wait->isActive()) << "the reader still has the library";
    spinUntil([&] { return !data.store->loading(); });
    settle();
    EXPECT_TRUE(wait->isActive()) << "the join starts the wait";
    wait->setInterval(0);
    spinUntil([&] { return data.search->warm(); });
    home->setSearchDelay(0);
    home->typeSearch(QStringLiteral("续约"));
    settle();
    ASSERT_EQ(home->hits().size(), 1);
    EXPECT_EQ(home->hits().first().scene.id(), QStringLiteral("b3"));
}

TEST_F(HomeTest, ScenesLeftOutAtLoadAreToldAtStart) {
    data.addSampleDays();
    data.home.write(QStringLiteral("lib/.pemmo/hand.json"),
                    R"({"scenes":[{"id":"x","title":5,"start":"2026-05-02T09:00:00"},
                                  {"id":"y","start":"2026-05-02T10:00:00","category":"开会"}]})");
    run(data.store->reload());
    make();
    EXPECT_EQ(
        home->noticeText(),
        QStringLiteral("有 1 个场景的内容格式不对，先没列出来；结果文件改好后重新打开就会回来。"));
    EXPECT_EQ(home->day(), QStringLiteral("2026-05-02")); // the well-formed neighbour is listed
    saveShot(home.get(), QStringLiteral("home_start_notice"));
}

TEST_F(HomeTest, ScenesLeftOutAmongTheOlderResultsAreToldOnceTheyAreIn) {
    data.addSampleDays();
    data.home.write(QStringLiteral("lib/.pemmo/hand.json"),
                    R"({"scenes":[{"id":"x","title":5,"start":"2026-05-02T09:00:00"}]})");
    run(data.store->reload(QuickStart{0, 0, 0})); // every result read in the background
    ASSERT_TRUE(data.store->loading());
    make();
    spinUntil([&] { return !data.store->loading(); });
    settle();
    EXPECT_EQ(
        home->noticeText(),
        QStringLiteral("有 1 个场景的内容格式不对，先没列出来；结果文件改好后重新打开就会回来。"));
}

TEST(HomeStart, ASetAsideStateFileIsToldAtStart) {
    TempHome home;
    FakeCredentialStore creds;
    home.write(QStringLiteral("data/state.json"), "{not json");
    Store store(home.file(QStringLiteral("data")), &creds);
    run(store.load());
    EXPECT_TRUE(startNotice(&store).startsWith(QStringLiteral("状态文件读不出来（")))
        << startNotice(&store).toStdString();
    EXPECT_TRUE(startNotice(nullptr).isEmpty());
}

TEST_F(HomeTest, WhereTheSecretsAreKeptIsToldAtStartAndWhenItChanges) {
    data.creds.say(QStringLiteral("系统钥匙串用不了（在读的时候）"));
    make();
    // Said while the store was read, before the window existed: shown at start.
    EXPECT_TRUE(home->noticeText().contains(QStringLiteral("系统钥匙串用不了（在读的时候）")))
        << home->noticeText().toStdString();
    // Said later in the run: shown at once.
    data.creds.say(QStringLiteral("系统钥匙串没及时回话（后来）"));
    EXPECT_EQ(home->noticeText(), QStringLiteral("系统钥匙串没及时回话（后来）"));
}

TEST_F(HomeTest, DefaultDebounceIs200Ms) {
    Home h(data.store.get(), data.search.get(), &status, &silent);
    EXPECT_EQ(h.searchTimer()->interval(), 200);
    EXPECT_TRUE(h.searchTimer()->isSingleShot());
}

TEST_F(HomeTest, OpenFoundLeavesSearchAndShowsTheDayAndScene) {
    data.addSampleDays();
    make();
    home->setMode(true);
    home->typeSearch(QStringLiteral("供应商"));
    settle();
    ASSERT_FALSE(home->hits().isEmpty());
    const Scene found = home->hits().first().scene;
    home->openFound(found);
    settle();
    EXPECT_FALSE(home->searching());
    EXPECT_FALSE(home->catMode());
    EXPECT_EQ(home->day(), QStringLiteral("2026-04-30"));
    EXPECT_EQ(shownSceneId(), QStringLiteral("b2"));
    EXPECT_EQ(home->pageDepth(), 0);

    // Narrow: the scene page opens as well; its back control returns to the list.
    home->resize(800, 820);
    settle();
    home->typeSearch(QStringLiteral("供应商"));
    settle();
    home->openFound(home->hits().first().scene);
    settle();
    EXPECT_EQ(home->pageDepth(), 1);
    saveShot(home.get(), QStringLiteral("home_narrow_scene_page"));
    home->popPage();
    EXPECT_EQ(home->pageDepth(), 0);
}

TEST_F(HomeTest, NarrowLayoutChipsPickDaysAndCategories) {
    data.addSampleDays();
    make(800);
    ASSERT_NE(home->chipStrip(), nullptr);
    auto chips = home->chipStrip()->findChildren<QAbstractButton *>(QStringLiteral("choiceChip"));
    ASSERT_EQ(chips.size(), 3);
    EXPECT_TRUE(chips[0]->isChecked()) << "the newest day is selected";
    EXPECT_TRUE(home->compactSwitch()->isVisible());
    EXPECT_TRUE(home->compactSwitch()->compact());
    saveShot(home.get(), QStringLiteral("home_narrow"));
    QTest::mouseClick(chips[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(home->day(), QStringLiteral("2026-04-30"));

    home->setMode(true);
    settle();
    chips = home->chipStrip()->findChildren<QAbstractButton *>(QStringLiteral("choiceChip"));
    ASSERT_GE(chips.size(), 2);
    EXPECT_TRUE(chips.last()->text().startsWith(QStringLiteral("成稿 ")));
    EXPECT_TRUE(chips.first()->text().endsWith(QStringLiteral(" 1")));
    saveShot(home.get(), QStringLiteral("home_narrow_category"));

    // Picking a scene in the narrow list pushes its page; the list keeps no selection.
    home->setMode(false);
    settle();
    auto *column = qobject_cast<ListColumn *>(home->narrowList());
    ASSERT_NE(column, nullptr);
    RowList *list = column->list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionModel() ? list->selectionModel()->selectedRows().size() : 0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    settle();
    EXPECT_EQ(home->pageDepth(), 1);
    EXPECT_FALSE(home->pickedSceneId()) << "opening the page does not change the pick";
}

TEST_F(HomeTest, QuickActionWithoutAskPanelShowsANotice) {
    data.addSampleDays();
    make();
    home->quickAction(*home->scene(), QStringLiteral("写纪要"), QStringLiteral("把这段写成纪要"));
    EXPECT_EQ(home->noticeText(), QStringLiteral("先回到按天或按类别的列表，再点一次"));
    saveShot(home.get(), QStringLiteral("home_notice"));

    QStringList asked;
    QWidget panel;
    home->setAskPanel(&panel, [&](const Scene &s, const QString &label, const QString &) {
        asked << s.id() + u':' + label;
    });
    home->quickAction(*home->scene(), QStringLiteral("写纪要"), QStringLiteral("p"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("c1:写纪要")});
}

TEST_F(HomeTest, StoreChangesRebuildAndStatusFollowsPendingRecords) {
    make();
    EXPECT_FALSE(home->day());
    data.addSampleDays();
    settle();
    EXPECT_EQ(home->day(), QStringLiteral("2026-05-01"));

    CardStatusInput card;
    card.boundId = QStringLiteral("AA");
    card.connected = true;
    status.setCard(card);
    settle();
    EXPECT_EQ(home->sidebar()->cardPanel()->detailText(), QStringLiteral("已连接"));
    EXPECT_TRUE(home->sidebar()->cardPanel()->live());
}

namespace {
// Like the GStreamer backend, reports a last position while it lets go of the file.
struct ReportingAudioPlayer : FakeAudioPlayer {
    void release() override {
        FakeAudioPlayer::release();
        emit positionChanged(0);
        emit durationChanged(0);
    }
};
} // namespace

// A home screen with the real content parts whose player plays rec1 (a stand-in file) on a
// reporting audio player.
struct PlayingHomeTest : HomeTest {
    ReportingAudioPlayer audio;
    void SetUp() override {
        home = std::make_unique<Home>(data.store.get(), data.search.get(), &status, &audio,
                                      contentParts(&desktop));
        home->resize(1280, 820);
        home->show();
        settle();
    }
    void TearDown() override { home.reset(); }
    void play() {
        const QString file = data.store->audio(QStringLiteral("rec1"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("m4a");
        f.close();
        home->player()->play(*data.store, QStringLiteral("rec1"), QStringLiteral("00:00:01"), 1);
        audio.reportDuration(60000);
        settle();
    }
};

TEST_F(PlayingHomeTest, ClosingWhilePlayingDoesNotRebuildTheHalfClosedScreen) {
    play();
    audio.reportPosition(1500);
    settle();
    home.reset(); // the release's last reports must not reach the half-closed screen
    EXPECT_GE(audio.releases, 1);
}

TEST_F(PlayingHomeTest, OnePlayerBarFollowsThePlayerWhileARecordingIsLoaded) {
    EXPECT_FALSE(home->playerArea()->isVisible());
    play();
    auto *bar = home->playerArea()->findChild<PlayerBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(home->playerArea()->isVisible());
    // Position reports move the same bar along (a drag on its slider is never cut short).
    for (qint64 ms : {1000, 2000, 3000}) {
        audio.reportPosition(ms);
        settle();
    }
    EXPECT_EQ(home->playerArea()->findChildren<PlayerBar *>().size(), 1);
    EXPECT_EQ(home->playerArea()->findChild<PlayerBar *>(), bar);
    EXPECT_EQ(bar->positionText(), QStringLiteral("0:03"));
    // The narrow layout has no player bar.
    home->resize(800, 820);
    settle();
    EXPECT_FALSE(home->playerArea()->isVisible());
}

TEST_F(HomeTest, SavesThatChangeNoListLeaveTheScreenAsItIs) {
    data.addSampleDays();
    make();
    QSignalSpy rebuilt(home.get(), &Home::rebuilt);
    QWidget *detail = home->detailPane();
    const auto shownDay = home->day();
    // What every step of a sync pass saves: records moving through their stages. The first
    // record on its way lists the day it arrives (once); its later stages show only there.
    Rec rec;
    rec.stem = QStringLiteral("REC0001");
    for (const Stage stage : {Stage::Pulling, Stage::Pulled, Stage::Uploading, Stage::Processing}) {
        rec.stage = stage;
        data.store->putRecord(rec);
        run(data.store->save());
        settle();
    }
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(home->day(), shownDay);
    EXPECT_EQ(home->detailPane(), detail);

    // A new result is something the lists show.
    data.addResult(QStringLiteral("R4"), {{"d1", "2026-05-02T09:00:00", "开会", "新的一天"}});
    settle();
    EXPECT_GE(rebuilt.count(), 1);
}
