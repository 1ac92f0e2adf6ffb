#include "core/base/errors.h"
#include "core/retrieval/drafts.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "support/async.h"
#include "support/library/temp_home.h"
#include "support/platform/fake_desktop.h"
#include "unit/retrieval_fixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::FakeDesktop;
using vorela::test::sceneOf;
using vorela::test::TempHome;

namespace {

const QDateTime kTime(QDate(2024, 10, 18), QTime(14, 5, 33));

QStringList titles(const QList<Draft> &drafts) {
    QStringList out;
    for (const Draft &d : drafts)
        out.append(d.title);
    return out;
}

void setModified(const QString &path, const QDateTime &t) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

} // namespace

TEST(Drafts, Titles) {
    struct Case {
        const char *name;
        QString body, request, title;
    } cases[] = {
        {"bold level-1 heading", u"前言\n#  **周报** `v2` \n正文"_qs, u"写周报"_qs, u"周报 v2"_qs},
        {"only level-2 headings", u"## 小节\n内容"_qs, u"帮我 写\n一篇 文章"_qs,
         u"帮我 写 一篇 文章"_qs},
        {"empty heading falls back", u"# ****\n"_qs, u"请求"_qs, u"请求"_qs},
        {"long request with line breaks", u"没有标题"_qs,
         u"第一行第一行第一行\n\n第二行第二行第二行第三行第三行第三"_qs,
         u"第一行第一行第一行 第二行第二行"_qs},
        {"nothing at all", QString(), u"  "_qs, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(draftTitle(c.body, c.request), c.title) << c.name;
}

TEST(Drafts, StampAndContent) {
    EXPECT_EQ(_stamp(kTime, u"."_qs), u"2024-10-18 14.05"_qs);
    EXPECT_EQ(_stamp(QDateTime(QDate(812, 3, 5), QTime(7, 9)), u":"_qs), u"812-03-05 07:09"_qs);

    const QString root = u"/lib/阿禾 录音卡"_qs;
    const Scene inside = sceneOf(R"({"start":"2024-10-18T09:30:00","category":"商业洽谈",
        "title":"谈报价","file":"/lib/阿禾 录音卡/商务洽谈/2024-10-18 09.30 谈报价.md"})");
    EXPECT_EQ(
        draftMd(kTime, u"\n# 标题\n正文\n\n"_qs, root, u"  帮我写\n  一篇\t\n文章 "_qs, inside),
        u"> 生成时间：2024-10-18 14:05\n"
        u"> 我的要求：帮我写 一篇 文章\n"
        u"> 来源：2024-10-18 09:30 · 商务洽谈 · 谈报价 · "
        u"[来源](<../商务洽谈/2024-10-18 09.30 谈报价.md>)\n"
        u"\n"
        u"# 标题\n正文\n"_qs);
    // No scene; a scene whose note lies elsewhere (or has none) gets no link.
    EXPECT_TRUE(draftMd(kTime, u"x"_qs, root, u"r"_qs, std::nullopt)
                    .contains(u"\n> 来源：（当时没选中具体哪一段）\n\nx\n"_qs));
    const Scene outside = sceneOf(R"({"start":"2024-10-18T09:30:00","category":"开会",
        "file":"/lib/阿禾 录音卡2/x.md"})");
    EXPECT_TRUE(draftMd(kTime, u"x"_qs, root, u"r"_qs, outside)
                    .contains(u"> 来源：2024-10-18 09:30 · 开会 · \n"_qs));
}

TEST(Drafts, SaveNamesWithSuffixes) {
    TempHome home;
    const Library lib(home.file(u"lib"_qs));
    const QString a = saveDraft(lib, u"# 周报\n内容"_qs, u"写周报"_qs, std::nullopt, kTime);
    const QString b = saveDraft(lib, u"# 周报\n别的"_qs, u"再写"_qs, std::nullopt, kTime);
    const QString c = saveDraft(lib, u"# 周报\n第三"_qs, u"再写"_qs, std::nullopt, kTime);
    const QString d = saveDraft(lib, u"# /:?\n"_qs, u"?/?/"_qs, std::nullopt, kTime);
    const QString folder = home.file(u"lib/成稿"_qs);
    EXPECT_EQ(a, folder + u"/2024-10-18 14.05 周报.md"_qs);
    EXPECT_EQ(b, folder + u"/2024-10-18 14.05 周报 (2).md"_qs);
    EXPECT_EQ(c, folder + u"/2024-10-18 14.05 周报 (3).md"_qs);
    EXPECT_EQ(d, folder + u"/2024-10-18 14.05 未命名.md"_qs);
    EXPECT_EQ(readFileText(b), u"> 生成时间：2024-10-18 14:05\n> 我的要求：再写\n"
                               u"> 来源：（当时没选中具体哪一段）\n\n# 周报\n别的\n"_qs);

    // The list reads the names back; a suffix is part of the title.
    const QList<Draft> listed = listDrafts(lib);
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0].when, u"2024-10-18 14:05"_qs);
    // Same minute: descending file paths.
    EXPECT_EQ(titles(listed),
              (QStringList{u"未命名"_qs, u"周报"_qs, u"周报 (3)"_qs, u"周报 (2)"_qs}));
    EXPECT_EQ(listed[1].text, readFileText(a));

    // A file where the folder should be: saving fails with an error for the caller.
    TempHome other;
    other.write(u"lib/成稿"_qs, "file");
    EXPECT_THROW(saveDraft(Library(other.file(u"lib"_qs)), u"x"_qs, u"r"_qs, std::nullopt, kTime),
                 FileError);
}

