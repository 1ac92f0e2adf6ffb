// Analyzer::run and Analyzer::note against a scripted model and a real library folder.
#include "core/analysis/analyze.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/result_files.h"
#include "core/storage/scene.h"
#include "support/async.h"
#include "support/expect_failure.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

using namespace vorela;
using vorela::test::run;

namespace {

struct Request {
    QString system, user;
};

// A model that answers from a queue and records what it was asked.
struct ScriptedModel {
    std::deque<QString> answers;
    QList<Request> requests;

    Analyzer::Chat chat() {
        return [this](QString system, QString user) -> QCoro::Task<QString> {
            requests.append({system, user});
            QString answer = answers.empty() ? QStringLiteral("## 要点\n- 好") : answers.front();
            if (!answers.empty())
                answers.pop_front();
            co_return answer;
        };
    }
};

Json line(const QString &clock, const QString &text) {
    return Json::array({jstr(clock), jstr(text)});
}

class AnalyzerRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Library library{dir.path()};
    ScriptedModel model;
    Analyzer analyzer{&library, model.chat()};

    Json runOn(const Json &result, QList<std::pair<int, int>> *progress = nullptr) {
        return run(analyzer.run(QStringLiteral("REC0001"), result, [progress](int i, int n) {
            if (progress)
                progress->append({i, n});
        }));
    }
};

} // namespace

TEST_F(AnalyzerRun, NoLinesMeansNoScenesAndNoRequest) {
    EXPECT_EQ(runOn(Json::object()), Json::array());
    EXPECT_EQ(runOn(Json{{"lines", Json::array()}}), Json::array());
    EXPECT_TRUE(model.requests.isEmpty());
}

TEST_F(AnalyzerRun, ScenesArePlacedClampedSortedAndFilled) {
    const QString talk = QString(40, u'聊');
    Json lines = Json::array({line(u"09:00:00"_qs, talk), line(u"09:01:00"_qs, talk),
                              line(u"09:02:00"_qs, talk), line(u"09:03:00"_qs, talk),
                              line(u"09:04:00"_qs, talk)});
    Json result = {{"lines", lines}, {"start", "2025-03-07T09:00:00"}};
    const QString title40 = QString(40, u'题');
    model.answers.push_back(
        QStringLiteral("<think>想一想</think>```json\n") +
        QString::fromStdString(Json{
            {"scenes",
             Json::array({// start after end: swapped; alias category; subject dropped
                          {{"start", "09:03:00"},
                           {"end", "09:02:00"},
                           {"category", "商业洽谈"},
                           {"title", jstr(title40)},
                           {"subject", "工厂"},
                           {"people", Json::array({" 王总 ", "", 3})},
                           {"reminders", Json::array({{{"t", "09:03:00"},
                                                       {"text", "周五前把报价发给王总"},
                                                       {"when", "周五"}}})},
                           {"actions", Json::array({{{"text", "把报价发给王总"}, {"who", "我"}},
                                                    {{"text", "订会议室"}}})}},
                          // no clock times: the window's bounds; noise stays noise
                          {{"start", "later"}, {"category", "杂音"}},
                          // end past the window: its last line; unknown category
                          {{"start", "9:01"},
                           {"end", "09:10:00"},
                           {"category", "开会吧"},
                           {"title", " 短 "}},
                          // same second as the one before: the same id
                          {{"start", "09:01:00"},
                           {"end", "09:01:30"},
                           {"category", "现场调研"},
                           {"subject", jstr(u" "_qs + QString(30, u'厂') + u" "_qs)}},
                          {{"start", "09:04:00"}}})}}
                                   .dump()) +
        QStringLiteral("\n```"));

    QList<std::pair<int, int>> progress;
    const Json scenes = runOn(result, &progress);
    ASSERT_EQ(scenes.size(), 5u);

    // Sorted by start offset, stable for equal starts.
    QList<double> offsets;
    for (const Json &s : scenes)
        offsets << s["offset"].get<double>();
    EXPECT_EQ(offsets, (QList<double>{0, 60, 60, 120, 240}));

    const Json &noise = scenes[0];
    EXPECT_EQ(noise["category"], "杂音");
    EXPECT_EQ(noise["start"], "2025-03-07T09:00:00");
    EXPECT_EQ(noise["end"], "2025-03-07T09:04:00");
    EXPECT_EQ(noise["body"], "");
    // Its end lies past the next scene's start: it keeps every line up to one second past it.
    EXPECT_EQ(noise["text"], lines);

    const Json &chat = scenes[1];
    EXPECT_EQ(chat["category"], "多人群聊");
    EXPECT_EQ(chat["title"], "短");
    EXPECT_EQ(chat["end"], "2025-03-07T09:04:00");
    EXPECT_EQ(chat["id"], "20250307-090100-REC0001-vrl");
    EXPECT_EQ(chat["subject"], "");

    const Json &visit = scenes[2];
    EXPECT_EQ(visit["id"], chat["id"]); // two scenes starting in the same second
    EXPECT_EQ(visit["subject"], jstr(QString(24, u'厂')));
    EXPECT_EQ(visit["end"], "2025-03-07T09:01:30");

    const Json &deal = scenes[3];
    EXPECT_EQ(deal["category"], "商务洽谈");
    EXPECT_EQ(deal["start"], "2025-03-07T09:02:00");
    EXPECT_EQ(deal["end"], "2025-03-07T09:03:00");
    EXPECT_EQ(deal["title"], jstr(QString(30, u'题')));
    EXPECT_EQ(deal["subject"], "");
    EXPECT_EQ(deal["people"], Json::array({"王总", "3"}));
    EXPECT_EQ(deal["reminders"],
              Json::parse(R"([{"t":"09:03:00","text":"周五前把报价发给王总","when":"周五"}])"));
    EXPECT_EQ(deal["actions"], Json::parse(R"([{"t":"","text":"订会议室","who":""}])"));
    // Up to the next scene's start (09:04), one second past its own end being earlier.
    EXPECT_EQ(deal["text"], Json::array({lines[2], lines[3]}));

    const Json &last = scenes[4];
    EXPECT_EQ(last["category"], "多人群聊");
    EXPECT_EQ(last["text"], Json::array({lines[4]}));

    // Keys in the order of the scene record.
    QStringList keys;
    for (auto it = deal.begin(); it != deal.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys.join(u','), u"id,recording,offset,start,end,category,title,event,place,"
                               "people,subject,reminders,actions,text,body"_qs);
    EXPECT_EQ(deal["recording"], "REC0001");

    // One cutting request, then one note per scene with enough transcript, in order.
    ASSERT_GE(model.requests.size(), 1);
    EXPECT_EQ(model.requests[0].system, cutPrompt({}));
    EXPECT_TRUE(model.requests[0].user.startsWith(u"[09:00:00] "_qs + talk + u"\n[09:01:00] "_qs));
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
}

