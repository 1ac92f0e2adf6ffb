#include "core/retrieval/recall.h"

#include "core/retrieval/search.h"
#include "support/library/fixture_scenes.h"
#include "unit/retrieval_fixtures.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

// Tuesday afternoon; the fixture's scenes lie today, yesterday and four days ago.
const QDateTime kNow(QDate(2026, 12, 29), QTime(17, 0));

QList<Scene> listed() {
    QList<Scene> out;
    for (const Scene &s : fixtureScenes(kNow.date()))
        if (!s.noise())
            out << s;
    // Newest first, as the store lists them.
    std::stable_sort(out.begin(), out.end(),
                     [](const Scene &a, const Scene &b) { return a.sortKey() > b.sortKey(); });
    return out;
}

QStringList titles(const QList<Recalled> &got) {
    QStringList out;
    for (const Recalled &r : got)
        out << r.scene.title();
    return out;
}

} // namespace

TEST(Recall, ReadsNamesCategoriesAndTermsOutOfAQuestion) {
    const QStringList vocabulary = {u"甲公司"_qs, u"甲公司仓库"_qs, u"王总"_qs,
                                    u"乙工厂"_qs, u"Amy"_qs,        u"张教授"_qs};
    const struct {
        const char *question;
        const char *names, *categories, *terms; // joined by ","
    } cases[] = {
        {"上周三和甲公司谈了什么价格", "甲公司", "", "价格"},
        // The longest name wins its stretch; the time word and the question words go.
        {"12/10 甲公司仓库", "甲公司仓库", "", ""},
        {"去乙工厂调研过几次，最近一次看到什么", "乙工厂", "现场调研", ""},
        {"昨天开了什么会", "", "开会", ""},
        {"9月和amy开的例会", "Amy", "开会", ""},
        {"第一次听张教授的讲座是什么时候", "张教授", "听课讲座", ""},
        {"我什么时候答应过王总周报", "王总", "", "周报"},
        // A loose wording is also looked up by its pairs of characters.
        {"我有一次说过小团队决策快的事", "", "", "小团,团队,队决,决策,策快"},
        // Letters and Chinese characters in one run are two terms.
        {"ＡＢＣ项目的预算", "", "", "abc,项目,预算"},
        {"什么时候", "", "", ""},
    };
    // A pasted page is read by its head only.
    const RecallQuery long_ =
        readRecallQuery(u"乙工厂"_qs + QString(5000, u'啊') + u"王总"_qs, kNow, vocabulary);
    EXPECT_EQ(long_.names, QStringList{u"乙工厂"_qs});
    for (const auto &c : cases) {
        const RecallQuery q = readRecallQuery(QString::fromUtf8(c.question), kNow, vocabulary);
        EXPECT_EQ(q.names.join(u',').toStdString(), c.names) << c.question;
        EXPECT_EQ(q.categories.join(u',').toStdString(), c.categories) << c.question;
        EXPECT_EQ(q.terms.join(u',').toStdString(), c.terms) << c.question;
    }
}

TEST(Recall, RanksByTimeNamesAndWordsAndSaysWhy) {
    const QList<Scene> scenes = listed();
    const SearchIndex index(scenes);
    const struct {
        const char *question;
        const char *first, *why;
    } cases[] = {
        {"和甲公司谈的价格", "和甲公司谈年度报价", "甲公司 · 价格"},
        {"昨天听的讲座讲了什么", "供应链管理讲座", "昨天 · 听课讲座"},
        {"今天下午去的工厂", "参观乙工厂产线", "今天下午 · 工厂"},
        // An order word puts the best matches in time order.
        {"最近一次去甲公司调研", "甲公司仓库走访", "最近一次 · 甲公司 · 现场调研"},
        {"第一次去甲公司调研", "甲公司门店", "第一次 · 甲公司 · 现场调研"},
        // Words said in the transcript only.
        {"谁说过支付联调的事", "周一产品例会", "支付 · 联调"},
        {"睡前想的节奏太赶", "睡前想想这周", "节奏太赶 · 睡前想"},
    };
    for (const auto &c : cases) {
        RecallInput in;
        in.question = QString::fromUtf8(c.question);
        in.now = kNow;
        in.scenes = scenes;
        in.words = wordSearchOf(index);
        const QList<Recalled> got = recall(in);
        ASSERT_FALSE(got.isEmpty()) << c.question;
        EXPECT_EQ(got[0].scene.title(), QString::fromUtf8(c.first))
            << c.question << " got " << titles(got).join(u' ').toStdString();
        EXPECT_EQ(got[0].why.toStdString(), c.why) << c.question;
    }
}

TEST(Recall, TheFocusComesFirstOnceAndAtMostTwentyScenes) {
    QList<Scene> scenes;
    for (int i = 0; i < 40; ++i)
        scenes << sceneOf(QStringLiteral(R"({"id":"s%1","start":"2026-12-%2T10:00:00",
            "category":"开会","title":"例会 %1","people":["老王"]})")
                              .arg(i)
                              .arg(28 - i % 20, 2, 10, QChar(u'0'))
                              .toUtf8()
                              .constData(),
                          QStringLiteral("r%1").arg(i));
    const SearchIndex index(scenes);
    RecallInput in;
    in.question = u"和老王开的会"_qs;
    in.now = kNow;
    in.scenes = scenes;
    in.words = wordSearchOf(index);
    in.focus = scenes[7];
    const QList<Recalled> got = recall(in);
    ASSERT_EQ(got.size(), kRecallScenes);
    EXPECT_EQ(got[0].scene.id(), u"s7"_qs);
    EXPECT_EQ(got[0].why, u"正在看"_qs);
    for (qsizetype i = 1; i < got.size(); ++i) {
        EXPECT_NE(got[i].scene.id(), u"s7"_qs);
        EXPECT_EQ(got[i].why, u"老王 · 开会"_qs);
    }

    // Nothing in the question matches: nothing but the focus.
    in.question = u"量子计算"_qs;
    EXPECT_EQ(recall(in).size(), 1);
    in.focus.reset();
    EXPECT_TRUE(recall(in).isEmpty());
    // A time word alone gives that time's scenes, even without a word search.
    in.question = u"昨天"_qs;
    in.words = nullptr;
    const QList<Recalled> yesterday = recall(in);
    ASSERT_EQ(yesterday.size(), 2);
    for (const Recalled &r : yesterday) {
        EXPECT_EQ(r.scene.dayKey(), u"2026-12-28"_qs);
        EXPECT_EQ(r.why, u"昨天"_qs);
    }
}
