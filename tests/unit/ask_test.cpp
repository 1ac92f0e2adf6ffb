#include "core/retrieval/ask.h"
#include "unit/retrieval_fixtures.h"

#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::sceneOf;

namespace {

QString systemOf(const Json &messages) {
    return fromStd(messages.at(0).at("content").get<std::string>());
}

const QString kEmptyBlock = u"## 我的录音记录\n（这里还没有记录）"_qs;
const QString kCatalogHead =
    u"## 全部记录目录（所有日子，新的在前；每行：id | 日期 钟点 | 类别 | 标题 | 事件 | 人物 | 地点）\n"_qs;

Scene meeting(const QString &id, const QString &body = QString(), int lines = 0,
              const QString &stem = u"rec"_qs) {
    Json j = Json::parse(R"({"start":"2024-10-18T14:05:00","end":"2024-10-18T14:50:30",
                             "category":"开会","title":"报价","people":["老王"]})");
    j["id"] = jstr(id);
    j["body"] = jstr(body);
    Json text = Json::array();
    for (int i = 0; i < lines; ++i)
        text.push_back(Json::array({"14:05:00", "说了一句话"}));
    j["text"] = text;
    return Scene(j, stem);
}

// The compact JSON of the background without its "text" members.
QString withoutText(const QString &withText) {
    Json j = Json::parse(withText.toStdString());
    for (Json &o : j)
        o.erase("text");
    return QString::fromUtf8(dumpCompact(j));
}

} // namespace

TEST(Ask, InstructionsAreTheFixedText) {
    EXPECT_EQ(askInstructions().size(), 625);
    EXPECT_TRUE(askInstructions().startsWith(u"你是阿禾，我的录音助手兼写作助手。"_qs));
    EXPECT_TRUE(askInstructions().endsWith(u"输出用 Markdown，中文。"_qs));
    EXPECT_TRUE(askInstructions().contains(u"[[找到: id1, id2]]"_qs));
}

TEST(Ask, NoScenesNoFocus) {
    const Json m = buildAskMessages({}, std::nullopt, {}, u"问题"_qs, {}, QString());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(systemOf(m), askInstructions() + u"\n\n"_qs + kEmptyBlock);
    EXPECT_EQ(m[1], (Json{{"role", "user"}, {"content", "问题"}}));
}

TEST(Ask, FocusOnlyHasNoBackgroundAndNoEmptyBlock) {
    const Scene f = meeting(u"s1"_qs, u"## 要点\n报价"_qs, 1);
    const Json m = buildAskMessages({f}, f, {}, u"这个"_qs, {f}, u"  短句  "_qs);
    const QString sys = systemOf(m);
    EXPECT_EQ(
        sys,
        askInstructions() + u"\n\n"_qs +
            u"## 我的写作风格（写文章 / 朋友圈 / 演讲稿等创作时照这个写；回答事实问题时不用管）\n短句\n\n"_qs +
            focusBlock(f) + u"\n\n"_qs + kCatalogHead + catalogBlock({f}));
    // Same id but another stem is a different scene and stays in the background.
    const Scene twin = meeting(u"s1"_qs, QString(), 0, u"other"_qs);
    EXPECT_TRUE(systemOf(buildAskMessages({}, f, {}, u"q"_qs, {twin}, {}))
                    .contains(u"## 其余录音记录（背景）（JSON）\n[{\"id\":\"s1\""_qs));
    const QString noFocus = systemOf(buildAskMessages({}, std::nullopt, {}, u"q"_qs, {f}, {}));
    EXPECT_TRUE(noFocus.contains(u"\n\n## 我的录音记录（JSON）\n[{"_qs));
    EXPECT_FALSE(noFocus.contains(kCatalogHead));
}

TEST(Ask, FocusBlockLines) {
    const Scene full =
        sceneOf(R"({"id":"x","start":"2024-10-18T14:05:00","end":"2024-10-18T14:50:00",
        "category":"嘉宾分享","title":"分享","event":"讲了","place":"会议室","people":["甲","乙"],
        "subject":"对象","body":"## 要点\n内容","text":[["14:05:01","你好"],["14:05:02"]]})");
    EXPECT_EQ(focusBlock(full),
              u"## 我正在看的这一段\n- id：x\n- 时间：2024-10-18 14:05–14:50\n"
              u"- 类别：听课讲座\n- 标题：分享\n- 事件：讲了\n- 地点：会议室\n"
              u"- 人物：甲、乙\n- 调研对象：对象\n\n### 整理好的笔记\n## 要点\n内容\n"
              u"\n### 逐字稿\n14:05:01 你好\n14:05:02"_qs);
    // Missing keys: the title line stays, short times give what there is.
    EXPECT_EQ(focusBlock(sceneOf(R"({"start":"2024-10-18T14"})")),
              u"## 我正在看的这一段\n- id：\n- 时间：2024-10-18 14–\n- 类别：\n- 标题："_qs);
    // Cut at 40000.
    const QString big = focusBlock(meeting(u"b"_qs, QString(50000, u'长')));
    EXPECT_EQ(big.size(), 40000);
}

