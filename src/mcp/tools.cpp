#include "mcp/tools.h"

#include <limits>

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/retrieval/day_wording.h"
#include "core/retrieval/drafts.h"
#include "core/retrieval/handoff.h"
#include "core/retrieval/recall.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vorela::mcp {

namespace {

// A call that cannot be carried out; its text goes back to the agent as the error result.
class ToolError : public Error {
public:
    using Error::Error;
};

QString bilingual(const QString &zh, const QString &en) {
    return zh + QStringLiteral(" / ") + en;
}

// Reads the arguments of one call against what the tool declares; anything else is refused,
// so a misspelt argument is not silently ignored.
class Args {
public:
    Args(const Json &args, QStringList known) : m_known(std::move(known)) {
        if (args.is_null())
            m_args = Json::object();
        else if (!args.is_object())
            throw ToolError(bilingual(QStringLiteral("参数应是一个对象"),
                                      QStringLiteral("arguments must be an object")));
        else
            m_args = args;
        for (auto it = m_args.begin(); it != m_args.end(); ++it) {
            const QString key = fromStd(it.key());
            if (!m_known.contains(key))
                throw ToolError(bilingual(QStringLiteral("不认识的参数 %1").arg(key.left(40)),
                                          QStringLiteral("unknown argument '%1' (known: %2)")
                                              .arg(key.left(40), m_known.join(u", "))));
        }
    }

    // A text argument; none when absent or null.
    std::optional<QString> text(const char *key, bool required = false) const {
        const auto it = m_args.find(key);
        if (it == m_args.end() || it->is_null()) {
            if (required)
                throw ToolError(bilingual(QStringLiteral("缺少参数 %1").arg(key),
                                          QStringLiteral("missing argument '%1'").arg(key)));
            return std::nullopt;
        }
        if (!it->is_string())
            throw ToolError(bilingual(QStringLiteral("参数 %1 应是文字").arg(key),
                                      QStringLiteral("argument '%1' must be a string").arg(key)));
        return fromStd(it->get<std::string>());
    }

