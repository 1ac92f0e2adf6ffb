/*
 * Answers chat requests without a model, by recognising the app's own prompts and replying from a
 * script. The system message decides the kind of request; the transcript lines, catalog rows or
 * focus block are then read back out of the prompt text. Transcript lines are tied to the script
 * by exact text, and questions to records by shared character pairs. The parsing depends on the
 * literal headings and separators of the prompts, so a change of wording there has to be repeated
 * here.
 */
#include "support/demo/demo_model.h"

#include "core/analysis/analyze.h"
#include "core/library/templates.h"
#include "core/retrieval/ask.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vorela::test {

namespace {

// Missing content, or content that is not a string, reads as an empty string, so callers can
// search the result without checking it first.
QString contentOf(const Json &message) {
    const auto it = message.find("content");
    return it != message.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// The lines "[clock] text" of a transcript as the app sends it.
struct SaidLine {
    QString clock;
    QString text;
};

QList<SaidLine> saidLines(const QString &transcript) {
    // The hour part is optional: "[1:05] 你好" and "[01:02:03] 你好" both match. Lines without a
    // leading clock, such as headings and blank lines, are dropped.
    static const QRegularExpression line(
        QStringLiteral("^\\[([0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)\\] (.*)$"));
    QList<SaidLine> out;
    for (const QString &l : transcript.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(l);
        // Trimmed because placeOf compares whole lines for equality; a stray blank at the end
        // would lose the match.
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2).trimmed()});
    }
    return out;
}

// Where a transcript line of the script is: (recording, line), or none.
struct ScriptPlace {
    int recording = -1;
    int line = -1;
};

// Only an identical line counts, not a similar one. If the same sentence occurs twice in the
// script, the first recording and its first such line win.
ScriptPlace placeOf(const QList<DemoRecording> &script, const QString &text) {
    for (int r = 0; r < script.size(); ++r) {
        const int i = int(script[r].lines.indexOf(text));
        if (i >= 0)
            return {r, i};
    }
    return {};
}

Json todos(const QList<DemoTodo> &items, const char *key, const QHash<int, QString> &clocks) {
    Json out = Json::array();
    for (const DemoTodo &t : items) {
        if (!clocks.contains(t.line))
            continue; // said outside this window
        Json item = Json::object();
        item["t"] = jstr(clocks.value(t.line));
        item["text"] = jstr(t.text);
        item[key] = jstr(t.whoOrWhen);
        out.push_back(std::move(item));
    }
    return out;
}

Json sceneJson(const DemoScene &s, const QString &start, const QString &end,
               const QHash<int, QString> &clocks) {
    Json people = Json::array();
    for (const QString &p : s.people)
        people.push_back(jstr(p));
    return Json{{"start", jstr(start)},
                {"end", jstr(end)},
                {"category", jstr(s.category)},
                {"title", jstr(s.title)},
                {"event", jstr(s.event)},
                {"place", jstr(s.place)},
                {"people", std::move(people)},
                {"subject", jstr(s.subject)},
                {"actions", todos(s.actions, "who", clocks)},
                {"reminders", todos(s.reminders, "when", clocks)}};
}

// Character pairs of a text that say something: pairs with a function word are left out,
// so "那天我说过的报价" keeps only "报价".
QSet<QString> keyPairs(const QString &text) {
    static const QString skip = QStringLiteral(
        "我你他她的了是在有说过找哪那这一段天次吗呢帮出来个么什时候吧啊呀还和跟把被给到就都也要"
        "想再问下上今昨前后记录些全部内容，。、？！：；,.?!:; \n「」（）()");
    QSet<QString> out;
    // The window slides by one character, so "预算会议" gives "预算", "算会" and "会议". A text shorter than
    // two characters gives no pairs, and a repeated pair counts once.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (skip.contains(text[i]) || skip.contains(text[i + 1]))
            continue;
        out.insert(text.mid(i, 2));
    }
    return out;
}

