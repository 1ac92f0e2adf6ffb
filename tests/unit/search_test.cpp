#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "unit/retrieval_fixtures.h"

#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::sceneOf;
using vorela::test::sceneWith;

namespace {

using Spans = QList<std::pair<qsizetype, qsizetype>>;

QStringList ids(const QList<SearchHit> &hits) {
    QStringList out;
    for (const SearchHit &h : hits)
        out.append(h.scene.id());
    return out;
}

void expectSameHits(const QList<SearchHit> &got, const QList<SearchHit> &want, const char *how,
                    const QString &query) {
    SCOPED_TRACE(std::string(how) + ": " + query.toStdString());
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].scene.data, want[i].scene.data) << i;
        EXPECT_EQ(got[i].tier, want[i].tier) << i;
        EXPECT_EQ(got[i].snippet, want[i].snippet) << i;
    }
}

// The index answered from a search file gives exactly the same: with no file (every scene
// folded for the search), from a file of them all, and from a file of half of them with the
// other half waiting, and then from the file made next, which takes the first one's docs over.
void expectPostingsAgree(const QList<Scene> &scenes, const QString &query,
                         const QList<SearchHit> &plain) {
    const QString lib = QStringLiteral("/lib/.pemmo");
    PostingIndex index;
    index.adopt(scenes);
    expectSameHits(index.search(query).all(), plain, "no file", query);
    index.setFile(SearchFile::fromBytes(buildSearchFile(index.rewrite(lib)), lib));
    ASSERT_TRUE(index.file());
    EXPECT_EQ(index.waiting(), 0);
    const PostingResults whole = index.search(query);
    expectSameHits(whole.all(), plain, "whole file", query);
    for (qsizetype i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole.hitWithoutSnippet(i).scene.data, plain[i].scene.data);

    QList<Scene> half;
    for (qsizetype i = 0; i < scenes.size(); i += 2)
        half << scenes[i];
    PostingIndex growing;
    growing.adopt(half);
    growing.setFile(SearchFile::fromBytes(buildSearchFile(growing.rewrite(lib)), lib));
    growing.adopt(scenes);
    EXPECT_EQ(growing.waiting(), scenes.size() - half.size());
    expectSameHits(growing.search(query).all(), plain, "half a file", query);
    const SearchFileInput next = growing.rewrite(lib);
    EXPECT_EQ(qsizetype(next.added.size()), scenes.size() - half.size());
    growing.setFile(SearchFile::fromBytes(buildSearchFile(next), lib));
    EXPECT_EQ(growing.waiting(), 0);
    const PostingResults grown = growing.search(query);
    expectSameHits(grown.all(), plain, "file made next", query);

    const auto keep = [](const Scene &s) { return qHash(s.id()) % 3 == 0; };
    std::optional<Scene> expected;
    for (const SearchHit &h : plain)
        if (keep(h.scene)) {
            expected = h.scene;
            break;
        }
    const std::optional<Scene> first = grown.firstAmong(keep);
    EXPECT_EQ(first.has_value(), expected.has_value()) << query.toStdString();
    if (first && expected) {
        EXPECT_EQ(first->data, expected->data) << query.toStdString();
    }
}