    // An integer argument clamped to [min, max]; fallback when absent or null.
    int integer(const char *key, int fallback, int min, int max) const {
        const auto it = m_args.find(key);
        if (it == m_args.end() || it->is_null())
            return fallback;
        double v = 0;
        if (it->is_number_integer())
            v = it->is_number_unsigned() ? double(it->get<quint64>()) : double(it->get<qint64>());
        else if (it->is_number_float() && std::isfinite(it->get<double>()) &&
                 std::floor(it->get<double>()) == it->get<double>())
            v = it->get<double>();
        else
            throw ToolError(bilingual(QStringLiteral("参数 %1 应是整数").arg(key),
                                      QStringLiteral("argument '%1' must be an integer").arg(key)));
        return int(std::clamp(v, double(min), double(max)));
    }

private:
    Json m_args;
    QStringList m_known;
};

Json schemaObject(Json properties, std::vector<std::string> required = {}) {
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    if (!required.empty())
        s["required"] = required;
    s["additionalProperties"] = false;
    return s;
}

Json stringProp(const char *description) {
    return Json{{"type", "string"}, {"description", description}};
}

Json dateProp(const char *description) {
    return Json{{"type", "string"},
                {"pattern", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"},
                {"description", description}};
}

Json limitProp(int fallback, int max) {
    return Json{{"type", "integer"},
                {"minimum", 1},
                {"maximum", max},
                {"default", fallback},
                {"description", toStd(QStringLiteral("最多返回几条（超过 %1 按 %1 算）/ at most "
                                                     "this many items (capped at %1)")
                                          .arg(max))}};
}

Json tool(const char *name, const char *title, const char *description, Json schema) {
    return Json{{"name", name},
                {"title", title},
                {"description", description},
                {"inputSchema", std::move(schema)}};
}

QDate dateArg(const Args &args, const char *key) {
    const auto text = args.text(key);
    if (!text)
        return {};
    const QDate d = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || text->size() != 10)
        throw ToolError(bilingual(
            QStringLiteral("%1 应是 yyyy-MM-dd 形式的日期，收到“%2”").arg(key, text->left(40)),
            QStringLiteral("'%1' must be a date like 2024-05-01").arg(key)));
    return d;
}

QString clockText(const QDateTime &t) {
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

// Whole minutes from start to end, as the note's time line counts them (0 when unknown).
qint64 sceneSeconds(const Scene &s) {
    const QDateTime a = s.start();
    const QDateTime b = s.end();
    if (!a.isValid() || !b.isValid())
        return 0;
    return std::max<qint64>(0, a.secsTo(b));
}

Json timeSpan(const Scene &s) {
    return jstr(clockText(s.start()) + QChar(0x2013) + clockText(s.end()));
}

// A snippet with its highlighted stretches wrapped in ** (agents read Markdown).
QString markedSnippet(const Snippet &snippet) {
    QString out;
    qsizetype at = 0;
    for (const auto &[start, end] : snippet.spans) {
        out += snippet.text.mid(at, start - at) + QStringLiteral("**") +
               snippet.text.mid(start, end - start) + QStringLiteral("**");
        at = end;
    }
    return out + snippet.text.mid(at);
}

Json texts(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(toStd(s));
    return a;
}

Json plainPairs(const QList<Json> &list) {
    Json a = Json::array();
    for (const Json &j : list)
        a.push_back(j);
    return a;
}

QString draftName(const Draft &d) {
    return QFileInfo(d.file).fileName();
}

// A query past the search's bounds is refused before anything is searched.
void checkQuery(const QString &query) {
    const QueryBound bound = queryBound(query);
    if (bound == QueryBound::TooLong)
        throw ToolError(bilingual(queryBoundText(bound),
                                  QStringLiteral("query too long: at most %1 characters (UTF-16 "
                                                 "units), leading and trailing spaces not counted")
                                      .arg(kQueryUnits)));
    if (bound == QueryBound::TooManyTerms)
        throw ToolError(bilingual(queryBoundText(bound),
                                  QStringLiteral("too many terms: at most %1 words separated by "
                                                 "spaces")
                                      .arg(kQueryTerms)));
}

Json draftSummary(const Draft &d) {
    return Json{{"name", toStd(draftName(d))},
                {"title", toStd(d.title)},
                {"when", toStd(d.when)},
                {"preview", toStd(draftPreview(d))},
                {"path", toStd(d.file)}};
}

} // namespace

Tools::Tools(LibraryReader &reader)
    : m_reader(reader), m_now([] { return QDateTime::currentDateTime(); }) {}

Json Tools::list() const {
    static_assert(kQueryUnits == 200 && kQueryTerms == 16, "the query's description says so");
    Json tools = Json::array();
    tools.push_back(tool(
        "search_scenes", "搜索录音场景 / Search recorded scenes",
        "用应用自己的搜索（与搜索栏相同的匹配与排序）找录音里的场景：会议、谈判、拜访、通话……"
        "返回每个场景的日期、时间、分类、标题、片段（命中处用 ** 标出）和 id；用 id 调 get_scene "
        "看全文。/ Searches the user's recorded scenes (meetings, negotiations, visits, calls) "
        "exactly like the app's search column: every term must occur; title/event hits rank "
        "first, then note/people/place, then transcript; newest first within a rank. Returns "
        "day, time, category, title, a snippet (matches in **) and the scene id for get_scene.",
        schemaObject(
            {{"query", stringProp("搜索词，空格分开的词都要出现；最多 200 个字、16 个词 / words "
                                  "separated by spaces; all must occur (case- and "
                                  "width-insensitive); at most 200 characters and 16 words")},
             {"limit", limitProp(20, kMaxSearchHits)},
             {"from", dateProp("只要这天（含）以后的 / only scenes on or after this day, "
                               "yyyy-MM-dd")},
             {"to", dateProp("只要这天（含）以前的 / only scenes on or before this day, "
                             "yyyy-MM-dd")},
             {"category", stringProp("只要这一类，如 开会、商务洽谈、现场调研 / only this "
                                     "category, e.g. 开会 (meeting), 商务洽谈 (negotiation)")}},
            {"query"})));
    {
        Json t = tool(
            "recall", "按问题找录音 / Recall scenes for a question",
            "像应用里问阿禾那样，按一句话的问题从全部录音里挑出相关的场景（最多 20 "
            "个，最相关的在前）："
            "读懂时间（昨天、上周三、6月底、最近一次…）、人名、调研对象、地点和类别，再按问题里的词"
            "搜索；"
            "每个场景附一句为什么（如“上周三 · 甲公司 · 价格”）。用 id 调 get_scene 看全文。/ "
            "Picks the "
            "scenes a question in plain words is about, as the app's assistant does: time words "
            "read against now (昨天 yesterday, 上周三 last Wednesday, 最近一次 the latest…), "
            "people, subjects, places and categories, then the question's words through the "
            "search. At most 20, most relevant first, each with a short 'why'.",
            schemaObject(
                {{"question", stringProp("用户的问题，原话 / the user's question as asked")},
                 {"scene_id", stringProp("正在看的场景 id（可选），放在最前 / the scene in view, "
                                         "optional; it comes first")},
                 {"now",
                  Json{{"type", "string"},
                       {"pattern", "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$"},
                       {"description", "时间词按这个本地时间理解，默认现在 / the local "
                                       "date-time the time words are read against, "
                                       "yyyy-MM-ddTHH:mm:ss; default: now"}}}},
                {"question"}));
        Json scene = schemaObject({{"id", stringProp("场景 id / scene id")},
                                   {"day", stringProp("yyyy-MM-dd")},
                                   {"time", stringProp("HH:mm–HH:mm")},
                                   {"category", stringProp("类别 / category")},
                                   {"title", stringProp("标题 / title")},
                                   {"why", stringProp("为什么挑它 / what matched")}},
                                  {"id", "day", "time", "category", "title", "why"});
        t["outputSchema"] = schemaObject(
            {{"question", stringProp("问的问题 / the question")},
             {"scenes", Json{{"type", "array"}, {"maxItems", kRecallScenes}, {"items", scene}}}},
            {"question", "scenes"});
        tools.push_back(std::move(t));
    }
    tools.push_back(tool(
        "get_scene", "读一个场景 / Read one scene",
        "一个场景的全部内容：各字段、笔记全文、会议纪要、行动项、提醒、带时间的逐字稿，以及笔记和录"
        "音"
        "文件的路径。/ Everything about one scene: its fields, the full note, meeting minutes, "
        "action items, reminders, the transcript lines with times, and the paths of its note "
        "and audio files.",
        schemaObject({{"id", stringProp("场景 id，来自 search_scenes 或 list_days / the scene id "
                                        "from search_scenes or list_days")}},
                     {"id"})));
    tools.push_back(tool(
        "list_days", "按天列出 / List days",
        "一段日期里每天的场景数、录音分钟数和各场景标题与 id，新的在前。不给日期就列最近的几天。/ "
        "Days in a date range (inclusive), newest first, with their scene count, recorded "
        "minutes and each scene's time, title and id. Without dates: the most recent days.",
        schemaObject({{"from", dateProp("起始日期（含）/ first day, yyyy-MM-dd")},
                      {"to", dateProp("结束日期（含）/ last day, yyyy-MM-dd")},
                      {"limit", limitProp(31, kMaxDays)}})));
    tools.push_back(tool(
        "day_markdown", "一天的整理稿 / A day as Markdown",
        "某一天全部场景的 Markdown 整理稿（要点、要办的、逐字稿），和应用「交给 Agent」给出的完全"
        "一样。/ One whole day as Markdown (facts, key points, to-dos, notes and transcripts), "
        "the same text the app's hand-off to agents gives.",
        schemaObject({{"day", dateProp("日期 / the day, yyyy-MM-dd")}}, {"day"})));
    tools.push_back(
        tool("list_drafts", "列出成稿 / List drafts",
             "资料文件夹「成稿」里的稿子，新的在前；给 query 就按应用的方式搜索。/ The drafts "
             "(saved writing) in the library's drafts folder, newest first; with a query, only "
             "those matching it (title matches first).",
             schemaObject({{"query", stringProp("可选的搜索词 / optional search words")},
                           {"limit", limitProp(20, kMaxDrafts)}})));
    tools.push_back(
        tool("get_draft", "读一篇成稿 / Read a draft",
             "按 list_drafts 给出的 name 读一篇成稿的全文。/ The full text of one draft, by the "
             "name list_drafts gives.",
             schemaObject({{"name", stringProp("成稿的文件名，如 2024-10-18 14.05 周报.md / the "
                                               "draft's file name as listed")}},
                          {"name"})));
    tools.push_back(tool(
        "save_draft", "存成稿 / Save a draft",
        "把写好的东西存进资料文件夹的「成稿」，和应用里「存成稿」一样（文件名：时间 + 标题）。只写"
        "这一个文件夹。/ Saves a finished piece of writing (article, report, message) as a new "
        "draft in the library's drafts folder, named and headed exactly as the app's own "
        "'save as draft'. Writes nothing else.",
        schemaObject(
            {{"body", stringProp("正文，Markdown / the text, Markdown")},
             {"title", stringProp("标题；不给就取正文的一级标题或要求的开头 / title; "
                                  "default: the body's first level-1 heading, else the request")},
             {"request", stringProp("用户的要求，写进稿子开头 / what the user asked for, "
                                    "recorded at the top of the draft")},
             {"scene_id", stringProp("这篇稿子来自哪个场景（可选）/ the scene it came from, "
                                     "optional")}},
            {"body"})));
    return tools;
}

bool Tools::has(const QString &name) const {
    static const QSet<QString> names = {
        QStringLiteral("search_scenes"), QStringLiteral("recall"),
        QStringLiteral("get_scene"),     QStringLiteral("list_days"),
        QStringLiteral("day_markdown"),  QStringLiteral("list_drafts"),
        QStringLiteral("get_draft"),     QStringLiteral("save_draft")};
    return names.contains(name);
}

ToolResult Tools::call(const QString &name, const Json &args) {
    try {
        m_reader.refresh();
        if (name == QStringLiteral("day_markdown"))
            return {dayMarkdownOf(args), false, std::nullopt};
        Json out;
        if (name == QStringLiteral("search_scenes"))
            out = searchScenes(args);
        else if (name == QStringLiteral("recall")) {
            out = recallScenes(args);
            return {QString::fromUtf8(dumpIndent1(out)), false, out};
        } else if (name == QStringLiteral("get_scene"))
            out = getScene(args);
        else if (name == QStringLiteral("list_days"))
            out = listDays(args);
        else if (name == QStringLiteral("list_drafts"))
            out = listDrafts(args);
        else if (name == QStringLiteral("get_draft"))
            out = getDraft(args);
        else if (name == QStringLiteral("save_draft"))
            out = saveDraft(args);
        else
            throw ToolError(bilingual(QStringLiteral("没有这个工具：%1").arg(name.left(60)),
                                      QStringLiteral("unknown tool")));
        return {QString::fromUtf8(dumpIndent1(out)), false, std::nullopt};
    } catch (const Error &e) {
        return {e.message(), true, std::nullopt};
    } catch (const std::exception &e) {
        return {bilingual(QStringLiteral("出错了：") + QString::fromUtf8(e.what()),
                          QStringLiteral("internal error")),
                true, std::nullopt};
    }
}

Json Tools::searchScenes(const Json &json) {
    const Args args(json, {QStringLiteral("query"), QStringLiteral("limit"), QStringLiteral("from"),
                           QStringLiteral("to"), QStringLiteral("category")});
    const QString query = *args.text("query", true);
    const int limit = args.integer("limit", 20, 1, kMaxSearchHits);
    const QDate from = dateArg(args, "from");
    const QDate to = dateArg(args, "to");
    const auto category = args.text("category");
    checkQuery(query);
    if (searchTerms(query).isEmpty())
        throw ToolError(bilingual(QStringLiteral("搜索词是空的"), QStringLiteral("empty query")));
    if (from.isValid() && to.isValid() && from > to)
        throw ToolError(
            bilingual(QStringLiteral("日期范围反了：from（%1）在 to（%2）之后")
                          .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)),
                      QStringLiteral("'from' is after 'to'; give the earlier day as 'from'")));
    // A category is read as the app reads stored ones (older names too); one in no row of the
    // table matches nothing and says so.
    QString cat;
    if (category && !trim(*category).isEmpty()) {
        cat = catKey(trim(*category));
        if (catRow(cat).name.isEmpty()) {
            QStringList names;
            for (const Cat &c : cats())
                names << c.name;
            throw ToolError(
                bilingual(QStringLiteral("没有这个类别：%1（可选：%2）")
                              .arg(category->left(40), names.join(u"、")),
                          QStringLiteral("unknown category; one of: %1").arg(names.join(u", "))));
        }
    }
    const QString fromKey = from.isValid() ? from.toString(Qt::ISODate) : QString();
    const QString toKey = to.isValid() ? to.toString(Qt::ISODate) : QString();
    const auto keep = [&](const Scene &s) {
        const QString day = s.dayKey();
        return (fromKey.isEmpty() || day >= fromKey) && (toKey.isEmpty() || day <= toKey) &&
               (cat.isEmpty() || s.category() == cat);
    };
    // Every hit is counted; snippets are made only for those returned.
    SearchAnswer &answer = m_reader.search().answer(query);
    answer.findAll();
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < answer.count(); ++i)
        if (keep(answer.hits()[i].scene))
            kept << i;
    const qsizetype total = kept.size();
    Json list = Json::array();
    for (qsizetype k = 0; k < total && k < limit; ++k) {
        const SearchHit h = answer.hit(kept[k]);
        list.push_back(Json{{"id", toStd(h.scene.id())},
                            {"day", toStd(h.scene.dayKey())},
                            {"time", timeSpan(h.scene)},
                            {"category", toStd(h.scene.category())},
                            {"title", toStd(h.scene.title())},
                            {"snippet", toStd(markedSnippet(h.snippet))},
                            {"tier", h.tier}});
    }
    // Each call searches afresh (and holds no hits between calls).
    m_reader.search().forgetAnswers();
    return Json{{"query", toStd(query)},
                {"total", total},
                {"returned", list.size()},
                {"hits", std::move(list)}};
}