TEST(Drafts, ListingRulesAndOrder) {
    TempHome home;
    const Library lib(home.file(u"lib"_qs));
    EXPECT_TRUE(listDrafts(lib).isEmpty()); // no folder yet
    home.write(u"lib/成稿/2024-03-05 09.00 三月.md"_qs, "> 头\n\n# 三月\n正文");
    home.write(u"lib/成稿/2025-01-01 00.00 新年.md"_qs, "新年");
    const QString dropped = home.write(u"lib/成稿/随手记.md"_qs, "随手");
    setModified(dropped, QDateTime(QDate(2024, 6, 1), QTime(8, 7, 6)));
    home.write(u"lib/成稿/.hidden.md"_qs, "x");
    home.write(u"lib/成稿/note.txt"_qs, "x");
    home.write(u"lib/成稿/bad.md"_qs, QByteArray("\xff\xfe bad"));
    home.write(u"lib/成稿/sub/2026-01-01 00.00 子.md"_qs, "x");
    QDir().mkpath(home.file(u"lib/成稿/folder.md"_qs));

    const QList<Draft> drafts = listDrafts(lib);
    EXPECT_EQ(titles(drafts), (QStringList{u"新年"_qs, u"随手记"_qs, u"三月"_qs}));
    EXPECT_EQ(drafts[1].when, u"2024-06-01 08:07"_qs);
    EXPECT_EQ(drafts[1].file, dropped);
    EXPECT_EQ(drafts[2].when, u"2024-03-05 09:00"_qs);
    EXPECT_EQ(draftShortDate(drafts[2]), u"3/5"_qs);
    EXPECT_EQ(draftPreview(drafts[2]), u"正文"_qs); // the title line is skipped
    EXPECT_EQ(draftBody(drafts[2].text), u"# 三月\n正文"_qs);
    EXPECT_EQ(draftPreview(drafts[0]), QString());
}

TEST(Drafts, ASyncEnginesCopiesAreNoDrafts) {
    TempHome home;
    const Library lib(home.file(u"lib"_qs));
    home.write(u"lib/成稿/2025-01-01 00.00 新年.md"_qs, "新年");
    for (const char *name : {"2025-01-01 00.00 新年.sync-conflict-20261229-101010-ABCDEFG.md",
                             "2025-01-01 00.00 新年 (conflicted copy 2026-12-29 101010).md",
                             "2025-01-01 00.00 新年 (Someone's conflicted copy 2026-12-29).md",
                             "~syncthing~2025-01-01 00.00 新年.md.tmp"})
        home.write(u"lib/成稿/"_qs + QString::fromUtf8(name), "新年");
    const QList<Draft> drafts = listDrafts(lib);
    EXPECT_EQ(titles(drafts), QStringList{u"新年"_qs});
}

TEST(Drafts, StoreListsTheDraftsFolder) {
    TempHome home;
    Store store(home.file(u"data"_qs));
    EXPECT_TRUE(store.drafts().isEmpty()); // no library yet
    store.useLibrary(std::make_shared<Library>(home.file(u"lib"_qs)));
    store.refreshDrafts();
    saveDraft(*store.library(), u"# 一\n"_qs, u"r"_qs, std::nullopt, kTime);
    ASSERT_EQ(store.drafts().size(), 1);
    saveDraft(*store.library(), u"# 二\n"_qs, u"r"_qs, std::nullopt, kTime.addSecs(60));
    EXPECT_EQ(store.drafts().size(), 1); // kept until refreshed
    store.refreshDrafts();
    EXPECT_EQ(titles(store.drafts()), (QStringList{u"二"_qs, u"一"_qs}));
}

TEST(Drafts, Search) {
    const QList<Draft> drafts = {
        {u"/d/3.md"_qs, u"2024-10-20 10:00"_qs, u"新的"_qs,
         u"> 生成时间：x\n> 我的要求：写报价\n> 来源：y\n\n## 报价\n正文里有报价两个字"_qs},
        {u"/d/2.md"_qs, u"2024-10-19 10:00"_qs, u"报价总结"_qs, u"> 我的要求：a\n\n内容"_qs},
        {u"/d/1.md"_qs, u"2024-10-18 10:00"_qs, u"只在头里"_qs,
         u"> 我的要求：ＢＩＧ 报价\n\n别的内容"_qs},
    };
    const QList<DraftHit> hits = searchDrafts(drafts, u"报价"_qs);
    ASSERT_EQ(hits.size(), 3);
    // A title hit comes before a newer draft with the term only in its body.
    EXPECT_EQ(hits[0].draft.file, u"/d/2.md"_qs);
    EXPECT_EQ(hits[0].snippet, (Snippet{u"报价总结"_qs, {{0, 2}}}));
    EXPECT_EQ(hits[1].draft.file, u"/d/3.md"_qs);
    EXPECT_EQ(hits[1].snippet, (Snippet{u"报价 正文里有报价两个字"_qs, {{0, 2}, {7, 9}}}));
    // Found only in the quoted header: the snippet is the title, without highlights.
    EXPECT_EQ(hits[2].draft.file, u"/d/1.md"_qs);
    EXPECT_EQ(hits[2].snippet, (Snippet{u"只在头里"_qs, {}}));

    EXPECT_EQ(searchDrafts(drafts, u"big"_qs).size(), 1);
    EXPECT_TRUE(searchDrafts(drafts, u"报价 没有"_qs).isEmpty());
    EXPECT_TRUE(searchDrafts(drafts, u"  "_qs).isEmpty());
}

TEST(Drafts, RevealGoesThroughTheDesktop) {
    FakeDesktop desktop;
    revealDraft(&desktop, u"/lib/成稿/a b.md"_qs);
    EXPECT_EQ(desktop.calls(),
              (QList<FakeDesktop::Call>{{u"reveal"_qs, {u"/lib/成稿/a b.md"_qs}}}));
}