// One line of the catalog block: id | date time | category | title | event | people | place.
struct CatalogEntry {
    QString id, when, category, title, event, people, place;
    // The id and the time are left out, so a question scores only on what a record says about
    // itself.
    QString haystack() const { return category + title + event + people + place; }
    // "12/15 14:00"
    QString shortWhen() const {
        return when.size() >= 16 ? when.mid(5, 2) + u'/' + when.mid(8, 2) + u' ' + when.mid(11, 5)
                                 : when;
    }
};

QList<CatalogEntry> catalogOf(const QString &system) {
    QList<CatalogEntry> out;
    // Without the heading the catalog is empty, which ask() takes to mean that there are no
    // records yet.
    const qsizetype at = system.indexOf(QStringLiteral("## 全部记录目录"));
    if (at < 0)
        return out;
    const QStringList lines = system.mid(at).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        // The split needs a blank on both sides of the bar. Without the added one, a row with an
        // empty place would give six fields instead of seven and end the catalog early.
        if (line.endsWith(QStringLiteral(" |")))
            line += u' '; // the block's trailing blanks were trimmed after an empty place
        const QStringList f = line.split(QStringLiteral(" | "));
        // The first line with fewer than seven fields, a blank one included, marks the end of the
        // block.
        if (f.size() < 7)
            break;
        out.append({f[0].trimmed(), f[1].trimmed(), f[2].trimmed(), f[3].trimmed(), f[4].trimmed(),
                    f[5].trimmed(), f[6].trimmed()});
    }
    return out;
}

// The scene being looked at: its title and note, from the focus block.
struct Focus {
    QString id, title, note;
};

// None means that no scene is in focus. A focus block that lacks one of its lines still gives a
// Focus, with that field empty.
std::optional<Focus> focusOf(const QString &system) {
    const qsizetype at = system.indexOf(QStringLiteral("## 我正在看的这一段\n"));
    if (at < 0)
        return std::nullopt;
    Focus f;
    const QString block = system.mid(at);
    static const QRegularExpression id(QStringLiteral("^- id：(.*)$"),
                                       QRegularExpression::MultilineOption);
    static const QRegularExpression title(QStringLiteral("^- 标题：(.*)$"),
                                          QRegularExpression::MultilineOption);
    f.id = id.match(block).captured(1).trimmed();
    f.title = title.match(block).captured(1).trimmed();
    const QString noteHead = QStringLiteral("### 整理好的笔记\n");
    const qsizetype n = block.indexOf(noteHead);
    if (n >= 0) {
        QString note = block.mid(n + noteHead.size());
        // A note has headings of its own, so it can't simply end at the next "## ". Each known
        // follower is tried in turn and the text cut there, which leaves the note ending at the
        // earliest one present, or at the end of the prompt.
        for (const QString &end :
             {QStringLiteral("\n### 逐字稿"), QStringLiteral("\n\n## 其余录音记录"),
              QStringLiteral("\n\n## 我的录音记录"), QStringLiteral("\n\n## 全部记录目录")}) {
            const qsizetype e = note.indexOf(end);
            if (e >= 0)
                note.truncate(e);
        }
        f.note = note.trimmed();
    }
    return f;
}

// A question about what I promised: "这天我答应了谁什么？".
bool isPromiseQuestion(const QString &q) {
    for (const char16_t *w : {u"答应", u"承诺", u"说好"})
        if (q.contains(QString::fromUtf16(w)))
            return true;
    return false;
}

// One scene in view with the to-dos that are mine.
struct Promises {
    QString id, time, title;
    QStringList people;
    QStringList todos;
};

// A to-do is mine when nobody else was named for it.
bool isMine(const QString &who) {
    return who.isEmpty() || who == QStringLiteral("我");
}