Json Tools::recallScenes(const Json &json) {
    const Args args(
        json, {QStringLiteral("question"), QStringLiteral("scene_id"), QStringLiteral("now")});
    const QString question = trim(*args.text("question", true));
    if (question.isEmpty())
        throw ToolError(bilingual(QStringLiteral("问题是空的"), QStringLiteral("empty question")));
    // The question is read whole (not split into search terms), within the search's length.
    if (question.size() > kQueryUnits)
        throw ToolError(
            bilingual(queryBoundText(QueryBound::TooLong),
                      QStringLiteral("question too long: at most %1 characters").arg(kQueryUnits)));
    RecallInput in;
    in.question = question;
    in.now = m_now();
    if (const auto now = args.text("now")) {
        const QDateTime t = now->size() == 19 ? parseLocal(*now) : QDateTime();
        if (!t.isValid())
            throw ToolError(bilingual(
                QStringLiteral("now 应是 yyyy-MM-ddTHH:mm:ss 形式的本地时间，收到“%1”")
                    .arg(now->left(40)),
                QStringLiteral("'now' must be a local date-time like 2026-12-29T15:30:00")));
        in.now = t;
    }
    if (const auto id = args.text("scene_id"); id && !id->isEmpty()) {
        in.focus = m_reader.sceneById(*id);
        if (!in.focus)
            throw ToolError(bilingual(QStringLiteral("找不到场景 %1").arg(id->left(60)),
                                      QStringLiteral("no scene with this scene_id")));
    }
    SearchService &search = m_reader.search();
    in.scenes = search.scenes();
    if (m_reader.libraryExists())
        in.subjects = m_reader.library().subjects();
    const quint64 version = m_reader.store().viewVersion();
    if (!m_vocabulary || version != m_vocabularyVersion) {
        m_vocabulary =
            std::make_shared<const QStringList>(recallVocabulary(in.scenes, in.subjects));
        m_vocabularyVersion = version;
    }
    in.vocabulary = m_vocabulary;
    in.words = wordSearchOf(search);
    // The scenes near the question in meaning, when the user turned the vectors on: one
    // request within a short limit; without it on any failure.
    in.byMeaning = QCoro::waitFor(m_reader.embeddings().byMeaning(question));
    Json list = Json::array();
    for (const Recalled &r : recall(in))
        list.push_back(Json{{"id", toStd(r.scene.id())},
                            {"day", toStd(r.scene.dayKey())},
                            {"time", timeSpan(r.scene)},
                            {"category", toStd(r.scene.category())},
                            {"title", toStd(r.scene.title())},
                            {"why", toStd(r.why)}});
    search.forgetAnswers();
    return Json{{"question", toStd(question)}, {"scenes", std::move(list)}};
}