TEST(Ask, FocusCutShrinksTheBackgroundBudget) {
    const Scene focus = meeting(u"f"_qs, QString(50000, u'长'));
    const Scene other = meeting(u"o"_qs, QString(90000, u'背'));
    const QString head = u"## 其余录音记录（背景）（JSON）\n"_qs;
    auto backgroundLength = [&](const QString &sys, const QString &h) {
        const qsizetype from = sys.indexOf(h) + h.size();
        const qsizetype to = sys.indexOf(u"\n\n## 全部记录目录"_qs, from);
        return to - from;
    };
    const QString withFocus = systemOf(buildAskMessages({other}, focus, {}, u"q"_qs, {other}, {}));
    EXPECT_EQ(backgroundLength(withFocus, head), 30000);
    const QString h2 = u"## 我的录音记录（JSON）\n"_qs;
    const QString without =
        systemOf(buildAskMessages({other}, std::nullopt, {}, u"q"_qs, {other}, {}));
    EXPECT_EQ(backgroundLength(without, h2), 70000);
}

TEST(Ask, BackgroundTwoThirdsRule) {
    const QList<Scene> scenes{meeting(u"a"_qs, u"笔记"_qs, 7), meeting(u"b"_qs, QString(), 6)};
    const QString full = backgroundBlock(scenes, 1000000);
    ASSERT_TRUE(full.contains(u"\"text\":[[\"14:05:00\",\"说了一句话\"]"_qs));
    const QString bare = withoutText(full);
    const qsizetype n = bare.size();

    struct Case {
        const char *name;
        qsizetype budget;
        QString expected;
    } cases[] = {
        {"40 %: with transcripts", n * 100 / 40, full},
        {"70 %: without transcripts", n * 100 / 70, bare},
        {"just below two thirds, transcripts too long", n * 3 / 2 + 1, bare},
        {"longer than the budget: cut", n - 7, bare.left(n - 7)},
        {"budget 0", 0, QString()},
    };
    ASSERT_LT(full.size(), n * 100 / 40) << "the transcripts must fit the 40 % budget";
    ASSERT_GT(full.size(), n * 3 / 2 + 1);
    for (const auto &c : cases)
        EXPECT_EQ(backgroundBlock(scenes, c.budget), c.expected) << c.name;
    EXPECT_EQ(backgroundBlock({}, 1000), QString());

    // Member order and forms.
    const Scene s =
        sceneOf(R"({"id":"i","start":"2024-01-02T03:04:05+08","end":"2024-01-02T04:05:06",
        "category":"商业洽谈","title":"t","people":["p"],"subject":"s","body":"",
        "minutes_md":"纪要","actions":[{"t":"","text":"做","who":"我"}],"x":1})");
    const QString one = backgroundBlock({s}, 100000);
    EXPECT_TRUE(one.startsWith(
        u"[{\"id\":\"i\",\"time\":\"2024-01-02T03:04:05+08–04:05\",\"category\":\"商务洽谈\","
        u"\"title\":\"t\",\"event\":\"\",\"place\":\"\",\"people\":[\"p\"],\"subject\":\"s\","
        u"\"note\":\"纪要"_qs))
        << one.toStdString();
    EXPECT_TRUE(one.endsWith(u"\"actions\":[{\"t\":\"\",\"text\":\"做\",\"who\":\"我\"}],"
                             u"\"reminders\":[],\"text\":[]}]"_qs))
        << one.toStdString();
}

