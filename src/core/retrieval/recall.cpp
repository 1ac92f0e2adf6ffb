#include "core/retrieval/recall.h"

#include "core/base/text.h"
#include "core/library/templates.h"
#include "core/retrieval/posting_index.h"
#include "core/retrieval/search_service.h"
#include "core/retrieval/time_words.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorela {

namespace {

constexpr double kFusionK = 60;
// How much a term counts by where it was found (title or event, note and the like,
// transcript), as the search's tiers rank them.
constexpr double kTierWeight[3] = {1.0, 0.8, 0.5};
// Terms looked up per question: each is one search over every scene.
constexpr qsizetype kMostTerms = 16;
// Only the head of a long question is read for time words, names and terms (a pasted page
// would cost a regular-expression pass per unit and name no recording the head does not).
constexpr qsizetype kQuestionUnits = 400;

// Words of a question that name a category, with the row they name. Longest first where one
// holds another, so that 开会 is read before 会.
const QList<std::pair<QString, QString>> &categoryWords() {
    static const QList<std::pair<QString, QString>> words = [] {
        const char *const table[][2] = {
            {"开会", "开会"},     {"会议", "开会"},         {"例会", "开会"},
            {"复盘会", "开会"},   {"什么会", "开会"},       {"的会", "开会"},
            {"个会", "开会"},     {"分享", "我的分享"},     {"演讲", "我的分享"},
            {"讲课", "我的分享"}, {"路演", "我的分享"},     {"洽谈", "商务洽谈"},
            {"谈判", "商务洽谈"}, {"谈生意", "商务洽谈"},   {"谈合作", "商务洽谈"},
            {"调研", "现场调研"}, {"走访", "现场调研"},     {"参观", "现场调研"},
            {"考察", "现场调研"}, {"拜访", "现场调研"},     {"讲座", "听课讲座"},
            {"听课", "听课讲座"}, {"上课", "听课讲座"},     {"群聊", "多人群聊"},
            {"聊天", "多人群聊"}, {"饭局", "多人群聊"},     {"闲聊", "多人群聊"},
            {"电话", "打电话"},   {"通话", "打电话"},       {"感悟", "个人感悟"},
            {"感想", "个人感悟"}, {"自言自语", "自言自语"}, {"备忘", "自言自语"},
            {"生活", "生活日常"}, {"日常", "生活日常"},     {"买菜", "生活日常"},
            {"家务", "生活日常"},
        };
        QList<std::pair<QString, QString>> out;
        for (const auto &row : table)
            out.append({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        for (const Cat &c : cats()) {
            out.append({c.name, c.name});
            if (c.folder != c.name)
                out.append({c.folder, c.name});
        }
        for (const auto &[old, row] : catAliases())
            out.append({old, row});
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
            return a.first.size() > b.first.size();
        });
        return out;
    }();
    return words;
}

// Question words, pronouns, particles and the verbs of asking: they say nothing about which
// recording is meant. Longest first.
const QStringList &stopWords() {
    static const QStringList words = [] {
        QStringList out;
        for (const char *w :
             {"什么时候", "是什么", "什么",   "怎么样", "怎么",   "为什么", "哪一天", "哪天",
              "哪次",     "哪里",   "哪儿",   "哪个",   "哪些",   "哪一段", "哪段",   "多少",
              "几次",     "几个",   "是不是", "有没有", "有一次", "一次",   "那次",   "那天",
              "那段",     "这段",   "那个",   "这个",   "时候",   "我们",   "你们",   "他们",
              "咱们",     "帮我",   "找出来", "找一下", "一下",   "找找",   "记得",   "提到",
              "提过",     "说过",   "讲过",   "聊过",   "谈过",   "谈了",   "聊了",   "说了",
              "讲了",     "关于",   "录音",   "记录",   "内容",   "事情",   "看到",   "还有",
              "之前",     "以前",   "后来",   "当时",   "答应过", "一些",   "所有",   "全部",
              "的事",     "我",     "你",     "他",     "她",     "它",     "的",     "了",
              "吗",       "呢",     "吧",     "啊",     "呀",     "过",     "和",     "跟",
              "与",       "同",     "在",     "是",     "有",     "说",     "讲",     "谈",
              "聊",       "找",     "去",     "到",     "给",     "对",     "把",     "被",
              "就",       "都",     "也",     "还",     "又",     "才",     "么",     "嘛",
              "哪",       "谁",     "几",     "次",     "那",     "这",     "个",     "些"})
            out << QString::fromUtf8(w);
        std::stable_sort(out.begin(), out.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return out;
    }();
    return words;
}

bool isWordUnit(QChar c) {
    return c.isLetterOrNumber();
}

// Blanks out [at, at + n) of text (with spaces) where mask says it is still free.
void blank(QString &text, qsizetype at, qsizetype n) {
    for (qsizetype i = at; i < at + n && i < text.size(); ++i)
        text[i] = u' ';
}

// Finds each word of `words` in `text` (both folded), longest first, blanking what it took.
template <typename F> void takeWords(QString &text, const QStringList &words, F found) {
    for (const QString &w : words) {
        if (w.size() < 2)
            continue;
        for (qsizetype at = text.indexOf(w); at >= 0; at = text.indexOf(w, at + w.size())) {
            found(w);
            blank(text, at, w.size());
        }
    }
}

QString folded(const QString &s) {
    return fold(trim(s));
}

struct Reading {
    TimeWords time;
    RecallQuery query;
};

Reading readQuestion(const QString &whole, const QDateTime &now, const QStringList &vocabulary) {
    const QString question = whole.left(kQuestionUnits);
    Reading r;
    QString rest = fold(question);
    r.time = readTimeWords(question, now);
    for (const TimeRange &range : r.time.ranges)
        blank(rest, range.at, range.word.size());
    if (!r.time.orderWord.isEmpty())
        for (qsizetype at = rest.indexOf(fold(r.time.orderWord)); at >= 0;
             at = rest.indexOf(fold(r.time.orderWord), at + 1))
            blank(rest, at, r.time.orderWord.size());

    // Names as the scenes write them: the longest first, so 甲公司仓库 wins over 甲公司.
    QStringList names = vocabulary;
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QHash<QString, QString> byFolded;
    QStringList foldedNames;
    for (const QString &n : names) {
        const QString f = folded(n);
        if (f.size() < 2 || byFolded.contains(f))
            continue;
        byFolded.insert(f, trim(n));
        foldedNames << f;
    }
    takeWords(rest, foldedNames, [&](const QString &f) {
        if (!r.query.names.contains(byFolded.value(f)))
            r.query.names << byFolded.value(f);
    });
    for (const auto &[word, row] : categoryWords()) {
        const QString f = fold(word);
        for (qsizetype at = rest.indexOf(f); at >= 0; at = rest.indexOf(f, at + f.size())) {
            if (!r.query.categories.contains(row))
                r.query.categories << row;
            blank(rest, at, f.size());
        }
    }
    for (const QString &w : stopWords())
        for (qsizetype at = rest.indexOf(w); at >= 0; at = rest.indexOf(w, at + w.size()))
            blank(rest, at, w.size());

    // What is left, in runs of letters and digits: a short run is a term as it stands; a
    // longer one is also looked up by its pairs of units, so a loose wording (小团队决策快)
    // still meets the note that says 小团队 and 决策.
    QStringList terms;
    QStringList pairs;
    for (qsizetype i = 0; i < rest.size();) {
        if (!isWordUnit(rest[i])) {
            ++i;
            continue;
        }
        // Letters and digits apart from Chinese characters: ABC项目 is abc and 项目.
        const bool asciiRun = rest[i].unicode() < 128;
        qsizetype j = i;
        while (j < rest.size() && isWordUnit(rest[j]) && (rest[j].unicode() < 128) == asciiRun)
            ++j;
        const QString run = rest.mid(i, j - i);
        const bool ascii =
            std::all_of(run.begin(), run.end(), [](QChar c) { return c.unicode() < 128; });
        if (run.size() >= 2 && (ascii || run.size() <= 4))
            terms << run;
        if (!ascii && run.size() >= 3)
            for (qsizetype k = 0; k + 2 <= run.size(); ++k)
                pairs << run.mid(k, 2);
        i = j;
    }
    for (const QString &p : pairs)
        if (!terms.contains(p))
            terms << p;
    terms.removeDuplicates();
    std::stable_sort(terms.begin(), terms.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    if (terms.size() > kMostTerms)
        terms = terms.mid(0, kMostTerms);
    r.query.terms = terms;
    return r;
}

// A text of a scene's map as stored, without making a QString (recall reads a few keys of
// every scene of a big library per question); none when absent or not a text.
const std::string *rawText(const Json &map, const char *key) {
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

QStringList vocabularyOf(const QList<Scene> &scenes, const QStringList &subjects) {
    // Most scenes carry names others carry too: each distinct text is made a QString once.
    std::unordered_set<std::string> seen;
    QSet<QString> taken;
    QStringList out;
    const auto add = [&](const QString &name) {
        if (name.size() >= 2 && !taken.contains(name)) {
            taken.insert(name);
            out << name;
        }
    };
    const auto addRaw = [&](const std::string &name) {
        if (name.size() >= 2 && seen.insert(name).second)
            add(trim(QString::fromStdString(name)));
    };
    for (const QString &s : subjects)
        add(trim(s));
    for (const Scene &s : scenes) {
        const Json &m = s.map();
        if (!m.is_object())
            continue;
        // One walk over the keys (the map keeps them in a list).
        for (auto it = m.begin(); it != m.end(); ++it) {
            const std::string &key = it.key();
            if (key == "subject" || key == "place") {
                if (it->is_string())
                    addRaw(it->get_ref<const std::string &>());
            } else if (key == "people" && it->is_array()) {
                for (const Json &p : *it)
                    if (p.is_string())
                        addRaw(p.get_ref<const std::string &>());
            }
        }
    }
    return out;
}

std::string_view startKey(const Scene &s) {
    const std::string *t = rawText(s.map(), "start");
    return t ? std::string_view(*t).substr(0, 19) : std::string_view();
}

std::string localText(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

// What is kept per scene that some signal found.
struct Candidate {
    qsizetype at = 0; // in the scenes given: newest first, so a lower place is newer
    double names = 0, words = 0;
    double meaning = 0; // 1 / place among the closest in meaning
    double fused = 0;
    // Which names (the question's names, then its categories) and which terms it holds.
    quint64 nameBits = 0;
    quint32 termBits = 0;
    int range = -1; // the first range holding it
    bool strong = false;
    QString sortKey;
};

// Ranks for reciprocal rank fusion: by score, ties to the newer scene.
void fuse(std::vector<Candidate *> list, double Candidate::*score) {
    std::erase_if(list, [&](const Candidate *c) { return c->*score <= 0; });
    std::sort(list.begin(), list.end(), [&](const Candidate *a, const Candidate *b) {
        if (a->*score != b->*score)
            return a->*score > b->*score;
        return a->at < b->at;
    });
    for (size_t r = 0; r < list.size(); ++r)
        list[r]->fused += 1.0 / (kFusionK + double(r + 1));
}

} // namespace

QStringList recallVocabulary(const QList<Scene> &scenes, const QStringList &subjects) {
    return vocabularyOf(scenes, subjects);
}

RecallQuery readRecallQuery(const QString &question, const QDateTime &now,
                            const QStringList &vocabulary) {
    return readQuestion(question, now, vocabulary).query;
}

QList<Recalled> recall(const RecallInput &in) {
    const QList<Scene> &scenes = in.scenes;
    QStringList vocabulary;
    if (in.use.names)
        vocabulary = in.vocabulary ? *in.vocabulary : vocabularyOf(scenes, in.subjects);
    const Reading reading = readQuestion(in.question, in.now, vocabulary);
    const RecallQuery &q = reading.query;
    const bool useTime = in.use.time && !reading.time.ranges.isEmpty();
    const TimeOrder order = in.use.time ? reading.time.order : TimeOrder::None;

    QHash<const Json *, qsizetype> placeOf;
    placeOf.reserve(scenes.size());
    for (qsizetype i = 0; i < scenes.size(); ++i)
        placeOf.insert(scenes[i].data.get(), i);
    // Dense slots: a category or a month can make thousands of candidates.
    std::vector<qint32> slotOf(size_t(scenes.size()), -1);
    std::vector<Candidate> found;
    const auto candidate = [&](qsizetype at) -> Candidate & {
        qint32 &slot = slotOf[size_t(at)];
        if (slot < 0) {
            slot = qint32(found.size());
            found.push_back(Candidate{});
            found.back().at = at;
        }
        return found[size_t(slot)];
    };
    const auto bit = [](qsizetype k) { return k < 64 ? quint64(1) << k : 0; };
    const double n = double(std::max<qsizetype>(scenes.size(), 1));
    const auto idf = [n](qsizetype df) { return std::log(1.0 + n / double(1 + df)); };

    // Names: a scene carries a name outside its transcript; a mention in the transcript only
    // counts as a word.
    if (in.use.names && in.words) {
        for (qsizetype k = 0; k < q.names.size(); ++k) {
            const QList<WordHit> hits = in.words(fold(q.names[k]));
            const double weight = idf(hits.size());
            for (const WordHit &h : hits) {
                const auto at = placeOf.find(h.scene.data.get());
                if (at == placeOf.end())
                    continue;
                Candidate &c = candidate(*at);
                if (h.tier <= 1) {
                    c.names += weight;
                    c.nameBits |= bit(k);
                } else if (in.use.words) {
                    c.words += weight * kTierWeight[2];
                }
            }
        }
    }
    if (in.use.names && !q.categories.isEmpty()) {
        // The stored names that read as the rows named (the rows and their older names).
        // Each with the place of its row among the question's categories.
        std::unordered_map<std::string, qsizetype> stored;
        for (qsizetype k = 0; k < q.categories.size(); ++k)
            stored.emplace(q.categories[k].toStdString(), k);
        for (const auto &[old, row] : catAliases())
            if (const qsizetype k = q.categories.indexOf(row); k >= 0)
                stored.emplace(old.toStdString(), k);
        QList<std::pair<qsizetype, qsizetype>> of; // scene, category of the question
        for (qsizetype i = 0; i < scenes.size(); ++i)
            if (const std::string *c = rawText(scenes[i].map(), "category"))
                if (const auto it = stored.find(*c); it != stored.end())
                    of.append({i, it->second});
        const double weight = idf(of.size());
        for (const auto &[i, k] : of) {
            Candidate &c = candidate(i);
            c.names += weight;
            c.nameBits |= bit(q.names.size() + std::max<qsizetype>(k, 0));
        }
    }
    if (in.use.words && in.words) {
        for (qsizetype k = 0; k < q.terms.size(); ++k) {
            const QList<WordHit> hits = in.words(q.terms[k]);
            const double weight = idf(hits.size());
            for (const WordHit &h : hits) {
                const auto at = placeOf.find(h.scene.data.get());
                if (at == placeOf.end())
                    continue;
                Candidate &c = candidate(*at);
                c.words += weight * kTierWeight[std::clamp(h.tier, 0, 2)];
                c.termBits |= quint32(1) << k;
            }
        }
    }

    if (in.use.meaning)
        for (qsizetype k = 0; k < in.byMeaning.size(); ++k)
            if (const auto at = placeOf.find(in.byMeaning[k].data.get()); at != placeOf.end())
                candidate(*at).meaning = 1.0 / double(k + 1);

    // Time: every scene inside a named range is a candidate, found by words or not.
    if (useTime) {
        std::vector<std::string> from, to;
        for (const TimeRange &r : reading.time.ranges)
            from.push_back(localText(r.from)), to.push_back(localText(r.to));
        for (qsizetype i = 0; i < scenes.size(); ++i) {
            const std::string_view key = startKey(scenes[i]);
            for (size_t k = 0; k < from.size(); ++k)
                if (key.size() == 19 && key >= from[k] && key < to[k]) {
                    Candidate &c = candidate(i);
                    c.range = int(k);
                    c.sortKey = QString::fromLatin1(key.data(), qsizetype(key.size()));
                    break;
                }
        }
    }

    std::vector<Candidate *> all;
    all.reserve(size_t(found.size()));
    for (Candidate &c : found)
        all.push_back(&c);
    fuse(all, &Candidate::names);
    fuse(all, &Candidate::words);
    fuse(all, &Candidate::meaning);

    // An order word with nothing else to go on orders the whole library (or the range).
    const bool onlyOrder = order != TimeOrder::None && all.empty();
    if (onlyOrder && !useTime) {
        const qsizetype take = std::min<qsizetype>(scenes.size(), kRecallScenes);
        for (qsizetype k = 0; k < take; ++k)
            candidate(order == TimeOrder::Latest ? k : scenes.size() - 1 - k).strong = true;
        for (Candidate &c : found) // none before: no pointer was taken
            all.push_back(&c);
    }

    // The scenes that match the rest of the question best are those an order word orders:
    // every name named and most of the words' weight.
    if (order != TimeOrder::None) {
        double topNames = 0, topWords = 0;
        for (const Candidate *c : all)
            if (!useTime || c->range >= 0)
                topNames = std::max(topNames, c->names), topWords = std::max(topWords, c->words);
        for (Candidate *c : all) {
            if (useTime && c->range < 0)
                continue;
            c->strong = c->strong || ((topNames <= 0 || c->names >= topNames) &&
                                      (topWords <= 0 || c->words >= 0.5 * topWords));
            if (c->strong && c->sortKey.isEmpty())
                c->sortKey = scenes[c->at].sortKey();
        }
    }

    std::sort(all.begin(), all.end(), [&](const Candidate *a, const Candidate *b) {
        if (useTime && (a->range >= 0) != (b->range >= 0))
            return a->range >= 0;
        if (order != TimeOrder::None) {
            if (a->strong != b->strong)
                return a->strong;
            if (a->strong && a->sortKey != b->sortKey)
                return order == TimeOrder::Earliest ? a->sortKey < b->sortKey
                                                    : a->sortKey > b->sortKey;
        }
        if (a->fused != b->fused)
            return a->fused > b->fused;
        return a->at < b->at;
    });

    QList<Recalled> out;
    const auto isFocus = [&](const Scene &s) {
        return in.focus && s.id() == in.focus->id() && s.stem == in.focus->stem;
    };
    if (in.focus)
        out.append({*in.focus, QStringLiteral("正在看")});
    for (const Candidate *c : all) {
        if (out.size() >= kRecallScenes)
            break;
        const Scene &s = scenes[c->at];
        if (isFocus(s))
            continue;
        QStringList why;
        if (c->range >= 0)
            why << reading.time.ranges[c->range].word;
        if (c->strong && !reading.time.orderWord.isEmpty() && (!onlyOrder || out.size() <= 1))
            why << reading.time.orderWord;
        const QStringList labels = q.names + q.categories;
        for (qsizetype k = 0, shown = 0; k < labels.size() && k < 64 && shown < 2; ++k)
            if (c->nameBits & bit(k))
                why << labels[k], ++shown;
        // The longest terms held, without the pairs a held term already covers.
        QStringList terms;
        for (qsizetype k = 0; k < q.terms.size(); ++k)
            if (const QString &t = q.terms[k];
                (c->termBits & (quint32(1) << k)) && terms.size() < 2 &&
                std::none_of(terms.begin(), terms.end(),
                             [&](const QString &held) { return held.contains(t); }))
                terms << t;
        why << terms;
        if (why.isEmpty() && c->meaning > 0)
            why << QStringLiteral("意思相近");
        out.append({s, why.join(QStringLiteral(" · "))});
    }
    return out;
}

WordSearch wordSearchOf(SearchService &service) {
    return [&service](const QString &term) {
        QList<WordHit> out;
        SearchAnswer &answer = service.answer(term);
        answer.findAll();
        const QList<SearchHit> &hits = answer.hits();
        out.reserve(hits.size());
        for (const SearchHit &h : hits)
            out.append({h.scene, h.tier});
        return out;
    };
}

WordSearch wordSearchOf(const SearchIndex &index) {
    return [&index](const QString &term) {
        SearchResults results(index, term);
        results.ensure(std::numeric_limits<qsizetype>::max());
        QList<WordHit> out;
        const qsizetype n = results.certain();
        out.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const SearchHit h = results.hitLater(i);
            out.append({h.scene, h.tier});
        }
        return out;
    };
}

WordSearch wordSearchOf(const PostingIndex &index) {
    return [&index](const QString &term) {
        const PostingResults results = index.search(term);
        QList<WordHit> out;
        out.reserve(results.size());
        for (qsizetype i = 0; i < results.size(); ++i) {
            const SearchHit h = results.hitWithoutSnippet(i);
            out.append({h.scene, h.tier});
        }
        return out;
    };
}

} // namespace vorela