TEST_F(AnalyzerRun, WindowsAreCutSeparatelyAndScenesClampedToTheirWindow) {
    const QString big = QString(3000, u'讲');
    Json lines = Json::array(
        {line(u"23:50:00"_qs, big), line(u"23:58:00"_qs, big), line(u"00:10:00"_qs, big)});
    Json result = {{"lines", lines}, {"start", "2025-03-07T23:50:00"}};
    model.answers = {
        uR"({"scenes":[{"start":"23:50:00","end":"23:59:59","category":"听课讲座"}]})"_qs,
        // starts before its window (which begins past midnight): moved to the window's start
        uR"({"scenes":[{"start":"23:55:00","category":"嘉宾分享"}]})"_qs,
        u"```markdown\n## 讲者与主题\n- 一\n```"_qs,
        u"## 二"_qs,
    };
    const Json scenes = runOn(result);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]["offset"].get<double>(), 0);
    EXPECT_EQ(scenes[0]["end"], "2025-03-07T23:58:00");
    EXPECT_EQ(scenes[0]["text"], Json::array({lines[0], lines[1]}));
    EXPECT_EQ(scenes[1]["offset"].get<double>(), 1200);
    EXPECT_EQ(scenes[1]["start"], "2025-03-08T00:10:00");
    EXPECT_EQ(scenes[1]["id"], "20250308-001000-REC0001-vrl");
    EXPECT_EQ(scenes[1]["category"], "听课讲座");
    EXPECT_EQ(scenes[1]["text"], Json::array({lines[2]}));
    EXPECT_EQ(scenes[0]["body"], "## 讲者与主题\n- 一");
    EXPECT_EQ(scenes[1]["body"], "## 二");

    ASSERT_EQ(model.requests.size(), 4);
    EXPECT_EQ(model.requests[1].user, u"[00:10:00] "_qs + big);
}

