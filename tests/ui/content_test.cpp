// The navigation lists, the found card, the draft detail, and the home screen with the real
// content widgets over a small library.

#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/store.h"
#include "shots.h"
#include "support/async.h"
#include "support/library/fixture_scenes.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_desktop.h"
#include "ui/ask/found_card.h"
#include "ui/columns/scene_column.h"
#include "ui/detail/draft_detail.h"
#include "ui/detail/player.h"
#include "ui/detail/scene_detail.h"
#include "ui/detail/transcript_view.h"
#include "ui/home/content_parts.h"
#include "ui/home/nav_list.h"
#include "ui/home/status_source.h"
#include "ui/shared/md_view.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vorela {
namespace {

// A fixed date keeps the relative labels the same whenever the tests run: measured from it,
// 2024-04-30 reads as yesterday and 2024-04-17 falls back to month, day and weekday.
const QDate kToday(2024, 5, 1);

TEST(Nav, DayAndCategoryRowsPickTheirKeys) {
    auto *days = new DayNav;
    test::Stage stage(days, {228, 200}, K::sage);
    days->setDays({{u"2024-05-01"_qs, 3}, {u"2024-04-30"_qs, 2}, {u"2024-04-17"_qs, 1}},
                  u"2024-04-30"_qs, kToday);
    ASSERT_EQ(days->entries().size(), 3);
    EXPECT_EQ(days->entries()[0].label, u"今天"_qs);
    EXPECT_EQ(days->entries()[1].label, u"昨天"_qs);
    EXPECT_EQ(days->entries()[2].label, u"4/17 周三"_qs);
    QSignalSpy picked(days, &NavList::picked);
    // The click goes to the viewport because entryRect gives a place inside it. Row 2 is the third
    // entry, so the signal has to carry that day's ISO key and not its label.
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->entryRect(2).center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toString(), u"2024-04-17"_qs);
    test::saveShot(&stage, u"day_nav"_qs);

    CatNav cats;
    cats.setCategories({}, 2, u"成稿"_qs);
    ASSERT_EQ(cats.entries().size(), 1); // only the drafts row, without the rule
    EXPECT_FALSE(cats.entries()[0].ruleAbove);
    // The rule parts the drafts row from the categories above it, so it appears once there are
    // some: two categories put the drafts row at index 2, with the rule.
    cats.setCategories({{u"开会"_qs, 2}, {u"其他"_qs, 1}}, 2, u"开会"_qs);
    ASSERT_EQ(cats.entries().size(), 3);
    EXPECT_EQ(cats.entries()[0].label, catFolder(u"开会"_qs));
    EXPECT_EQ(cats.entries()[1].dot, categoryColors(u"其他"_qs).foreground);
    EXPECT_EQ(categoryColorIndex(u"其他"_qs), 2);
    EXPECT_TRUE(cats.entries()[2].ruleAbove);
    EXPECT_EQ(cats.entries()[2].key, u"成稿"_qs);
}

TEST(FoundCard, ShowsWhenAndTitleAndReportsTaps) {
    const auto all = test::fixtureScenes(kToday);
    int taps = 0;
    auto *card = new FoundCard(test::fixtureScene(all, u"和甲公司谈年度报价"_qs),
                               [&taps](const Scene &) { ++taps; });
    // The card gets the height it asks for, but at least 60: a hint of 44 would give 60, a hint of
    // 88 stays 88.
    test::Stage stage(card, {380, std::max(card->sizeHint().height(), 60)}, K::paper);
    EXPECT_TRUE(card->dateText().startsWith(u"5/1 14:05"_qs)) << card->dateText().toStdString();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    EXPECT_EQ(taps, 1);
    test::saveShot(&stage, u"found_card"_qs);
}

TEST(DraftDetail, CopiesTheTextWithoutItsHeaderAndReveals) {
    test::FakeDesktop desktop;
    const auto drafts = test::fixtureDrafts(u"/lib"_qs);
    auto *detail = new DraftDetail(drafts[0], &desktop, 36);
    test::Stage stage(detail, {640, 640}, K::paper);
    QSignalSpy notices(detail, &DraftDetail::notice);
    detail->copyButton()->click();
    // The copy has to begin at the Markdown heading, without the generation-time line that the
    // view still shows. A copy of the raw file would fail the second check.
    EXPECT_TRUE(desktop.clipboardText().startsWith(u"# 给王总的跟进消息"_qs))
        << desktop.clipboardText().toStdString();
    EXPECT_FALSE(desktop.clipboardText().contains(u"生成时间"_qs));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"正文复制好了"_qs);
    EXPECT_EQ(notices[0][1].toInt(), 2000);
    detail->revealButton()->click();
    // The fake records the request, so the test can check its kind and its first argument, the
    // draft's own file. Reading the last call keeps earlier ones from mattering.
    ASSERT_FALSE(desktop.calls().isEmpty());
    EXPECT_EQ(desktop.calls().last().what, u"reveal"_qs);
    EXPECT_EQ(desktop.calls().last().args.value(0), drafts[0].file);
    // The whole file is shown, its quoted lines included.
    EXPECT_TRUE(detail->view()->document()->toPlainText().contains(u"生成时间"_qs));
    test::saveShot(&stage, u"draft_detail"_qs);
}