// Both search paths must agree exactly.
QList<SearchHit> searchBoth(const QList<Scene> &scenes, const QString &query) {
    const QList<SearchHit> plain = searchScenes(scenes, query);
    const QList<SearchHit> indexed = SearchIndex(scenes).search(query);
    EXPECT_EQ(plain.size(), indexed.size()) << query.toStdString();
    for (qsizetype i = 0; i < std::min(plain.size(), indexed.size()); ++i) {
        EXPECT_EQ(plain[i].scene.data, indexed[i].scene.data) << query.toStdString();
        EXPECT_EQ(plain[i].tier, indexed[i].tier);
        EXPECT_EQ(plain[i].snippet, indexed[i].snippet);
    }
    // Found a part at a time: every certain prefix is the ranking's, with the same snippets
    // made at once or later, and scanning on in small steps ends with all of it.
    const SearchIndex index(scenes);
    for (qsizetype n = 1; n <= plain.size() + 1; ++n) {
        SearchResults part(index, query);
        part.ensure(n);
        EXPECT_GE(part.certain(), std::min(n, plain.size())) << query.toStdString();
        for (qsizetype i = 0; i < part.certain() && i < plain.size(); ++i) {
            const SearchHit now = part.hit(i), later = part.hitLater(i);
            EXPECT_EQ(now.scene.data, plain[i].scene.data) << query.toStdString() << " " << i;
            EXPECT_EQ(now.tier, plain[i].tier);
            EXPECT_EQ(now.snippet, plain[i].snippet);
            EXPECT_TRUE(later.later && later.later() == plain[i].snippet) << i;
        }
        while (!part.advance(1)) {
        }
        EXPECT_EQ(part.certain(), plain.size()) << query.toStdString();
    }
    // The best-ranked hit among some of the scenes, found without the others.
    {
        const auto keep = [](const Scene &s) { return qHash(s.id()) % 3 == 0; };
        std::optional<Scene> expected;
        for (const SearchHit &h : plain)
            if (keep(h.scene)) {
                expected = h.scene;
                break;
            }
        const auto first = SearchResults(index, query).firstAmong(keep);
        EXPECT_EQ(first.has_value(), expected.has_value()) << query.toStdString();
        if (first && expected) {
            EXPECT_EQ(first->data, expected->data) << query.toStdString();
        }
    }
    // A row's snippet asked for after the index took another list: none, and no stale entry.
    if (!plain.isEmpty()) {
        SearchIndex moving(scenes);
        SearchResults before(moving, query);
        before.ensure(1);
        const SearchHit kept = before.hitLater(0);
        moving.adopt(QList<Scene>{});
        EXPECT_EQ(kept.later(), Snippet{});
    }
    // An index made two scenes at a time holds the same.
    SearchIndex sliced;
    while (!sliced.extend(scenes, 2)) {
    }
    EXPECT_EQ(ids(sliced.search(query)), ids(plain)) << query.toStdString();
    // One that held every other scene and then took the whole list: the same results while
    // the others wait to be folded and after, and only those were folded.
    QList<Scene> half;
    for (qsizetype i = 0; i < scenes.size(); i += 2)
        half << scenes[i];
    SearchIndex adopted(half);
    adopted.adopt(scenes);
    EXPECT_EQ(adopted.waiting(), scenes.size() - half.size());
    EXPECT_EQ(ids(adopted.search(query)), ids(plain)) << query.toStdString();
    while (!adopted.warm(3)) {
    }
    EXPECT_EQ(adopted.waiting(), 0);
    EXPECT_EQ(ids(adopted.search(query)), ids(plain)) << query.toStdString();
    expectPostingsAgree(scenes, query, plain);
    return plain;
}

} // namespace

TEST(Search, FoldMapsWidthSpaceAndAsciiCapitalsOnly) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u"ＡＢＣ"_qs, u"abc"_qs},
        {u"ａｂｃ１２３！～"_qs, u"abc123!~"_qs},
        {QString(QChar(0x3000)), u" "_qs},
        {u"Hello World"_qs, u"hello world"_qs},
        {u"ÉΣЖ"_qs, u"ÉΣЖ"_qs},             // no other case mapping
        {u"｟￥ｶ"_qs, u"｟￥ｶ"_qs},         // outside U+FF01..U+FF5E
        {u"报价😀Ｑ"_qs, u"报价😀q"_qs},      // surrogate pairs pass unchanged
        {u"喫茶 吃茶"_qs, u"喫茶 吃茶"_qs}, // no variant conversion
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fold(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(fold(c.in).size(), c.in.size());
    }
}

