#include "core/analysis/analyze.h"
#include "core/base/errors.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

Lines linesOfLengths(std::initializer_list<int> lengths) {
    Lines out;
    int i = 0;
    for (int n : lengths)
        out << QStringList{QStringLiteral("10:00:%1").arg(i++, 2, 10, QChar(u'0')),
                           QString(n, u'字')};
    return out;
}

QDateTime local(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

QString formatErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(AnalyzerWindows, CloseAtTheLineThatReachesTheLimit) {
    struct Case {
        const char *name;
        Lines lines;
        QList<Window> expected;
    } cases[] = {
        {"empty", {}, {}},
        {"small", linesOfLengths({10, 20, 30}), {{0, 2}}},
        {"three of 3000", linesOfLengths({3000, 3000, 3000}), {{0, 1}, {2, 2}}},
        // 2988 + 12 + 2988 + 12 is exactly 6000: the window closes there.
        {"exactly 6000", linesOfLengths({2988, 2988, 5}), {{0, 1}, {2, 2}}},
        // One short of 6000: the third line closes it.
        {"5999", linesOfLengths({2988, 2987, 5, 5}), {{0, 2}, {3, 3}}},
        // A single line over the limit cannot close a window alone.
        {"huge first line", linesOfLengths({7000, 1, 1}), {{0, 1}, {2, 2}}},
        {"huge last line", linesOfLengths({1, 7000}), {{0, 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Analyzer::windows(c.lines), c.expected) << c.name;

    // A line without its spoken text counts only its prefix.
    Lines bare{{QStringLiteral("10:00")}, {QStringLiteral("10:01"), QStringLiteral("x")}};
    EXPECT_EQ(Analyzer::windows(bare), (QList<Window>{{0, 1}}));
}

// Windows that follow one another without a gap and cover every line.
void expectCoverAll(const QList<Window> &windows, int lineCount, const char *name) {
    ASSERT_FALSE(windows.isEmpty()) << name;
    EXPECT_EQ(windows.first().from, 0) << name;
    EXPECT_EQ(windows.last().to, lineCount - 1) << name;
    for (qsizetype k = 1; k < windows.size(); ++k)
        EXPECT_EQ(windows[k].from, windows[k - 1].to + 1) << name;
}

TEST(AnalyzerWindows, ALongTranscriptIsCutInCoarserWindowsNotMoreRequests) {
    // Windows of 100 (88 + 12 per line), at most 4 of them, none coarser than 250.
    AnalyzerLimits limits;
    limits.windowChars = 100;
    limits.maxWindows = 4;
    limits.coarsestWindow = 250;
    const auto lines = [](int count) {
        Lines out;
        for (int i = 0; i < count; ++i)
            out << QStringList{QStringLiteral("10:00"), QString(38, u'字')};
        return out;
    };
    struct Case {
        const char *name;
        int lines;       // of 50 each: two make a window of 100
        int windows;     // as many as cut
        int lastCovered; // the last line of the windows that fit in maxWindows
    } cases[] = {
        {"within the bound: as before", 8, 4, 7},
        {"twice as long: windows of 5 lines", 16, 4, 15},
        {"odd size: still 4", 13, 4, 12},
        // 5000 at 50 per line would need windows of 1250: they stop at 250, five lines each.
        {"past the coarsest", 100, 20, 19},
    };
    for (const Case &c : cases) {
        const QList<Window> w = Analyzer::windows(lines(c.lines), limits);
        expectCoverAll(w, c.lines, c.name);
        EXPECT_EQ(w.size(), c.windows) << c.name;
        EXPECT_EQ(w[std::min<qsizetype>(w.size(), limits.maxWindows) - 1].to, c.lastCovered)
            << c.name;
    }

    // The defaults: a day-long talk of 100,000 short lines takes 60 requests, not 267.
    Lines day;
    for (int i = 0; i < 100000; ++i)
        day << QStringList{QStringLiteral("10:00:00"), QStringLiteral("嗯，是的")};
    const QList<Window> w = Analyzer::windows(day);
    expectCoverAll(w, int(day.size()), "100,000 lines");
    EXPECT_EQ(w.size(), AnalyzerLimits{}.maxWindows);
}

TEST(AnalyzerTime, OffsetsWrapPastMidnight) {
    struct Case {
        const char *t0;
        QString clock;
        double expected;
    } cases[] = {
        {"2025-03-07T23:50:00", u"00:10:00"_qs, 1200},
        {"2025-03-07T09:00:00", u"9:05"_qs, 300},
        {"2025-03-07T09:00:00", u"09:00:00"_qs, 0},
        {"2025-03-07T09:00:00", u"08:59:59"_qs, 86399},
        {"2025-03-07T09:00:30", u"9:01"_qs, 30},
        {"2025-03-07T09:00:00", u"12"_qs, 0},
        {"2025-03-07T09:00:00", u"10:xx"_qs, 0},
        {"2025-03-07T09:00:00", QString(), 0},
        {"2025-03-07T09:00:00", u"10:00:00:99"_qs, 3600},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Analyzer::offset(local(c.t0), c.clock), c.expected)
            << c.t0 << " " << c.clock.toStdString();
}

TEST(AnalyzerTime, StartComesFromResultOrFirstLine) {
    const Lines lines{{u"14:03:27"_qs, u"你好"_qs}};
    Json r = {{"start", "2025-03-07T09:00:00+08:00 extra"}};
    EXPECT_EQ(Analyzer::startOf(r, lines), local("2025-03-07T09:00:00"));

    const QDateTime today = Analyzer::startOf(Json::object(), lines);
    EXPECT_EQ(today.date(), QDate::currentDate());
    EXPECT_EQ(today.time(), QTime(14, 3, 27));
    EXPECT_EQ(Analyzer::startOf(Json{{"start", "short"}}, {{u"9:05"_qs, u"x"_qs}}).time(),
              QTime(9, 5, 0));

    EXPECT_EQ(formatErrorOf([] {
                  Analyzer::startOf(Json{{"start", "2025-13-07T09:00:00"}}, {{u"9:05"_qs}});
              }),
              u"录音的开始时间看不懂：2025-13-07T09:00:00"_qs);
    EXPECT_EQ(formatErrorOf([] {
                  Analyzer::startOf(Json::object(), {{u"ab:cd"_qs, u"x"_qs}});
              }),
              u"第一句的时间看不懂：ab:cd"_qs);
}

TEST(AnalyzerTime, IsoStampAndPad) {
    const QDateTime t = local("2025-03-07T09:05:00");
    EXPECT_EQ(Analyzer::iso(t), u"2025-03-07T09:05:00"_qs);
    EXPECT_EQ(Analyzer::stamp(t), u"20250307-090500"_qs);
    EXPECT_EQ(Analyzer::pad(0), u"00"_qs);
    EXPECT_EQ(Analyzer::pad(12), u"12"_qs);
    EXPECT_EQ(Analyzer::pad(123), u"123"_qs);
    const QDateTime early(QDate(999, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(Analyzer::iso(early), u"999-01-02T03:04:05"_qs);
    EXPECT_EQ(Analyzer::stamp(early), u"9990102-030405"_qs);
}

TEST(AnalyzerAnswer, ParseScenesFindsTheOuterObject) {
    const QString plain = uR"({"scenes":[{"title":"a"},3,"x",{"title":"b"}]})"_qs;
    const auto scenes = Analyzer::parseScenes(plain);
    ASSERT_EQ(scenes.size(), 2);
    EXPECT_EQ(scenes[0]["title"], "a");
    EXPECT_EQ(scenes[1]["title"], "b");

    // A reasoning block with braces of its own, then a fenced object.
    const QString wrapped = u"<think>先想想 {\"scenes\": []}\n还有</think>好的：\n```json\n"
                            "{\"scenes\": [{\"title\": \"会\", \"people\": [\"王总\"]}]}\n```"_qs;
    const auto fenced = Analyzer::parseScenes(wrapped);
    ASSERT_EQ(fenced.size(), 1);
    EXPECT_EQ(fenced[0]["title"], "会");

    const QString prose = QString(250, u'话');
    EXPECT_EQ(formatErrorOf([&] { Analyzer::parseScenes(prose); }),
              u"模型没给 JSON："_qs + QString(200, u'话'));
    EXPECT_EQ(formatErrorOf([] { Analyzer::parseScenes(u"{\"other\": 1}"_qs); }),
              u"JSON 里没有 scenes"_qs);
    EXPECT_EQ(formatErrorOf([] { Analyzer::parseScenes(u"{\"scenes\": {}}"_qs); }),
              u"JSON 里没有 scenes"_qs);
    EXPECT_THROW(Analyzer::parseScenes(u"{\"scenes\": [}"_qs), FormatError);
    // The reasoning block alone holds no answer.
    EXPECT_THROW(Analyzer::parseScenes(u"<think>{\"scenes\":[]}</think>"_qs), FormatError);
}

TEST(AnalyzerAnswer, PairsAndStrsAreForgiving) {
    const Json value = Json::parse(R"([
        {"t": " 10:00 ", "text": "  发合同 ", "who": " 我 "},
        {"text": "   "},
        "  买菜  ",
        "",
        42,
        {"t": 5, "text": 7, "who": null}
    ])");
    const Json expected = Json::parse(R"([
        {"t": " 10:00 ", "text": "发合同", "who": "我"},
        {"t": "", "text": "买菜", "who": ""},
        {"t": "5", "text": "7", "who": ""}
    ])");
    EXPECT_EQ(Analyzer::pairs(value, "who"), expected);
    EXPECT_EQ(Analyzer::pairs(value, "who").dump(), expected.dump()); // key order too
    EXPECT_EQ(Analyzer::pairs(Json("x"), "when"), Json::array());
    EXPECT_EQ(Analyzer::pairs(Json(), "when"), Json::array());

    EXPECT_EQ(Analyzer::strs(Json::parse(R"([" 王总 ", "", 3, "  ", "李"])")),
              (QStringList{u"王总"_qs, u"3"_qs, u"李"_qs}));
    EXPECT_EQ(Analyzer::strs(Json("王总")), QStringList());
}

TEST(AnalyzerDedupe, ActionsThatRepeatAReminderAreDropped) {
    auto items = [](std::initializer_list<const char *> texts) {
        Json a = Json::array();
        for (const char *t : texts)
            a.push_back({{"t", ""}, {"text", t}, {"who", ""}});
        return a;
    };
    struct Case {
        const char *name;
        Json actions, reminders, kept;
    } cases[] = {
        {"no reminders", items({"买菜", "发合同"}), Json::array(), items({"买菜", "发合同"})},
        {"contained", items({"把合同发给王总", "买书"}), items({"明天下午把合同发给王总"}),
         items({"买书"})},
        {"different pair", items({"买菜"}), items({"买书"}), items({"买菜"})},
        {"punctuation ignored", items({"发（合同）。"}), items({"发合同，"}), Json::array()},
        {"one character equal", items({"买", "卖"}), items({"买"}), items({"卖"})},
        {"one character vs longer", items({"买"}), items({"买菜"}), items({"买"})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dedupeActions(c.actions, c.reminders), c.kept) << c.name;

    EXPECT_TRUE(dedupe::same(u"把合同发给王总"_qs, u"明天下午把合同发给王总"_qs));
    EXPECT_FALSE(dedupe::same(u"买菜"_qs, u"买书"_qs));
    EXPECT_EQ(dedupe::grams(u"a b，c"_qs), (QSet<QString>{u"ab"_qs, u"bc"_qs}));
    EXPECT_TRUE(dedupe::grams(u"。买"_qs).isEmpty());
}

TEST(AnalyzerNote, FencesAroundTheWholeAnswerAreRemoved) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u"```markdown\n## 要点\n- a\n```"_qs, u"## 要点\n- a"_qs},
        // Only a fence at the very end is a closing fence.
        {u"```md\n## 要点\n```  "_qs, u"## 要点\n```"_qs},
        {u"```\n## 要点\n```"_qs, u"## 要点"_qs},
        {u"## 要点\n```js\nx\n```\n后面"_qs, u"## 要点\n```js\nx\n```\n后面"_qs},
        {u"```markdown\n```"_qs, QString()},
        {u"  ## 要点  "_qs, u"## 要点"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Analyzer::stripFence(c.in), c.out) << c.in.toStdString();
    EXPECT_TRUE(Analyzer::noteInstruction().endsWith(u"这一类的整理方式：\n"_qs));
    EXPECT_TRUE(Analyzer::noteInstruction().contains(u"\n\n这一类"_qs));
}