// Finds the content widget whether the pane is that widget itself or a holder around it. The cast
// is tried first because findChild looks at descendants and not at the widget it is called on. A
// null pane, or one without a T, gives null, which the callers assert against.
template <typename T> T *shown(QWidget *w) {
    if (auto *t = qobject_cast<T *>(w))
        return t;
    return w ? w->findChild<T *>() : nullptr;
}

class HomeContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<Store>(dir.filePath(u"data"_qs));
        store->useLibrary(std::make_shared<Library>(dir.filePath(u"lib"_qs)));
        // The scenes are grouped first because the store takes them one recording at a time, as
        // the whole list of a stem.
        QMap<QString, QList<Scene>> byStem;
        for (const Scene &s : test::fixtureScenes())
            byStem[s.stem] << s;
        for (auto it = byStem.begin(); it != byStem.end(); ++it) {
            store->useScenesOf(it.key(), it.value());
            const QString audio = store->audio(it.key());
            // Opening a file for writing creates the file but not its folders, so the path is made
            // first. The file stays empty: it only has to exist, as playback goes through the fake
            // player.
            QDir().mkpath(QFileInfo(audio).path());
            QFile f(audio);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // The drafts' paths are built from the library's path, so this has to come after
        // useLibrary.
        store->useDrafts(test::fixtureDrafts(store->library()->path()));
        status = std::make_unique<StoreStatusSource>(store.get());
    }
    // Members are destroyed in reverse order, so the status source goes before the store it points
    // to, and the folder is removed last, after both.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<StoreStatusSource> status;
    test::FakeAudioPlayer audio;
    test::FakeDesktop desktop;
};

TEST_F(HomeContentTest, BrowsesDaysCategoriesSearchAndDrafts) {
    SearchService search(store.get());
    Home home(store.get(), &search, status.get(), &audio, contentParts(&desktop));
    home.resize(1280, 820);
    home.show();
    // The test rebuilds by hand after a change and then runs the waiting events, so that the
    // checks and shots see the finished layout and not the one before.
    home.rebuild();
    QApplication::processEvents();
    auto *day = shown<SceneColumn>(home.middleColumn());
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->list()->rows().size(), 3);
    auto *detail = shown<SceneDetail>(home.detailPane());
    ASSERT_NE(detail, nullptr);
    // The first scene with to-dos is shown.
    EXPECT_EQ(detail->scene().title(), u"周一产品例会"_qs);

    // Pick the negotiation, play a line: the player bar appears.
    test::clickRow(day->list(), 1);
    home.rebuild();
    QApplication::processEvents();
    // The pane is searched again after the rebuild, as the earlier pointer may belong to a widget
    // that has been replaced.
    detail = shown<SceneDetail>(home.detailPane());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->scene().title(), u"和甲公司谈年度报价"_qs);
    detail->play(u"14:12:30"_qs);
    // The fake player has no real audio to measure, so the test reports the length itself: 48 * 60
    // * 1000 is 2,880,000 ms, or 48 minutes. The line played, 14:12:30, is seven and a half
    // minutes after the 14:05 start shown for this scene, well inside that length.
    audio.reportDuration(48 * 60 * 1000);
    QApplication::processEvents();
    home.rebuild();
    QApplication::processEvents();
    test::saveShot(&home, u"home_day_playing"_qs);

    home.setMode(true);
    home.pickCat(u"现场调研"_qs);
    home.rebuild();
    QApplication::processEvents();
    test::saveShot(&home, u"home_category_field"_qs);

    home.setSearchDelay(0);
    home.typeSearch(u"报价"_qs);
    // Even with no delay the search is waited for rather than expected at once after typing.
    ASSERT_TRUE(test::spinUntil([&] { return home.searching(); }));
    home.rebuild();
    QApplication::processEvents();
    test::saveShot(&home, u"home_search"_qs);

    home.clearSearch();
    // This is the key that the drafts row carries in CatNav, so picking it as a category leads to
    // the drafts.
    home.pickCat(u"成稿"_qs);
    store->useDrafts(test::fixtureDrafts(store->library()->path()));
    home.rebuild();
    QApplication::processEvents();
    test::saveShot(&home, u"home_drafts"_qs);
}

} // namespace
} // namespace vorela