Json Tools::getScene(const Json &json) {
    const Args args(json, {QStringLiteral("id")});
    const QString id = *args.text("id", true);
    const std::optional<Scene> found = m_reader.sceneById(id);
    if (!found)
        throw ToolError(bilingual(QStringLiteral("找不到场景 %1").arg(id.left(60)),
                                  QStringLiteral("no scene with this id; find ids with "
                                                 "search_scenes or list_days")));
    const Scene &s = *found;
    // The note as the library holds it (the user may have edited it); only a note file inside
    // the library is read, else the note is made from the scene as the app writes it.
    // Inside means after every link: a note file that is a link out of the library, a FIFO or a
    // device is never read.
    // The recorded path may be another computer's: the note is read where it lies here.
    const QString root = m_reader.libraryPath();
    const QString rel = noteInLibrary(root, s.file());
    const QString file = rel.isEmpty() ? QString() : root + u'/' + rel;
    QString note;
    bool fromFile = false;
    if (!file.isEmpty() && file.endsWith(QStringLiteral(".md"))) {
        try {
            note = readInsideText(root, file);
            fromFile = true;
        } catch (const Error &) {
        }
    }
    if (!fromFile)
        note = noteMd(s);
    Json transcript = Json::array();
    for (const QStringList &line : s.text())
        transcript.push_back(Json{{"time", toStd(line.value(0))}, {"text", toStd(line.value(1))}});
    QString audio;
    try {
        audio = m_reader.store().playableAudio(s.stem);
    } catch (const Error &) {
    }
    Json out = Json::object();
    out["id"] = toStd(s.id());
    out["recording"] = toStd(s.stem);
    out["day"] = toStd(s.dayKey());
    out["start"] = toStd(s.startText());
    out["end"] = toStd(s.endText());
    out["time"] = timeSpan(s);
    out["duration_minutes"] = std::lround(sceneSeconds(s) / 60.0);
    out["category"] = toStd(s.category());
    out["title"] = toStd(s.title());
    out["event"] = toStd(s.event());
    out["place"] = toStd(s.place());
    out["people"] = texts(s.people());
    out["subject"] = toStd(s.subject());
    out["note"] = toStd(note);
    out["note_file"] = fromFile ? Json(toStd(file)) : Json(nullptr);
    out["minutes_md"] = toStd(s.minutesMd());
    out["minutes"] = s.minutes() ? *s.minutes() : Json(nullptr);
    out["actions"] = plainPairs(s.pairs("actions"));
    out["reminders"] = plainPairs(s.pairs("reminders"));
    out["audio_file"] = QFileInfo(audio).isFile() ? Json(toStd(audio)) : Json(nullptr);
    out["audio_offset_seconds"] = s.offset();
    out["transcript"] = std::move(transcript);
    return out;
}