// The scenes in view as the prompt's JSON block lists them (the focused scene is not among
// them), with their own to-dos.
QList<Promises> promisesInView(const QString &system) {
    QList<Promises> out;
    for (const QString &head : {QStringLiteral("## 其余录音记录（背景）（JSON）\n"),
                                QStringLiteral("## 我的录音记录（JSON）\n")}) {
        const qsizetype at = system.indexOf(head);
        if (at < 0)
            continue;
        QString block = system.mid(at + head.size());
        // The JSON ends where the next section starts; anything left behind it would make the
        // parse fail.
        if (const qsizetype end = block.indexOf(QStringLiteral("\n\n## ")); end >= 0)
            block.truncate(end);
        // Parsing without exceptions: broken JSON comes back as a discarded value, which is not an
        // array, and the block is skipped.
        const Json list = Json::parse(block.toStdString(), nullptr, false);
        if (!list.is_array())
            continue;
        for (const Json &o : list) {
            if (!o.is_object())
                continue;
            Promises p;
            p.id = fromStd(o.value("id", std::string()));
            // Keeps the clock only: "2024-12-15 14:00" becomes "14:00", and a shorter string
            // becomes empty.
            p.time = fromStd(o.value("time", std::string())).mid(11, 5);
            p.title = fromStd(o.value("title", std::string()));
            for (const Json &who : o.value("people", Json::array()))
                if (who.is_string())
                    p.people << fromStd(who.get<std::string>());
            for (const Json &a : o.value("actions", Json::array()))
                if (a.is_object() && isMine(fromStd(a.value("who", std::string()))))
                    p.todos << fromStd(a.value("text", std::string()));
            out.append(p);
        }
    }
    return out;
}

// The focused scene's to-dos, from the script it was made from (the focus block carries the
// note, not the to-dos).
Promises promisesOfFocus(const Focus &focus, const QString &system) {
    Promises p;
    p.id = focus.id;
    p.title = focus.title;
    // Skips the date and captures the clock, so the time has the same form as in promisesInView
    // and the two can be sorted together.
    static const QRegularExpression when(QStringLiteral("^- 时间：\\S+ (\\d{2}:\\d{2})"),
                                         QRegularExpression::MultilineOption);
    const qsizetype at = system.indexOf(QStringLiteral("## 我正在看的这一段\n"));
    p.time = when.match(system.mid(at)).captured(1);
    for (const DemoRecording &r : demoRecordings())
        for (const DemoScene &s : r.scenes)
            if (s.title == focus.title) {
                p.people = s.people;
                for (const DemoTodo &t : s.actions)
                    if (isMine(t.whoOrWhen))
                        p.todos << t.text;
                return p;
            }
    return p;
}

QString promiseAnswer(const QString &system, const std::optional<Focus> &focus) {
    QList<Promises> scenes = promisesInView(system);
    if (focus)
        scenes.prepend(promisesOfFocus(*focus, system));
    // Clock times with two-digit hours sort correctly as text ("09:30" before "14:00"). The sort
    // is stable, so at equal times the focused scene, put in front above, stays first.
    std::stable_sort(scenes.begin(), scenes.end(),
                     [](const Promises &a, const Promises &b) { return a.time < b.time; });
    QString out;
    QStringList ids;
    for (const Promises &p : scenes) {
        if (p.todos.isEmpty())
            continue;
        const QString to = p.people.isEmpty()
                               ? QString()
                               : QStringLiteral("（答应") + p.people.join(QStringLiteral("、")) +
                                     QStringLiteral("）");
        out += QStringLiteral("- **") + p.time + u' ' + p.title + QStringLiteral("**") + to +
               QStringLiteral("：") + p.todos.join(QStringLiteral("；")) + u'\n';
        // Every scene with a to-do is written out, but the closing marker names five ids at most.
        if (ids.size() < 5)
            ids << p.id;
    }
    if (out.isEmpty())
        return QStringLiteral("这天的记录里没有你答应下来要做的事。");
    return QStringLiteral("这天你答应下来的事：\n\n") + out + QStringLiteral("\n[[找到: ") +
           ids.join(QStringLiteral(", ")) + QStringLiteral("]]");
}