TEST(Search, Terms) {
    struct Case {
        QString query;
        QStringList terms;
    } cases[] = {
        {u" \t"_qs + QChar(0x3000) + u"\n"_qs, {}},
        {QString(), {}},
        {u"ＡＢＣ"_qs + QChar(0x3000) + u"报价"_qs, {u"abc"_qs, u"报价"_qs}},
        {u"  老王  老王 "_qs, {u"老王"_qs, u"老王"_qs}},
        {u"a\u00A0b\uFEFFc"_qs, {u"a"_qs, u"b"_qs, u"c"_qs}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(searchTerms(c.query), c.terms) << c.query.toStdString();
}

// A query past a bound has no terms, so no search anywhere runs on it; the bounds count the
// length without the white space at both ends, in UTF-16 units, and every term, duplicates too.
TEST(Search, QueriesPastTheBoundsAreNotSearched) {
    const QStringList sixteen(kQueryTerms, u"报价"_qs);
    const QString pad = u" \t"_qs + QChar(0x3000);
    struct Case {
        const char *name;
        QString query;
        QueryBound bound;
    } cases[] = {
        {"200 units", QString(kQueryUnits, u'报'), QueryBound::Fine},
        {"201 units", QString(kQueryUnits + 1, u'报'), QueryBound::TooLong},
        {"200 units between spaces", pad + QString(kQueryUnits, u'报') + pad, QueryBound::Fine},
        {"100 surrogate pairs", QString(100, u'x').replace(u"x"_qs, u"😀"_qs), QueryBound::Fine},
        {"101 surrogate pairs", QString(101, u'x').replace(u"x"_qs, u"😀"_qs), QueryBound::TooLong},
        {"only spaces, many", QString(5000, u' '), QueryBound::Fine},
        {"16 terms", sixteen.join(u' '), QueryBound::Fine},
        {"17 terms", (sixteen + QStringList{u"报价"_qs}).join(u' '), QueryBound::TooManyTerms},
        {"17 one-letter terms", u"a b c d e f g h i j k l m n o p q"_qs, QueryBound::TooManyTerms},
        // What an agent sent: megabytes of one-character terms.
        {"two million terms", QStringList(2000000, u"的"_qs).join(u' '), QueryBound::TooLong},
    };
    const QList<Scene> scenes = {
        sceneOf(R"({"id":"t1","start":"2024-05-02T10:00:00","category":"开会",
                    "title":"报价 a b c d e f g h i j k l m n o p q 的 😀"})")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queryBound(c.query), c.bound);
        EXPECT_EQ(queryBoundText(c.bound).isEmpty(), c.bound == QueryBound::Fine);
        if (c.bound == QueryBound::Fine)
            continue;
        EXPECT_TRUE(searchTerms(c.query).isEmpty());
        EXPECT_TRUE(searchBoth(scenes, c.query).isEmpty());
    }
    EXPECT_EQ(queryBoundText(QueryBound::TooLong), u"搜索词太长了，最多 200 个字，删短一点再搜"_qs);
    EXPECT_EQ(queryBoundText(QueryBound::TooManyTerms),
              u"搜索词太多了，最多 16 个，删掉几个再搜"_qs);
    // Within the bounds the same scene is found.
    EXPECT_EQ(ids(searchBoth(scenes, u"a b c d e f g h i j k l m n o p"_qs)),
              QStringList{u"t1"_qs});
}

TEST(Search, PlainStripsMarkdownMarks) {
    struct Case {
        QString md, plain;
    } cases[] = {
        {u"## 要点\n- **报价**谈妥\n* `下周`给答复\n\n  ### 后续\n1. 跟进"_qs,
         u"要点 报价谈妥 下周给答复 后续 1. 跟进"_qs},
        {u"__强调__ 和 a*b"_qs, u"强调 和 a*b"_qs},
        {u"第一行  \n   第二行"_qs, u"第一行 第二行"_qs},
        {u"#标签"_qs, u"标签"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_plain(c.md), c.plain) << c.md.toStdString();
}

TEST(Search, SnippetWindowsEllipsesAndSpans) {
    const QString longText = QString(40, u'甲') + u"报价"_qs + QString(40, u'乙');
    struct Case {
        const char *name;
        QString text;
        QStringList terms;
        QString snippet;
        Spans spans;
    } cases[] = {
        {"worked example",
         u"今天和老王谈了报价，他说下周给答复"_qs,
         {u"报价"_qs, u"下周"_qs},
         u"今天和老王谈了报价，他说下周给答复"_qs,
         {{7, 9}, {12, 14}}},
        {"both ellipses",
         longText,
         {u"报价"_qs},
         u"…"_qs + QString(30, u'甲') + u"报价"_qs + QString(30, u'乙') + u"…"_qs,
         {{31, 33}}},
        {"match within 30 of the start",
         QString(30, u'甲') + u"报价"_qs + QString(31, u'乙'),
         {u"报价"_qs},
         QString(30, u'甲') + u"报价"_qs + QString(30, u'乙') + u"…"_qs,
         {{30, 32}}},
        {"match ends within 30 of the end",
         QString(31, u'甲') + u"报价"_qs + QString(30, u'乙'),
         {u"报价"_qs},
         u"…"_qs + QString(30, u'甲') + u"报价"_qs + QString(30, u'乙'),
         {{31, 33}}},
        {"no match, short", u"abc"_qs, {u"x"_qs}, u"abc"_qs, {}},
        {"no match, 60 units", QString(60, u'x'), {u"y"_qs}, QString(60, u'x'), {}},
        {"no match, 61 units", QString(61, u'x'), {u"y"_qs}, QString(60, u'x') + u"…"_qs, {}},
        {"earliest position wins, ties go to the earlier term",
         u"xxabcd"_qs,
         {u"bcd"_qs, u"ab"_qs, u"abc"_qs},
         u"xxabcd"_qs,
         {{2, 6}}},
        {"overlapping terms merge",
         u"谈报价单据"_qs,
         {u"报价"_qs, u"价单"_qs},
         u"谈报价单据"_qs,
         {{1, 4}}},
        {"touching terms merge",
         u"报价下周"_qs,
         {u"报价"_qs, u"下周"_qs},
         u"报价下周"_qs,
         {{0, 4}}},
        {"occurrences of one term do not overlap", u"aaaa"_qs, {u"aa"_qs}, u"aaaa"_qs, {{0, 4}}},
        {"separate occurrences stay apart", u"ab ab"_qs, {u"ab"_qs}, u"ab ab"_qs, {{0, 2}, {3, 5}}},
        {"folding finds capitals and full width",
         u"Ｐrice is ABC"_qs,
         {u"price"_qs, u"abc"_qs},
         u"Ｐrice is ABC"_qs,
         {{0, 5}, {9, 12}}},
        {"folded units at both edges of the window keep their own form",
         QString(40, u'Ａ') + u"报价"_qs + QString(29, u'x') + u"，Ｚ"_qs + QString(9, u'Q'),
         {u"报价"_qs},
         u"…"_qs + QString(30, u'Ａ') + u"报价"_qs + QString(29, u'x') + u"，…"_qs,
         {{31, 33}}},
        {"a capital on the match itself",
         u"，，ＢＡＯjia。"_qs,
         {u"baojia"_qs},
         u"，，ＢＡＯjia。"_qs,
         {{2, 8}}},
    };
    for (const auto &c : cases) {
        const Snippet s = snippetOf(c.text, c.terms);
        EXPECT_EQ(s.text, c.snippet) << c.name;
        EXPECT_EQ(s.spans, c.spans) << c.name;
        // The index keeps only the folded text and what folding changed, and gives the same.
        if (c.spans.isEmpty())
            continue;
        Json line = Json::array({"00:00:00", jstr(c.text)});
        const QList<Scene> one{Scene(Json{{"id", "s"}, {"text", Json::array({line})}}, u"r"_qs)};
        const QList<SearchHit> hits = SearchIndex(one).search(c.terms.join(u' '));
        ASSERT_EQ(hits.size(), 1) << c.name;
        EXPECT_EQ(hits[0].snippet, s) << c.name;
        expectPostingsAgree(one, c.terms.join(u' '), hits);
    }
    // An occurrence cut by the window edge is not highlighted.
    const QString edge = u"报价"_qs + QString(31, u'乙') + u"报价"_qs;
    const Snippet s = snippetOf(edge, {u"报价"_qs});
    EXPECT_EQ(s.spans, (Spans{{0, 2}}));
    EXPECT_EQ(s.text, u"报价"_qs + QString(30, u'乙') + u"…"_qs);
}

TEST(Search, TiersMatchingAndOrder) {
    const QList<Scene> scenes = {
        // Newest first, as the store gives them.
        sceneOf(R"({"id":"t2","start":"2024-05-03T10:00:00","category":"开会",
                    "text":[["10:00:00","报价的事"]],"body":"无关"})"),
        sceneOf(R"({"id":"t1","start":"2024-05-02T10:00:00","category":"开会",
                    "body":"## 要点\n- **报价**谈妥了"})"),
        sceneOf(R"({"id":"t0old","start":"2024-05-01T09:00:00","category":"开会",
                    "title":"报价会","text":[["09:00:00","老王说"]]})"),
        sceneOf(R"({"id":"t0new","start":"2024-05-02T11:00:00","category":"开会",
                    "event":"讨论报价"})"),
        sceneOf(R"({"id":"none","start":"2024-05-04T10:00:00","category":"开会",
                    "title":"别的"})"),
    };
    const auto hits = searchBoth(scenes, u"报价"_qs);
    EXPECT_EQ(ids(hits), (QStringList{u"t0new"_qs, u"t0old"_qs, u"t1"_qs, u"t2"_qs}));
    EXPECT_EQ(hits[0].tier, 0);
    EXPECT_EQ(hits[1].tier, 0);
    EXPECT_EQ(hits[2].tier, 1);
    EXPECT_EQ(hits[3].tier, 2);
    // The body's snippet is the plain text, marks gone.
    EXPECT_EQ(hits[2].snippet, (Snippet{u"要点 报价谈妥了"_qs, {{3, 5}}}));
    EXPECT_EQ(hits[3].snippet, (Snippet{u"报价的事"_qs, {{0, 2}}}));

    // Title holds one term, transcript the other: tier 0. Snippet comes from the first field
    // in field order (transcript before title).
    const auto mixed = searchBoth(scenes, u"报价会 老王"_qs);
    ASSERT_EQ(ids(mixed), QStringList{u"t0old"_qs});
    EXPECT_EQ(mixed[0].tier, 0);
    EXPECT_EQ(mixed[0].snippet, (Snippet{u"老王说"_qs, {{0, 2}}}));
    // One term found nowhere: no hit.
    EXPECT_TRUE(searchBoth(scenes, u"报价 不存在"_qs).isEmpty());
    // A term is never matched across two fields ("会" ends the title, "老" starts the text).
    EXPECT_TRUE(searchBoth(scenes, u"会老"_qs).isEmpty());
    EXPECT_TRUE(searchBoth(scenes, QString(QChar(0x3000))).isEmpty());
}