Json Tools::listDays(const Json &json) {
    const Args args(json, {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("limit")});
    const QDate from = dateArg(args, "from");
    const QDate to = dateArg(args, "to");
    const int limit = args.integer("limit", 31, 1, kMaxDays);
    if (from.isValid() && to.isValid() && from > to)
        throw ToolError(
            bilingual(QStringLiteral("日期范围反了：from（%1）在 to（%2）之后")
                          .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)),
                      QStringLiteral("'from' is after 'to'; give the earlier day as 'from'")));
    Json days = Json::array();
    qsizetype matching = 0;
    for (const auto &[day, scenes] : m_reader.store().days()) {
        const QDate d = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
        if ((from.isValid() && (!d.isValid() || d < from)) ||
            (to.isValid() && (!d.isValid() || d > to)))
            continue;
        ++matching;
        if (qsizetype(days.size()) >= limit)
            continue;
        qint64 seconds = 0;
        Json list = Json::array();
        for (const Scene &s : scenes) {
            seconds += sceneSeconds(s);
            list.push_back(Json{{"id", toStd(s.id())},
                                {"time", timeSpan(s)},
                                {"category", toStd(s.category())},
                                {"title", toStd(s.title())}});
        }
        days.push_back(Json{{"day", toStd(day)},
                            {"wording", toStd(dayTitle(day))},
                            {"scene_count", scenes.size()},
                            {"recorded_minutes", std::lround(seconds / 60.0)},
                            {"scenes", std::move(list)}});
    }
    return Json{{"total_days", matching}, {"returned", days.size()}, {"days", std::move(days)}};
}