bool isFindQuestion(const QString &q) {
    for (const char16_t *w : {u"找", u"哪", u"那次", u"那天", u"说过", u"提到", u"什么时候", u"谁"})
        if (q.contains(QString::fromUtf16(w)))
            return true;
    return false;
}

// The bullet points of a note, without their marks.
QStringList bulletsOf(const QString &note) {
    QStringList out;
    for (QString line : note.split(u'\n')) {
        line = line.trimmed();
        // Lines are trimmed first, so indented points count too. "- **报价**：三万" becomes "报价：三万".
        if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* ")))
            out << line.mid(2).remove(QStringLiteral("**")).trimmed();
    }
    return out;
}

} // namespace

DemoModel::DemoModel(QList<DemoRecording> script) : m_script(std::move(script)) {}

DemoModel::Kind DemoModel::kindOf(const Json &messages) {
    if (!messages.is_array() || messages.empty())
        return Kind::Other;
    const QString system = contentOf(messages.front());
    // The first 40 characters are enough to tell these prompts by their fixed beginning, whatever
    // follows. The note prompt is compared over its whole instruction instead, as note() cuts
    // exactly that length off to reach the template.
    if (system.startsWith(cutPrompt({}).left(40)))
        return Kind::Cut;
    if (system.startsWith(Analyzer::noteInstruction()))
        return Kind::Note;
    if (system.startsWith(askInstructions().left(40)))
        return Kind::Ask;
    return Kind::Other;
}

QString DemoModel::answer(const Json &request) const {
    const auto it = request.find("messages");
    const Json messages = it != request.end() ? *it : Json::array();
    // An absent or empty message list is Kind::Other, so the other cases can take front() and
    // back() without a check.
    switch (kindOf(messages)) {
    case Kind::Cut:
        return cut(contentOf(messages.back()));
    case Kind::Note:
        return note(contentOf(messages.front()), contentOf(messages.back()));
    case Kind::Ask:
        return ask(messages);
    case Kind::Other:
        break;
    }
    // The settings dialog's connection test and anything else.
    return QStringLiteral("你好，我是演示用的阿禾，连接没问题。");
}

QString DemoModel::cut(const QString &transcript) const {
    const QList<SaidLine> said = saidLines(transcript);
    if (said.isEmpty())
        return QStringLiteral("{\"scenes\":[]}");

    // Scenes of the script in the order their lines appear in this window, each with the
    // clock times of its lines here.
    struct Found {
        int recording, scene;
        QString start, end;
        QHash<int, QString> clocks; // script line -> clock time
    };
    QList<Found> found;
    for (const SaidLine &l : said) {
        const ScriptPlace p = placeOf(m_script, l.text);
        // Lines that are not in the script are passed over; they neither open a scene nor stretch
        // one.
        if (p.recording < 0)
            continue;
        const int scene = m_script[p.recording].sceneOfLine(p.line);
        auto f = std::find_if(found.begin(), found.end(), [&](const Found &x) {
            return x.recording == p.recording && x.scene == scene;
        });
        if (f == found.end()) {
            found.append({p.recording, scene, l.clock, l.clock, {}});
            // The append may move the list's storage, so the iterator is taken anew.
            f = found.end() - 1;
        }
        // The end moves with each further line. Lines of one scene at 00:05, 00:09 and 00:31 give
        // 00:05 to 00:31, and a line of another scene in between does not split it in two.
        f->end = l.clock;
        f->clocks.insert(p.line, l.clock);
    }

    Json scenes = Json::array();
    for (const Found &f : found)
        scenes.push_back(
            sceneJson(m_script[f.recording].scenes[f.scene], f.start, f.end, f.clocks));
    // One recognised line is enough to skip this fallback. The empty clock map passed below leaves
    // the plain scene without actions or reminders.
    if (found.isEmpty()) {
        // A transcript from outside the script: one plain scene over the whole window.
        DemoScene plain;
        plain.category = QStringLiteral("自言自语");
        plain.title = said.front().text.left(12);
        plain.event = QStringLiteral("录下的一段话，从「") + said.front().text.left(20) +
                      QStringLiteral("」说起");
        scenes.push_back(sceneJson(plain, said.front().clock, said.back().clock, {}));
    }
    return QStringLiteral("```json\n") + fromStd(Json{{"scenes", scenes}}.dump(2)) +
           QStringLiteral("\n```");
}

