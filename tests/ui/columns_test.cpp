// The middle columns as a user sees them: headers, pills, groups, rows, snippets and clicks.

#include "core/library/templates.h"
#include "shots.h"
#include "support/library/fixture_scenes.h"
#include "ui/columns/draft_column.h"
#include "ui/columns/draft_row.h"
#include "ui/columns/scene_column.h"
#include "ui/columns/scene_row.h"
#include "ui/columns/snippet_text.h"
#include "ui/shared/hint.h"
#include "ui/shared/theme.h"
#include "ui_support.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using test::Stage;

const QDate kToday(2024, 5, 1);

QString dayKey(int ago) {
    return kToday.addDays(-ago).toString(u"yyyy-MM-dd"_qs);
}

TEST(SceneColumnDay, ShowsTheDayAndReportsClicks) {
    const auto all = test::fixtureScenes(kToday);
    auto *col = new SceneColumn;
    test::Stage stage(col, {440, 760}, K::paper);
    col->setDay(dayKey(0), test::fixtureDay(all, dayKey(0)), std::nullopt, nullptr, kToday);
    EXPECT_EQ(col->titleText(), u"今天 · 5 月 1 日"_qs);
    EXPECT_EQ(col->statTexts(),
              (QStringList{u"录了 1 小时 48 分"_qs, u"3 个场景"_qs, u"3 件要办"_qs}));
    ASSERT_EQ(col->list()->rows().size(), 3);
    EXPECT_EQ(col->askContext().scope, u"day:2024-05-01"_qs);

    QSignalSpy picked(col, &ListColumn::scenePicked);
    test::clickRow(col->list(), 1);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<Scene>().title(), u"和甲公司谈年度报价"_qs);

    col->setDay(dayKey(0), test::fixtureDay(all, dayKey(0)),
                test::fixtureScene(all, u"和甲公司谈年度报价"_qs).id(), nullptr, kToday);
    EXPECT_TRUE(col->list()->rows().at(1).selected);
    EXPECT_EQ(col->askContext().focus->title(), u"和甲公司谈年度报价"_qs);
    test::saveShot(&stage, u"day_column"_qs);
}

TEST(SceneColumnDay, PillsFollowTheScenes) {
    const auto all = test::fixtureScenes(kToday);
    auto *col = new SceneColumn;
    test::Stage stage(col, {440, 600}, K::paper);
    // Four days ago: 30 + 15 + 10 minutes, nothing to do.
    col->setDay(dayKey(4), test::fixtureDay(all, dayKey(4)), std::nullopt, nullptr, kToday);
    EXPECT_EQ(col->titleText(), u"4 月 27 日 周六"_qs);
    EXPECT_EQ(col->statTexts(), (QStringList{u"录了 55 分钟"_qs, u"3 个场景"_qs}));

    col->setDay(std::nullopt, {}, std::nullopt, nullptr, kToday);
    ASSERT_NE(col->hint(), nullptr);
    EXPECT_EQ(col->hint()->title(), u"还没有录音"_qs);
    EXPECT_EQ(col->hint()->mood(), u"wave"_qs);
    test::saveShot(&stage, u"day_column_empty"_qs);
}