QString Tools::dayMarkdownOf(const Json &json) {
    const Args args(json, {QStringLiteral("day")});
    const QDate date = dateArg(args, "day");
    if (!date.isValid())
        throw ToolError(bilingual(QStringLiteral("缺少参数 day"), QStringLiteral("missing 'day'")));
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    for (const auto &[key, scenes] : m_reader.store().days())
        if (key == day)
            return dayMarkdown(day, scenes, dayTitle(day));
    throw ToolError(bilingual(nothingToHandOffNotice() + QStringLiteral("（%1）").arg(day),
                              QStringLiteral("no scenes on this day; list_days shows the days "
                                             "that have some")));
}

Json Tools::listDrafts(const Json &json) {
    const Args args(json, {QStringLiteral("query"), QStringLiteral("limit")});
    const auto query = args.text("query");
    const int limit = args.integer("limit", 20, 1, kMaxDrafts);
    if (query)
        checkQuery(*query);
    const QList<Draft> drafts = vorela::listDrafts(m_reader.library());
    Json list = Json::array();
    qsizetype total = 0;
    if (query && !searchTerms(*query).isEmpty()) {
        const QList<DraftHit> hits = searchDrafts(drafts, *query);
        total = hits.size();
        for (qsizetype i = 0; i < hits.size() && i < limit; ++i) {
            Json d = draftSummary(hits[i].draft);
            d["snippet"] = toStd(markedSnippet(hits[i].snippet));
            list.push_back(std::move(d));
        }
    } else {
        total = drafts.size();
        for (qsizetype i = 0; i < drafts.size() && i < limit; ++i)
            list.push_back(draftSummary(drafts[i]));
    }
    return Json{{"folder", toStd(m_reader.library().draftsDir())},
                {"total", total},
                {"returned", list.size()},
                {"drafts", std::move(list)}};
}