QString DemoModel::note(const QString &system, const QString &user) const {
    // 6 is the length of the heading with its line break, so the transcript starts on the line
    // after it.
    QString transcript = user.mid(user.indexOf(QStringLiteral("## 转写\n")) + 6);
    // What follows this heading is not part of the transcript, and must not vote below or be
    // quoted in the note.
    if (const qsizetype h = transcript.indexOf(QStringLiteral("\n\n## 以前对")); h >= 0)
        transcript.truncate(h);
    const QList<SaidLine> said = saidLines(transcript);

    // The scripted scene most of these lines belong to.
    QHash<QPair<int, int>, int> votes;
    // One vote per recognised line. With five lines from one scene and two from its neighbour, the
    // note of the first is used, so a few lines over the edge of a scene do no harm.
    for (const SaidLine &l : said) {
        const ScriptPlace p = placeOf(m_script, l.text);
        if (p.recording >= 0)
            ++votes[{p.recording, m_script[p.recording].sceneOfLine(p.line)}];
    }
    if (!votes.isEmpty()) {
        auto best = votes.constBegin();
        for (auto it = votes.constBegin(); it != votes.constEnd(); ++it)
            if (it.value() > best.value())
                best = it;
        const QString &n = m_script[best.key().first].scenes[best.key().second].note;
        // A scripted scene without a note falls through to the template below.
        if (!n.isEmpty())
            return QStringLiteral("```markdown\n") + n + QStringLiteral("\n```");
    }

    // Anything else: the template's first headings, filled with what was said.
    QStringList headings;
    // Relies on kindOf having found the instruction at the very start of the system message; the
    // rest is the template.
    const QString tmpl = system.mid(Analyzer::noteInstruction().size());
    for (const QString &line : tmpl.split(u'\n'))
        if (line.startsWith(QStringLiteral("## ")))
            headings << line;
    if (headings.isEmpty())
        headings << QStringLiteral("## 要点");
    QString out = headings.front() + u'\n';
    for (qsizetype i = 0; i < std::min<qsizetype>(3, said.size()); ++i)
        out += QStringLiteral("- ") + said[i].text + u'\n';
    // Only with more than three lines is the last one not quoted already. Four lines put the first
    // three under the first heading and the fourth under the second.
    if (headings.size() > 1 && said.size() > 3)
        out += u'\n' + headings[1] + QStringLiteral("\n- ") + said.back().text + u'\n';
    return out.trimmed();
}

