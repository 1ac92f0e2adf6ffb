// Analyzer::run and Analyzer::note: the model requests of the analysis and the scene maps
// built from their answers.
#include "core/analysis/analyze.h"

#include "core/analysis/llm.h"
#include "core/base/text.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/scene.h"

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

const QRegularExpression &clockTime() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^\\d{1,2}:\\d\\d(:\\d\\d)?\\z"));
    return re;
}

// A scene's time read from the answer and kept inside its window [lo, hi]; `fallback` when
// the value is no clock time.
double placed(const QDateTime &t0, const Json &value, double lo, double hi, double fallback) {
    const QString text = asText(value);
    if (!clockTime().match(text).hasMatch())
        return fallback;
    const double v = Analyzer::offset(t0, text);
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

QString spokenOf(const QStringList &line) {
    return line.size() > 1 ? line[1] : QString();
}
QString clockOf(const QStringList &line) {
    return line.isEmpty() ? QString() : line[0];
}

struct Cut {
    Json s;
    double a;
    double b;
};

bool isRowName(const QString &name) {
    return std::any_of(cats().begin(), cats().end(), [&](const Cat &c) { return c.name == name; });
}

} // namespace

Analyzer::Analyzer(Library *library, Chat chat, AnalyzerLimits limits)
    : m_library(library), m_chat(std::move(chat)), m_limits(limits) {}

Analyzer Analyzer::of(Library *library, Llm *llm, AnalyzerLimits limits) {
    return Analyzer(
        library,
        [llm](QString system, QString user) {
            return llm->chat(std::move(system), std::move(user));
        },
        limits);
}

QCoro::Task<Json> Analyzer::run(QString stem, Json result, Progress progress) {
    m_dropped = 0;
    m_uncut = 0;
    const Lines lines = linesOf(memberOf(result, "lines"));
    if (lines.isEmpty())
        co_return Json::array();

    const QDateTime t0 = startOf(result, lines);
    QList<double> offsets;
    offsets.reserve(lines.size());
    for (const QStringList &line : lines)
        offsets << offset(t0, clockOf(line));

    const QStringList subjects = m_library->subjects();
    const QString prompt = cutPrompt(subjects);

    // Lines past the last window asked about belong to no scene.
    QList<Window> asked = windows(lines, m_limits);
    if (m_limits.maxWindows >= 1 && asked.size() > m_limits.maxWindows) {
        asked.resize(m_limits.maxWindows);
        m_uncut = int(lines.size()) - 1 - asked.last().to;
    }
    const qsizetype covered = lines.size() - m_uncut;

    QList<Cut> cuts;
    for (const Window &w : asked) {
        QStringList text;
        for (int i = w.from; i <= w.to; ++i)
            text << u'[' + clockOf(lines[i]) + QStringLiteral("] ") + spokenOf(lines[i]);
        const QString user = firstUnits(text.join(u'\n'), m_limits.longestWindow);
        const QString answer = co_await m_chat(prompt, user);
        const double lo = offsets[w.from];
        const double hi = offsets[w.to];
        for (Json &s : parseScenes(answer)) {
            const double start = placed(t0, memberOf(s, "start"), lo, hi, lo);
            const double end = placed(t0, memberOf(s, "end"), lo, hi, hi);
            cuts.append({std::move(s), std::min(start, end), std::max(start, end)});
        }
    }
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const Cut &x, const Cut &y) { return x.a < y.a; });
    if (cuts.size() > m_limits.maxScenes) {
        m_dropped = int(cuts.size()) - m_limits.maxScenes;
        cuts.resize(m_limits.maxScenes);
    }

    Json maps = Json::array();
    for (qsizetype k = 0; k < cuts.size(); ++k) {
        const Cut &cut = cuts[k];
        const Json &s = cut.s;
        const double next =
            k + 1 < cuts.size() ? cuts[k + 1].a : std::numeric_limits<double>::infinity();
        const double upper = std::max(cut.b + 1, next);
        const QDateTime startTime = t0.addSecs(qint64(std::round(cut.a)));
        const QDateTime endTime = t0.addSecs(qint64(std::round(cut.b)));

        QString category = catKey(asText(memberOf(s, "category")));
        if (category != noiseCat() && !isRowName(category))
            category = chatCat().name;

        const QString subject =
            category == fieldCat().name
                ? firstUnits(trim(asText(memberOf(s, "subject"))), m_limits.subjectChars)
                : QString();

        Json people = Json::array();
        for (const QString &p : strs(memberOf(s, "people")))
            people.push_back(jstr(p));

        Lines own;
        for (qsizetype i = 0; i < covered; ++i) {
            if (cut.a <= offsets[i] && offsets[i] < upper)
                own << lines[i];
        }

        Json m = Json::object();
        m["id"] = jstr(sceneId(startTime, stem));
        m["recording"] = jstr(stem);
        m["offset"] = cut.a;
        m["start"] = jstr(iso(startTime));
        m["end"] = jstr(iso(endTime));
        m["category"] = jstr(category);
        m["title"] = jstr(firstUnits(trim(asText(memberOf(s, "title"))), m_limits.titleChars));
        m["event"] = jstr(trim(asText(memberOf(s, "event"))));
        m["place"] = jstr(trim(asText(memberOf(s, "place"))));
        m["people"] = std::move(people);
        m["subject"] = jstr(subject);
        m["reminders"] = pairs(memberOf(s, "reminders"), "when");
        m["actions"] = dedupeActions(pairs(memberOf(s, "actions"), "who"),
                                     pairs(memberOf(s, "reminders"), "when"));
        m["text"] = linesJson(own);
        m["body"] = "";
        maps.push_back(std::move(m));
    }

    const SpeakerNames names = speakersOf(result);
    const int count = int(maps.size());
    for (int k = 0; k < count; ++k) {
        if (progress)
            progress(k, count);
        const Scene scene(maps[k], stem);
        const QString body = co_await note(scene, names);
        maps[k]["body"] = jstr(body);
    }
    co_return maps;
}