TEST(SceneColumnCategory, GroupsFieldVisitsBySubject) {
    const auto all = test::fixtureScenes(kToday);
    const auto visits = test::fixtureCategory(all, u"现场调研"_qs);
    const auto groups = SceneColumn::groups(u"现场调研"_qs, visits);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].key, u"乙工厂"_qs);
    EXPECT_EQ(groups[1].key, u"甲公司"_qs);
    EXPECT_EQ(groups[1].scenes.size(), 2);
    EXPECT_EQ(groups[2].key, u"没写对象"_qs);

    auto *col = new SceneColumn;
    test::Stage stage(col, {440, 760}, K::paper);
    col->setCategory(u"现场调研"_qs, visits, std::nullopt, 34, kToday);
    EXPECT_EQ(col->titleText(), catFolder(u"现场调研"_qs));
    EXPECT_EQ(col->statTexts(), (QStringList{u"4 段"_qs, u"共 1 小时 50 分"_qs, u"3 个对象"_qs}));
    const auto &rows = col->list()->rows();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[2].kind, ListRow::Heading);
    EXPECT_EQ(rows[2].heading, u"甲公司"_qs);
    EXPECT_EQ(rows[2].count, u"2 次"_qs);
    EXPECT_TRUE(rows[3].showDate);
    EXPECT_EQ(SceneRow::timeText(rows[3].scene, true), u"4/30"_qs);
    EXPECT_EQ(col->askContext().hint,
              u"问问阿禾：这些"_qs + catFolder(u"现场调研"_qs) + u"里…也可以让它写东西"_qs);

    QSignalSpy picked(col, &ListColumn::scenePicked);
    test::clickRow(col->list(), 2); // a heading: nothing
    EXPECT_EQ(picked.count(), 0);
    test::clickRow(col->list(), 6);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<Scene>().title(), u"路过的批发市场"_qs);
    test::saveShot(&stage, u"cat_column_field"_qs);
}

TEST(SceneColumnCategory, OtherCategoriesGroupByDay) {
    const auto all = test::fixtureScenes(kToday);
    auto *col = new SceneColumn;
    test::Stage stage(col, {440, 500}, K::paper);
    col->setCategory(u"开会"_qs, test::fixtureCategory(all, u"开会"_qs), std::nullopt, 34, kToday);
    const auto &rows = col->list()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].heading, u"今天"_qs);
    EXPECT_TRUE(rows[0].count.isEmpty());
    EXPECT_FALSE(rows[1].showDate);
    col->setCategory(std::nullopt, {}, std::nullopt, 34, kToday);
    ASSERT_NE(col->hint(), nullptr);
}

// A list keeps its rows' text as laid out between paints: a row painted from what it kept
// looks exactly as one laid out afresh, also once its width or its text changed.
TEST(SceneRowText, PaintedFromTheCacheAsLaidOutAfresh) {
    const auto all = test::fixtureScenes(kToday);
    ASSERT_GE(all.size(), 2);
    // Another scene at another time of another day.
    const auto other = std::find_if(all.begin(), all.end(), [&](const Scene &s) {
        return SceneRow::timeText(s, false) != SceneRow::timeText(all[0], false) &&
               SceneRow::timeText(s, true) != SceneRow::timeText(all[0], true);
    });
    ASSERT_NE(other, all.end());
    Scene longer = all[0];
    longer.map()["event"] = (all[0].event() + u"，"_qs).repeated(6).toStdString();
    longer.map()["title"] = (all[0].title() + all[1].title()).repeated(3).toStdString();
    Scene moved = all[0]; // the same text at another time
    moved.map()["start"] = other->startText().toStdString();
    const auto painted = [](const Scene &scene, int width, bool showDate, RowTextCache *cache) {
        QImage image(width, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(K::paper);
        QPainter p(&image);
        SceneRow::Look look;
        look.showDate = showDate;
        SceneRow::paint(p, QRect(0, 0, width, 140), scene, look, nullptr, cache);
        return image;
    };
    RowTextCache cache;
    // The same cache through every step, as a list's delegate keeps it from paint to paint.
    const struct {
        const Scene *scene;
        int width;
        bool showDate;
    } steps[] = {{&all[0], 420, false}, {&all[0], 420, false}, {&longer, 420, false},
                 {&longer, 420, false}, {&longer, 260, false}, {&all[0], 260, false},
                 {&longer, 420, false}, {&all[1], 420, false}, {&moved, 420, false},
                 {&moved, 420, true},   {&*other, 420, true}};
    int i = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(painted(*step.scene, step.width, step.showDate, &cache),
                  painted(*step.scene, step.width, step.showDate, nullptr));
    }
}