TEST_F(AnalyzerRun, OneBadWindowFailsTheWholeRun) {
    const QString big = QString(3000, u'讲');
    Json result = {{"lines", Json::array({line(u"10:00"_qs, big), line(u"10:01"_qs, big),
                                          line(u"10:02"_qs, big)})},
                   {"start", "2025-03-07T10:00:00"}};
    model.answers = {uR"({"scenes":[]})"_qs, u"抱歉，我无法处理"_qs};
    const auto e = vorela::test::failureOf<FormatError>(analyzer.run(u"R"_qs, result, {}));
    EXPECT_EQ(e.message(), u"模型没给 JSON：抱歉，我无法处理"_qs);

    model.answers = {uR"({"scenes":"none"})"_qs};
    EXPECT_EQ(vorela::test::failureOf<FormatError>(analyzer.run(u"R"_qs, result, {})).message(),
              u"JSON 里没有 scenes"_qs);

    Json badStart = result;
    badStart["start"] = "2025-02-30T10:00:00";
    EXPECT_THROW(run(analyzer.run(u"R"_qs, badStart, {})), FormatError);
}

namespace {

Scene sceneWith(const QString &category, const Json &text, Json extra = Json::object()) {
    Json m = {{"id", "20250307-090500-vrl"},
              {"start", "2025-03-07T09:05:00"},
              {"end", "2025-03-07T10:20:00"},
              {"category", jstr(category)},
              {"event", ""},
              {"place", ""},
              {"people", Json::array()},
              {"subject", ""},
              {"text", text}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m[it.key()] = it.value();
    return Scene(m, QStringLiteral("REC0001"));
}

// One line whose transcript text ("[09:05:00] " + spoken) is exactly n characters long.
Json transcriptOf(int n) {
    return Json::array({line(u"09:05:00"_qs, QString(n - 11, u'话'))});
}

} // namespace

TEST_F(AnalyzerRun, NotesNeedEnoughTranscriptAndSkipNoise) {
    EXPECT_EQ(run(analyzer.note(sceneWith(u"开会"_qs, transcriptOf(149)))), QString());
    EXPECT_EQ(run(analyzer.note(sceneWith(u"杂音"_qs, transcriptOf(500)))), QString());
    EXPECT_TRUE(model.requests.isEmpty());

    model.answers = {u"```md\n## 会议概要\n好\n```"_qs};
    EXPECT_EQ(run(analyzer.note(sceneWith(u"开会"_qs, transcriptOf(150)))), u"## 会议概要\n好"_qs);
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_EQ(model.requests[0].system,
              Analyzer::noteInstruction() + library.templateFor(u"开会"_qs));
    EXPECT_EQ(model.requests[0].user,
              u"## 这一段\n时间：2025-03-07 09:05–10:20\n事件：\n\n## 转写\n"_qs +
                  u"[09:05:00] "_qs + QString(139, u'话'));
}

TEST_F(AnalyzerRun, NoteHeaderAliasLimitAndSubjectHistory) {
    // An alias category uses its row's template; every header line present.
    Scene deal = sceneWith(u"商业洽谈"_qs, transcriptOf(50000),
                           {{"place", "工厂"},
                            {"people", Json::array({"王总", "李工"})},
                            {"event", "谈价格"},
                            {"subject", "某厂"}});
    run(analyzer.note(deal));
    ASSERT_EQ(model.requests.size(), 1);
    const QString user = model.requests[0].user;
    const QString head = u"## 这一段\n时间：2025-03-07 09:05–10:20\n地点：工厂\n人物：王总、李工\n"
                         "事件：谈价格\n调研对象：某厂\n\n## 转写\n"_qs;
    EXPECT_TRUE(user.startsWith(head));
    EXPECT_EQ(user.size(), head.size() + 40000);
    EXPECT_EQ(model.requests[0].system,
              Analyzer::noteInstruction() + library.templateFor(u"商务洽谈"_qs));

    // A field visit whose subject has no earlier record sends no history section.
    Scene visit = sceneWith(u"现场调研"_qs, transcriptOf(200), {{"subject", "某厂"}});
    run(analyzer.note(visit));
    EXPECT_FALSE(model.requests.last().user.contains(u"## 以前对"_qs));

    // An earlier visit of the same subject is sent after the transcript.
    Scene earlier = sceneWith(u"现场调研"_qs, transcriptOf(200),
                              {{"id", "20250301-100000-vrl"},
                               {"start", "2025-03-01T10:00:00"},
                               {"subject", "某厂"},
                               {"title", "第一次去"},
                               {"body", "## 关键信息\n- 月产一万台"}});
    // The subject file is derived from the result files, so the earlier visit is one.
    Json result{{"lines", Json::array()}};
    writeResultFile(library.data(u"REC0001"_qs), result, {earlier});
    run(library.rebuildSubject(u"某厂"_qs));
    run(analyzer.note(visit));
    const QString withHistory = model.requests.last().user;
    const qsizetype at = withHistory.indexOf(
        u"\n\n## 以前对「某厂」的调研记录（当背景，用来对比，不要抄进这次的关键信息）\n"_qs);
    ASSERT_GT(at, withHistory.indexOf(u"## 转写"_qs));
    EXPECT_TRUE(withHistory.mid(at).contains(u"月产一万台"_qs));
}

// Lines with a speaker reach the model with the name the user gave it, or "说话人" and its
// label; whether a scene is long enough for a note still counts its words alone.
TEST_F(AnalyzerRun, NotesNameTheSpeakersOfTheirLines) {
    const QString words = QString(70, u'话');
    const Json labelled = Json::array({Json::array({"09:05:00", jstr(words), "A"}),
                                       Json::array({"09:06:00", jstr(words), "B"}),
                                       Json::array({"09:07:00", "好的"})});
    const SpeakerNames names{{u"A"_qs, u"王总"_qs}};
    run(analyzer.note(sceneWith(u"开会"_qs, labelled), names));
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_TRUE(model.requests[0].user.endsWith(u"## 转写\n[09:05:00] 王总："_qs + words +
                                                u"\n[09:06:00] 说话人 B："_qs + words +
                                                u"\n[09:07:00] 好的"_qs));

    // 149 characters of words: no note, however long the names make the lines.
    const Json shortOne = Json::array({Json::array({"09:05:00", jstr(QString(138, u'话')), "A"})});
    EXPECT_EQ(
        run(analyzer.note(sceneWith(u"开会"_qs, shortOne), {{u"A"_qs, u"一个很长很长的名字"_qs}})),
        QString());
    EXPECT_EQ(model.requests.size(), 1);

    // A whole run reads the names from the result it is given.
    model.requests.clear();
    model.answers = {uR"({"scenes":[{"start":"09:05:00","end":"09:07:00","category":"开会"}]})"_qs};
    runOn(Json{
        {"lines", labelled}, {"start", "2025-03-07T09:05:00"}, {"speakers", {{"B", "陈经理"}}}});
    ASSERT_EQ(model.requests.size(), 2); // the cut, then the note
    EXPECT_TRUE(model.requests[1].user.contains(u"[09:06:00] 陈经理："_qs + words));
    EXPECT_TRUE(model.requests[1].user.contains(u"[09:05:00] 说话人 A："_qs));
}

TEST_F(AnalyzerRun, AnAnswerWithMoreScenesThanAnyRecordingKeepsTheEarliest) {
    AnalyzerLimits limits;
    limits.maxScenes = 3;
    Analyzer capped(&library, model.chat(), limits);
    Json lines = Json::array();
    QStringList scenes;
    for (int m = 0; m < 6; ++m) {
        const QString clock = QStringLiteral("09:%1:00").arg(m, 2, 10, QChar(u'0'));
        lines.push_back(line(clock, u"说了一句"_qs));
        scenes << QStringLiteral(R"({"start":"%1","category":"杂音"})").arg(clock);
    }
    // Latest first, so keeping the first three of the answer would be wrong.
    std::reverse(scenes.begin(), scenes.end());
    model.answers.push_back(u"{\"scenes\":["_qs + scenes.join(u',') + u"]}"_qs);
    const Json out = run(capped.run(
        u"REC0001"_qs, Json{{"lines", lines}, {"start", "2025-03-07T09:00:00"}}, nullptr));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["start"], "2025-03-07T09:00:00");
    EXPECT_EQ(out[2]["start"], "2025-03-07T09:02:00");
    EXPECT_EQ(capped.dropped(), 3);
}