QString DemoModel::ask(const Json &messages) const {
    const QString system = contentOf(messages.front());
    const QString question = contentOf(messages.back()).trimmed();
    const QList<CatalogEntry> catalog = catalogOf(system);
    const std::optional<Focus> focus = focusOf(system);

    // Catalog entries ranked by the key pairs of the question they contain.
    const QSet<QString> pairs = keyPairs(question);
    // The pointers refer into `catalog`, which is const and lives until the function returns.
    QList<QPair<int, const CatalogEntry *>> ranked;
    for (const CatalogEntry &e : catalog) {
        const QString hay = e.haystack();
        int score = 0;
        for (const QString &p : pairs)
            score += hay.contains(p) ? 1 : 0;
        if (score > 0)
            ranked.append({score, &e});
    }
    // Stable, so entries with equal scores keep their catalog order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });

    // Has to come before the find check: "我答应了谁什么" also contains "谁" and would be answered as a
    // search.
    if (isPromiseQuestion(question))
        return promiseAnswer(system, focus);
    if (isFindQuestion(question)) {
        if (ranked.isEmpty())
            return QStringLiteral("翻遍了记录，没找到对得上的。换个说法试试，比如说出当时在场的人、"
                                  "地点或者聊的事。");
        const int best = ranked.front().first;
        QString out = QStringLiteral("找到了，应该是这段：\n\n");
        QStringList ids;
        for (const auto &[score, e] : ranked) {
            // At most three hits, each with at least half the best score. With a best of 5, a
            // score of 3 stays (6 against 5) and a 2 ends the loop (4 against 5); the sort above
            // makes stopping there right.
            if (ids.size() == 3 || score * 2 < best)
                break;
            out += QStringLiteral("- **") + e->shortWhen() + u' ' + e->title +
                   QStringLiteral("**：") + e->event + u'\n';
            ids << e->id;
        }
        return out + QStringLiteral("\n[[找到: ") + ids.join(QStringLiteral(", ")) +
               QStringLiteral("]]");
    }

    // A writing task about the scene being looked at.
    if (focus && !focus->note.isEmpty()) {
        const QStringList bullets = bulletsOf(focus->note);
        // A short post: the title and the first two points of the note, or the title alone when it
        // has none.
        if (question.contains(QStringLiteral("朋友圈"))) {
            QString out = focus->title + QStringLiteral("。\n\n");
            for (qsizetype i = 0; i < std::min<qsizetype>(2, bullets.size()); ++i)
                out += bullets[i] + QStringLiteral("\n\n");
            return out.trimmed();
        }
        return QStringLiteral("# ") + focus->title + QStringLiteral("\n\n") + focus->note +
               QStringLiteral("\n\n——以上照着这段的笔记整理；演示里的阿禾只会照笔记改写，"
                              "接上真的模型就会按你的要求写成成品。");
    }

    if (catalog.isEmpty())
        return QStringLiteral("这里还没有记录。等录音卡同步完、整理好以后再问我。");

    // A question about a day, or about a topic.
    QList<const CatalogEntry *> picked;
    QString heading;
    // Today is tried first and the loop stops at the first word found, so a question naming both
    // days is answered for today.
    for (const auto &[word, days] :
         {std::pair{QStringLiteral("今天"), 0}, std::pair{QStringLiteral("昨天"), 1}}) {
        if (!question.contains(word))
            continue;
        // Works as a prefix test because the catalog writes its times with the date first, in this
        // same form.
        const QString day = QDate::currentDate().addDays(-days).toString(u"yyyy-MM-dd"_qs);
        for (const CatalogEntry &e : catalog)
            if (e.when.startsWith(day))
                picked << &e;
        heading = word + QStringLiteral("录下来的有 %1 段：").arg(picked.size());
        break;
    }
    // The heading, not the picks, tells whether a day was named. A named day without records
    // therefore skips the topic ranking and goes on to the general list below.
    if (heading.isEmpty()) {
        for (const auto &[score, e] : ranked)
            if (picked.size() < 5)
                picked << e;
        heading = picked.isEmpty() ? QString() : QStringLiteral("跟这个有关的记录：");
    }
    // Reached for a day without records or a topic without hits. The first five catalog rows are
    // shown in their given order, and the heading replaces one that would announce 0 records.
    if (picked.isEmpty()) {
        for (const CatalogEntry &e : catalog)
            if (picked.size() < 5)
                picked << &e;
        heading = QStringLiteral("记录里没有直接说到这个。最近的几段是：");
    }
    QString out = heading + QStringLiteral("\n\n");
    for (const CatalogEntry *e : picked)
        out += QStringLiteral("- ") + e->shortWhen() + u' ' + e->title + QStringLiteral("：") +
               e->event + u'\n';
    return out.trimmed();
}

} // namespace vorela::test