TEST(SnippetText, SplitsIntoPlainAndHighlightedPieces) {
    using P = SnippetText::Piece;
    struct Case {
        Snippet s;
        QList<P> want;
    } cases[] = {
        {{u"今天和老王谈了报价，他说下周给答复"_qs, {{7, 9}, {12, 14}}},
         {{u"今天和老王谈了"_qs, false},
          {u"报价"_qs, true},
          {u"，他说"_qs, false},
          {u"下周"_qs, true},
          {u"给答复"_qs, false}}},
        {{u"报价单"_qs, {{0, 2}}}, {{u"报价"_qs, true}, {u"单"_qs, false}}},
        {{u"新报价"_qs, {{1, 3}}}, {{u"新"_qs, false}, {u"报价"_qs, true}}},
        {{u"没有高亮"_qs, {}}, {{u"没有高亮"_qs, false}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnippetText::pieces(c.s), c.want) << c.s.text.toStdString();
}

TEST(SceneColumnSearch, ListsDraftHitsThenSceneHitsWithSnippets) {
    const auto all = test::fixtureScenes(kToday);
    const auto hits = searchScenes(all, u"报价"_qs);
    ASSERT_GE(hits.size(), 1);
    const auto drafts = test::fixtureDrafts(u"/lib"_qs);
    const QList<DraftHit> draftHits{
        {drafts[0], snippetOf(u"王总您好，今天聊得很愉快。关于报价，我们下周三前给您正式方案"_qs,
                              {u"报价"_qs})}};
    auto *col = new SceneColumn;
    test::Stage stage(col, {440, 760}, K::paper);
    col->setResults(hits, draftHits, hits[0].scene.id(), std::nullopt, u"day:2024-05-01"_qs, {});
    EXPECT_EQ(col->titleText(), u"搜索结果"_qs);
    EXPECT_EQ(col->statTexts(), (QStringList{u"找到 "_qs + QString::number(hits.size()) + u" 段"_qs,
                                             u"1 篇成稿"_qs}));
    const auto &rows = col->list()->rows();
    ASSERT_EQ(rows.size(), hits.size() + 1);
    EXPECT_EQ(rows[0].kind, ListRow::DraftItem);
    EXPECT_TRUE(rows[1].showDate);
    EXPECT_TRUE(rows[1].selected);
    ASSERT_TRUE(rows[1].snippet.has_value());

    QSignalSpy draftPicked(col, &ListColumn::draftPicked);
    test::clickRow(col->list(), 0);
    ASSERT_EQ(draftPicked.count(), 1);
    EXPECT_EQ(draftPicked.at(0).at(0).value<Draft>().title, u"给王总的跟进消息"_qs);
    test::saveShot(&stage, u"search_column"_qs);

    col->setResults({}, draftHits, std::nullopt, std::nullopt, {}, {});
    EXPECT_EQ(col->statTexts(), (QStringList{u"录音里没找到"_qs, u"1 篇成稿"_qs}));
    col->setResults({}, {}, std::nullopt, std::nullopt, {}, {});
    EXPECT_EQ(col->statTexts(), QStringList{u"没找到"_qs});
    EXPECT_TRUE(col->list()->rows().isEmpty());
    EXPECT_EQ(col->list()->emptyText(), u"没找到，试试在下面问阿禾"_qs);
    test::saveShot(&stage, u"search_column_empty"_qs);
}

TEST(DraftColumn, ListsDraftsWithPreviews) {
    const auto drafts = test::fixtureDrafts(u"/lib"_qs);
    EXPECT_EQ(DraftRow::dateText(drafts[1]), u"3/5"_qs);
    EXPECT_EQ(
        DraftRow::preview(drafts[0]),
        u"王总您好，今天聊得很愉快。关于**报价**，我们下周三前给您正式方案；第二批样品周五前寄出。"_qs);
    EXPECT_EQ(DraftRow::preview(drafts[1]), u"本周完成"_qs);
    auto *col = new DraftColumn;
    test::Stage stage(col, {440, 500}, K::paper);
    col->setDrafts(drafts, drafts[1].file);
    EXPECT_EQ(col->statTexts(), QStringList{u"2 篇"_qs});
    EXPECT_TRUE(col->list()->rows().at(1).selected);
    test::saveShot(&stage, u"draft_column"_qs);
    col->setDrafts({}, std::nullopt);
    EXPECT_EQ(col->list()->emptyText(), u"还没有成稿"_qs);
}

} // namespace
} // namespace vorela