// Requests per recording are bounded whatever the transcript: 60 cutting requests, none
// longer than the longest window, and at most one note per kept scene.
TEST_F(AnalyzerRun, ATranscriptOfAnyLengthCostsABoundedNumberOfRequests) {
    const AnalyzerLimits limits;
    int cutting = 0;
    qsizetype longest = 0;
    Analyzer counted(&library, [&](QString system, QString user) -> QCoro::Task<QString> {
        if (system.startsWith(Analyzer::noteInstruction()))
            co_return u"## 要点\n- 好"_qs;
        ++cutting;
        longest = std::max(longest, user.size());
        co_return u"{\"scenes\":[]}"_qs;
    });
    // A cloud result of 100,000 lines, and one single line of a megabyte.
    Json many = Json::array();
    for (int i = 0; i < 100000; ++i)
        many.push_back(line(u"09:00:00"_qs, u"嗯，是的"_qs));
    const Json huge = Json::array({line(u"09:00:00"_qs, QString(1 << 20, u'说'))});
    for (const Json &lines : {many, huge}) {
        cutting = 0;
        longest = 0;
        run(counted.run(u"REC0001"_qs, Json{{"lines", lines}, {"start", "2025-03-07T09:00:00"}},
                        nullptr));
        EXPECT_GE(cutting, 1);
        EXPECT_LE(cutting, limits.maxWindows);
        EXPECT_LE(longest, limits.longestWindow);
        EXPECT_EQ(counted.uncut(), 0);
    }
}