TEST(Search, CategoryFolderPeopleAndFolding) {
    const QList<Scene> scenes = {
        sceneOf(R"({"id":"a","start":"2024-05-01T09:00:00","category":"开会","title":"周会"})"),
        sceneOf(R"({"id":"b","start":"2024-05-01T08:00:00","category":"商业洽谈",
                    "people":["老王","小李"],"body":"Abc 的报价"})"),
    };
    const auto folder = searchBoth(scenes, u"会议纪要"_qs);
    ASSERT_EQ(ids(folder), QStringList{u"a"_qs});
    EXPECT_EQ(folder[0].tier, 1);
    EXPECT_EQ(folder[0].snippet, (Snippet{u"开会 会议纪要"_qs, {{3, 7}}}));

    // Aliases are searched by their row's name.
    EXPECT_EQ(ids(searchBoth(scenes, u"商务洽谈"_qs)), QStringList{u"b"_qs});
    const auto people = searchBoth(scenes, u"王、小"_qs);
    ASSERT_EQ(ids(people), QStringList{u"b"_qs});
    EXPECT_EQ(people[0].snippet, (Snippet{u"老王、小李"_qs, {{1, 4}}}));

    const QString query = u"ＡＢＣ"_qs + QChar(0x3000) + u"报价"_qs;
    const auto folded = searchBoth(scenes, query);
    ASSERT_EQ(ids(folded), QStringList{u"b"_qs});
    EXPECT_EQ(folded[0].snippet, (Snippet{u"Abc 的报价"_qs, {{0, 3}, {5, 7}}}));
}