Json Tools::getDraft(const Json &json) {
    const Args args(json, {QStringLiteral("name")});
    const QString name = *args.text("name", true);
    // Looked up among the listed drafts, so the name never becomes a path of its own.
    for (const Draft &d : vorela::listDrafts(m_reader.library()))
        if (draftName(d) == name) {
            Json out = draftSummary(d);
            out["text"] = toStd(d.text);
            return out;
        }
    throw ToolError(
        bilingual(QStringLiteral("没有这篇成稿：%1").arg(name.left(80)),
                  QStringLiteral("no draft of this name; list_drafts gives the names")));
}

Json Tools::saveDraft(const Json &json) {
    const Args args(json, {QStringLiteral("body"), QStringLiteral("title"),
                           QStringLiteral("request"), QStringLiteral("scene_id")});
    QString body = trim(*args.text("body", true));
    const QString title = trim(args.text("title").value_or(QString()).simplified());
    const QString request = args.text("request").value_or(title);
    const auto sceneId = args.text("scene_id");
    if (body.isEmpty())
        throw ToolError(bilingual(QStringLiteral("正文是空的"), QStringLiteral("empty body")));
    if (body.size() > kMaxDraftChars || request.size() > kMaxDraftChars)
        throw ToolError(
            bilingual(QStringLiteral("正文太长了（最多 %1 字）").arg(kMaxDraftChars),
                      QStringLiteral("body too long (at most %1 characters)").arg(kMaxDraftChars)));
    std::optional<Scene> scene;
    if (sceneId && !sceneId->isEmpty()) {
        scene = m_reader.sceneById(*sceneId);
        if (!scene)
            throw ToolError(bilingual(QStringLiteral("找不到场景 %1").arg(sceneId->left(60)),
                                      QStringLiteral("no scene with this scene_id")));
    }
    if (!m_reader.libraryExists())
        throw ToolError(bilingual(
            QStringLiteral("资料文件夹还不存在：%1，先打开一次应用").arg(m_reader.libraryPath()),
            QStringLiteral("the library folder does not exist yet; open the app once")));
    // The title as the draft's first level-1 heading: the drafts unit takes the title from
    // there, and the file name from the title through safe().
    if (!title.isEmpty())
        body = QStringLiteral("# ") + title + QStringLiteral("\n\n") + body;
    const QString path = vorela::saveDraft(m_reader.library(), body, request, scene, m_now());
    return Json{{"saved", true},
                {"name", toStd(QFileInfo(path).fileName())},
                {"title", toStd(draftTitle(body, request))},
                {"path", toStd(path)}};
}

} // namespace vorela::mcp