// Past maxWindows windows of the coarsest size the rest is not cut: the run says how many
// lines, and no scene takes them.
TEST_F(AnalyzerRun, LinesPastTheCoarsestWindowsBelongToNoScene) {
    AnalyzerLimits limits;
    limits.windowChars = 100;
    limits.maxWindows = 2;
    limits.coarsestWindow = 100;
    Analyzer capped(&library, model.chat(), limits);
    Json lines = Json::array();
    for (int m = 0; m < 10; ++m)
        lines.push_back(line(QStringLiteral("09:%1:00").arg(m, 2, 10, QChar(u'0')),
                             QString(38, u'聊'))); // 50 each: two lines a window
    model.answers.push_back(u"{\"scenes\":[{\"start\":\"09:00:00\",\"category\":\"杂音\"}]}"_qs);
    model.answers.push_back(u"{\"scenes\":[{\"start\":\"09:02:00\",\"category\":\"杂音\"}]}"_qs);
    const Json out = run(capped.run(
        u"REC0001"_qs, Json{{"lines", lines}, {"start", "2025-03-07T09:00:00"}}, nullptr));
    EXPECT_EQ(model.requests.size(), 2);
    EXPECT_EQ(capped.uncut(), 6);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]["text"].size(), 2u); // 09:02 and 09:03, not the six after them

    // The count is the last run's: a short transcript after it leaves nothing uncut.
    model.answers.push_back(u"{\"scenes\":[]}"_qs);
    run(capped.run(u"REC0002"_qs,
                   Json{{"lines", Json::array({lines[0]})}, {"start", "2025-03-07T09:00:00"}},
                   nullptr));
    EXPECT_EQ(capped.uncut(), 0);
}

TEST_F(AnalyzerRun, AnAnswerNestedTooDeepFailsAsMalformed) {
    const QByteArray deep = QByteArray(60000, '[') + QByteArray(60000, ']');
    model.answers.push_back(u"{\"scenes\":[{\"start\":\"09:00:00\",\"title\":"_qs +
                            QString::fromLatin1(deep) + u"}]}"_qs);
    Json lines = Json::array({line(u"09:00:00"_qs, u"一句"_qs)});
    EXPECT_THROW(runOn(Json{{"lines", lines}, {"start", "2025-03-07T09:00:00"}}), FormatError);
}

TEST(SceneId, CarriesItsRecordingSoTwoOfTheSameSecondDiffer) {
    const QDateTime at(QDate(2026, 12, 29), QTime(10, 10, 10));
    const struct {
        QString stem;
        QString id; // empty: the digest form, checked below
    } cases[] = {
        {u"REC0007"_qs, u"20261229-101010-REC0007-vrl"_qs},
        {u"REC0007-2"_qs, u"20261229-101010-REC0007-2-vrl"_qs},
        {u"card_b-REC0007"_qs, u"20261229-101010-card_b-REC0007-vrl"_qs},
        // Spaces, brackets, quotes, other scripts, a long name: one word all the same.
        {u"周一 例会"_qs, {}},
        {u"a]b"_qs, {}},
        {u"x\"y"_qs, {}},
        {u"REC.0007"_qs, {}},
        {QString(41, u'a'), {}},
    };
    QSet<QString> seen;
    for (const auto &c : cases) {
        const QString id = Analyzer::sceneId(at, c.stem);
        SCOPED_TRACE(id.toStdString());
        if (!c.id.isEmpty())
            EXPECT_EQ(id, c.id);
        else
            EXPECT_TRUE(
                QRegularExpression(u"^20261229-101010-h[0-9a-f]{12}-vrl$"_qs).match(id).hasMatch());
        EXPECT_EQ(Analyzer::sceneId(at, c.stem), id); // the same on every machine
        EXPECT_FALSE(seen.contains(id));
        seen.insert(id);
    }
}