QCoro::Task<QString> Analyzer::note(Scene scene, SpeakerNames names) {
    const QString cat = catKey(scene.category());
    QStringList transcriptLines;
    // Whether a scene is long enough for a note is decided on its words alone: naming a
    // speaker never turns a scene without a note into one with a note.
    qsizetype spoken = 0;
    for (const QStringList &line : scene.text()) {
        transcriptLines << promptLine(line, names);
        spoken += promptLine(line.mid(0, 2), {}).size() + (spoken > 0 ? 1 : 0);
    }
    const QString transcript = transcriptLines.join(u'\n');
    if (cat == noiseCat() || spoken < m_limits.shortestNote)
        co_return QString();

    const QString start = firstUnits(scene.startText(), 16).replace(u'T', u' ');
    QStringList header;
    header << QStringLiteral("时间：") + start + QStringLiteral("–") + scene.endText().mid(11, 5);
    if (!scene.place().isEmpty())
        header << QStringLiteral("地点：") + scene.place();
    const QStringList people = scene.people();
    if (!people.isEmpty())
        header << QStringLiteral("人物：") + people.join(QStringLiteral("、"));
    header << QStringLiteral("事件：") + scene.event();
    const QString subject = scene.subject();
    if (!subject.isEmpty())
        header << QStringLiteral("调研对象：") + subject;

    QString user = QStringLiteral("## 这一段\n") + header.join(u'\n') +
                   QStringLiteral("\n\n## 转写\n") + firstUnits(transcript, m_limits.longestNote);
    if (cat == fieldCat().name && !subject.isEmpty()) {
        const QString history = m_library->subjectHistory(subject, scene.id());
        if (!history.isEmpty())
            user += QStringLiteral("\n\n## 以前对「") + subject +
                    QStringLiteral("」的调研记录（当背景，用来对比，不要抄进这次的关键信息）\n") +
                    history;
    }
    const QString system = noteInstruction() + m_library->templateFor(cat);
    const QString answer = co_await m_chat(system, user);
    co_return stripFence(answer);
}

} // namespace vorela