TEST(Ask, CatalogLinesAndCut) {
    const Scene s = sceneOf(R"({"id":"a|b","start":"2024-10-18T14:05:00","category":"开会",
        "title":"一\n二","event":"e|f","people":["甲","乙"],"place":"p"})");
    EXPECT_EQ(catalogBlock({s, sceneOf("{}")}),
              u"a b | 2024-10-18 14:05 | 开会 | 一 二 | e f | 甲、乙 | p\n |  |  |  |  |  |"_qs);

    // Lines of 99 units plus a line feed: 300 fit exactly; the first that does not fit stops
    // the catalog even when later ones are short.
    QList<Scene> many;
    for (int i = 0; i < 300; ++i) {
        Json j = Json::object();
        j["id"] = jstr(QString(99 - 18, u'x'));
        many.append(Scene(j, QString()));
    }
    // Six " | " separators add 18 units to the 81-unit id; the trailing blank is trimmed.
    ASSERT_EQ(catalogBlock({many.first()}).size(), 98);
    many.append(many.first());
    many.append(sceneOf(R"({"id":"short"})"));
    const QString cat = catalogBlock(many);
    EXPECT_EQ(cat.count(u'\n'), 299);
    EXPECT_FALSE(cat.contains(u"short"_qs));
    EXPECT_LE(cat.size(), 30000);
}

TEST(Ask, HistoryBudget) {
    QList<Turn> turns;
    for (int i = 0; i < 10; ++i)
        turns.append({QString::number(i) + QString(2999, u'q'), QString(2000, u'a')});
    // Each turn is 5000 units: the newest four make 20000, the fifth would make 25000.
    const Json m = buildAskMessages({}, std::nullopt, turns, u"最新"_qs, {}, {});
    ASSERT_EQ(m.size(), 1u + 4 * 2 + 1);
    EXPECT_EQ(fromStd(m[1]["content"].get<std::string>()).left(1), u"6"_qs);
    EXPECT_EQ(m[1]["role"], "user");
    EXPECT_EQ(m[2]["role"], "assistant");
    EXPECT_EQ(fromStd(m[7]["content"].get<std::string>()).left(1), u"9"_qs);
    EXPECT_EQ(m[9]["content"], "最新");

    // Exactly 24000 is kept; the sum is cut at the first turn over it, even if older fit.
    const QList<Turn> edge{
        {u"old"_qs, u""_qs}, {QString(100, u'x'), u""_qs}, {QString(24000, u'y'), u""_qs}};
    EXPECT_EQ(historyWithinBudget(edge).size(), 1);
    EXPECT_EQ(historyWithinBudget({{QString(24001, u'y'), {}}}).size(), 0);
}

TEST(Ask, StyleBlock) {
    EXPECT_EQ(styleBlock(u" \n\u3000"_qs), QString());
    const QString s = styleBlock(QString(7000, u's'));
    EXPECT_TRUE(s.endsWith(QString(6000, u's') + u"\n\n"_qs));
    EXPECT_FALSE(s.contains(QString(6001, u's')));
}

TEST(Ask, ParseFound) {
    struct Case {
        const char *name;
        QString answer;
        Found found;
    } cases[] = {
        {"bold marker, repeated id",
         u"是这两段。\n\n**[[找到: a1, b2, a1]]**"_qs,
         {u"是这两段。"_qs, {u"a1"_qs, u"b2"_qs}}},
        {"marker only", u"[[找到: x]]"_qs, {QString(), {u"x"_qs}}},
        {"seven ids keep five",
         u"见下\n[[找到:1,2,3,4,5,6,7]]"_qs,
         {u"见下"_qs, {u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs}}},
        {"empty list is removed", u"没有\n[[找到: ]]"_qs, {u"没有"_qs, {}}},
        {"full-width colon and other separators",
         u"好\n\t`[[ 找到 ：a、b；c;\"d\"，'e'\t`x`]]** "_qs,
         {u"好"_qs, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs}}},
        {"not closed: unchanged",
         u"我会写 [[找到: a, b 这样的行"_qs,
         {u"我会写 [[找到: a, b 这样的行"_qs, {}}},
        {"plain answer unchanged, not trimmed",
         u"  答案\n\n\n\n结束  "_qs,
         {u"  答案\n\n\n\n结束  "_qs, {}}},
        {"breaks collapse after removal",
         u"前\n\n[[找到: a]]\n\n后"_qs,
         {u"前\n\n后"_qs, {u"a"_qs}}},
        {"two markers", u"[[找到: a]] 中 [[找到: b, a]]"_qs, {u"中"_qs, {u"a"_qs, u"b"_qs}}},
    };
    for (const auto &c : cases) {
        const Found f = parseFound(c.answer);
        EXPECT_EQ(f.text, c.found.text) << c.name;
        EXPECT_EQ(f.ids, c.found.ids) << c.name;
    }
}