TEST(Search, FieldsInOrder) {
    const Scene s = sceneOf(R"({"body":"# 标题\n正文","text":[["1","一"],["2"],["3","三","x"]],
        "event":"事","title":"题","place":"地","people":["甲","乙"],"subject":"对象",
        "category":"现场调研"})");
    const auto fields = _fields(s);
    const QList<std::pair<QString, QString>> expected = {
        {u"body"_qs, u"标题 正文"_qs}, {u"text"_qs, u"一  三"_qs},
        {u"event"_qs, u"事"_qs},       {u"title"_qs, u"题"_qs},
        {u"place"_qs, u"地"_qs},       {u"people"_qs, u"甲、乙"_qs},
        {u"subject"_qs, u"对象"_qs},   {u"category"_qs, u"现场调研 现场调研"_qs},
    };
    EXPECT_EQ(fields, expected);
    // Absent keys give empty texts; an unknown category has the folder "其他".
    const auto empty = _fields(sceneOf(R"({"category":"自创"})"));
    EXPECT_EQ(empty[0].second, QString());
    EXPECT_EQ(empty[7].second, u"自创 其他"_qs);
}

TEST(Search, ContainsTerm) {
    struct Case {
        QString hay, term;
        bool found;
    } cases[] = {
        {u"abcabd"_qs, u"abd"_qs, true}, {u"abcab"_qs, u"abd"_qs, false},
        {u"ab"_qs, u"abc"_qs, false},    {u"x"_qs, QString(), true},
        {QString(), u"a"_qs, false},     {u"报价单"_qs, u"价单"_qs, true},
        {u"aab"_qs, u"ab"_qs, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(containsTerm(c.hay, c.term), c.found)
            << c.hay.toStdString() << " / " << c.term.toStdString();
}

TEST(Search, IndexUpdateFollowsReplacedScenes) {
    QList<Scene> scenes = {
        sceneOf(R"({"id":"a","start":"2024-05-02T10:00:00","title":"报价"})"),
        sceneOf(R"({"id":"b","start":"2024-05-01T10:00:00","title":"合同"})"),
    };
    SearchIndex index(scenes);
    EXPECT_EQ(ids(index.search(u"报价"_qs)), QStringList{u"a"_qs});
    // A store change replaces b's map (a fresh result) and adds c; a keeps its map.
    scenes[1] = sceneOf(R"({"id":"b","start":"2024-05-01T10:00:00","title":"报价单"})");
    scenes.append(sceneOf(R"({"id":"c","start":"2024-05-03T10:00:00","body":"报价"})"));
    index.update(scenes);
    EXPECT_EQ(index.size(), 3);
    EXPECT_EQ(ids(index.search(u"报价"_qs)), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    EXPECT_EQ(ids(searchBoth(scenes, u"报价"_qs)), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    index.update({});
    EXPECT_TRUE(index.search(u"报价"_qs).isEmpty());
    // A pair of units absent from every field rules a scene out, present pairs do not.
    EXPECT_TRUE(SearchIndex(scenes).search(u"价报"_qs).isEmpty());
    EXPECT_EQ(SearchIndex(scenes).search(u"价单"_qs).size(), 1);
    for (const QString &q : {u"价报"_qs, u"价单"_qs, u"报价单"_qs, u"价"_qs})
        expectPostingsAgree(scenes, q, SearchIndex(scenes).search(q));
}
