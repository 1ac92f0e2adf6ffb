#include "core/retrieval/search.h"

#include "core/base/text.h"
#include "core/library/templates.h"

#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace vorela {

namespace {

enum Field { Body, Text, Event, Title, Place, People, Subject, Category, FieldCount };

const char *const kFieldKeys[FieldCount] = {"body",  "text",   "event",   "title",
                                            "place", "people", "subject", "category"};

const QString kEllipsis = QStringLiteral("\u2026");

using Entry = SearchIndex::Entry;

Entry prepare(const Scene &scene) {
    Entry e;
    e.sortKey = scene.sortKey();
    e.fields = std::make_shared<const SearchIndex::Fields>(SearchIndex::Fields::of(_fields(scene)));
    return e;
}

// The snippet around the first match of any of the terms in `folded`; original(from, length)
// gives the unfolded text of a range.
template <typename Original>
Snippet snippetOfFolded(QStringView folded, const Original &original, const QStringList &terms) {
    Snippet s;
    qsizetype p = -1;
    qsizetype m = 0;
    for (const QString &term : terms) {
        const qsizetype at = folded.indexOf(term);
        if (at >= 0 && (p < 0 || at < p)) {
            p = at;
            m = term.size();
        }
    }
    const qsizetype n = folded.size();
    if (p < 0) {
        s.text = original(0, 60) + (n > 60 ? kEllipsis : QString());
        return s;
    }
    const qsizetype from = std::clamp<qsizetype>(p - 30, 0, n);
    const qsizetype to = std::clamp<qsizetype>(p + m + 30, 0, n);
    const QString prefix = from > 0 ? kEllipsis : QString();
    const QString suffix = to < n ? kEllipsis : QString();
    s.text = prefix + original(from, to - from) + suffix;

    const QStringView window = folded.mid(from, to - from);
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const QString &term : terms) {
        if (term.isEmpty())
            continue;
        for (qsizetype q = window.indexOf(term); q >= 0; q = window.indexOf(term, q + term.size()))
            spans.append({q + prefix.size(), q + prefix.size() + term.size()});
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &span : spans) {
        if (!s.spans.isEmpty() && span.first <= s.spans.last().second)
            s.spans.last().second = std::max(s.spans.last().second, span.second);
        else
            s.spans.append(span);
    }
    return s;
}

// Where the terms of a matching scene occur: its tier follows, and the field its snippet is
// taken from.
struct Found {
    int tier = 2;
    std::array<bool, FieldCount> has{}; // some term in the field (all but the transcript)
    std::optional<bool> anyText;        // some term in the transcript, once known
};

// Whether a prepared scene matches, and where. Small fields are tested for every term; the
// transcript, by far the longest field, only when the answer depends on it.
std::optional<Found> find(const Entry &e, const QStringList &terms) {
    Found f;
    for (const QString &term : terms) {
        bool found = false;
        for (int k = 0; k < FieldCount; ++k) {
            if (k == Text)
                continue;
            if (containsTerm(e.fields->folded[k], term)) {
                f.has[k] = true;
                found = true;
            }
        }
        if (!found) {
            if (!containsTerm(e.fields->folded[Text], term))
                return std::nullopt;
            f.anyText = true;
        }
    }
    const bool anyTitle = f.has[Title] || f.has[Event];
    const bool anyMiddle =
        f.has[Body] || f.has[Place] || f.has[People] || f.has[Subject] || f.has[Category];
    f.tier = anyTitle ? 0 : anyMiddle ? 1 : 2;
    return f;
}

// The snippet of a matching scene: from the note when a term is there, else the transcript,
// else the first small field holding a term.
Snippet snippetFor(const Entry &e, const QStringList &terms, Found f) {
    int source = -1;
    if (f.has[Body]) {
        source = Body;
    } else {
        if (!f.anyText) {
            f.anyText = std::any_of(terms.begin(), terms.end(), [&](const QString &t) {
                return containsTerm(e.fields->folded[Text], t);
            });
        }
        if (*f.anyText) {
            source = Text;
        } else {
            for (int k : {Event, Title, Place, People, Subject, Category}) {
                if (f.has[k]) {
                    source = k;
                    break;
                }
            }
        }
    }
    // A matching scene always has a source field; the guard keeps a malformed term list safe.
    if (source < 0)
        return {};
    return snippetOfFolded(
        e.fields->folded[size_t(source)],
        [&](qsizetype from, qsizetype length) { return e.fields->unfolded(source, from, length); },
        terms);
}

std::optional<SearchHit> match(const Entry &e, const Scene &scene, const QStringList &terms) {
    const std::optional<Found> f = find(e, terms);
    if (!f)
        return std::nullopt;
    SearchHit hit;
    hit.scene = scene;
    hit.tier = f->tier;
    hit.snippet = snippetFor(e, terms, *f);
    return hit;
}

Snippet snippetOfEntry(const Entry &e, const QStringList &terms) {
    const std::optional<Found> f = find(e, terms);
    return f ? snippetFor(e, terms, *f) : Snippet{};
}

void rank(QList<SearchHit> &hits, const QStringList &sortKeys) {
    // sortKeys[i] belongs to hits[i]; sort an index to keep both in step.
    std::vector<qsizetype> order(hits.size());
    for (qsizetype i = 0; i < hits.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (hits[a].tier != hits[b].tier)
            return hits[a].tier < hits[b].tier;
        return sortKeys[a] > sortKeys[b];
    });
    QList<SearchHit> sorted;
    sorted.reserve(hits.size());
    for (qsizetype i : order)
        sorted.append(std::move(hits[i]));
    hits = std::move(sorted);
}

const QRegularExpression &headingMarks() {
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral(R"(^\s*#+\s*)"), QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression &inlineMarks() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\*\*|__|`)"));
    return re;
}
const QRegularExpression &listMarks() {
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral(R"(^\s*[-*]\s+)"), QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression &lineBreaks() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\s*\n\s*)"));
    return re;
}

} // namespace

SearchIndex::Fields SearchIndex::Fields::of(const QList<std::pair<QString, QString>> &fields) {
    Fields out;
    for (int f = 0; f < FieldCount; ++f) {
        const QString &text = fields.at(f).second;
        QString folded = fold(text);
        if (!folded.isSharedWith(text)) {
            const qsizetype n = std::min<qsizetype>(text.size(), 0xFFFFFFFF);
            for (qsizetype i = 0; i < n; ++i) {
                if (text.at(i) != folded.at(i)) {
                    out.at.push_back(quint32(i));
                    out.was.push_back(text.at(i).unicode());
                }
            }
        }
        out.folded[size_t(f)] = std::move(folded);
        out.first[size_t(f) + 1] = quint32(out.at.size());
    }
    out.at.shrink_to_fit();
    out.was.shrink_to_fit();
    return out;
}

QString SearchIndex::Fields::unfolded(int f, qsizetype from, qsizetype length) const {
    QString out = folded[size_t(f)].mid(from, length);
    if (out.isEmpty())
        return out;
    const auto begin = at.begin() + first[size_t(f)];
    const auto end = at.begin() + first[size_t(f) + 1];
    auto it = std::lower_bound(begin, end, quint64(from),
                               [](quint32 a, quint64 b) { return quint64(a) < b; });
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (; it != end && qsizetype(*it) < from + out.size(); ++it)
        d[*it - from] = was[size_t(it - at.begin())];
    return out;
}

QString fold(const QString &text) {
    // Only BMP code points change, and no surrogate unit lies in the ranges below, so a walk
    // by code unit gives the same result as a walk by code point.
    // A text that folds to itself (most of a Chinese transcript) is shared, not copied: the
    // search index keeps both forms of every field.
    const auto changes = [](char16_t u) {
        return u == 0x3000 || (u >= 0xFF01 && u <= 0xFF5E) || (u >= u'A' && u <= u'Z');
    };
    const auto *src = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !changes(src[first]))
        ++first;
    if (first == n)
        return text;
    QString out = text;
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = first; i < n; ++i) {
        char16_t u = d[i];
        if (u == 0x3000)
            u = 0x20;
        else if (u >= 0xFF01 && u <= 0xFF5E)
            u = char16_t(u - 0xFEE0);
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 0x20);
        d[i] = u;
    }
    return out;
}

namespace {

QStringList splitTerms(const QString &query) {
    static const QRegularExpression spaces = ecmaRegex(QStringLiteral(R"(\s+)"));
    return fold(query).split(spaces, Qt::SkipEmptyParts);
}

qsizetype trimmedLength(const QString &s) {
    return trim(s).size();
}

} // namespace

QueryBound queryBound(const QString &query) {
    if (trimmedLength(query) > kQueryUnits)
        return QueryBound::TooLong;
    if (splitTerms(query).size() > kQueryTerms)
        return QueryBound::TooManyTerms;
    return QueryBound::Fine;
}

QString queryBoundText(QueryBound bound) {
    switch (bound) {
    case QueryBound::TooLong:
        return QStringLiteral("搜索词太长了，最多 %1 个字，删短一点再搜").arg(kQueryUnits);
    case QueryBound::TooManyTerms:
        return QStringLiteral("搜索词太多了，最多 %1 个，删掉几个再搜").arg(kQueryTerms);
    case QueryBound::Fine:
        break;
    }
    return {};
}

QStringList searchTerms(const QString &query) {
    if (trimmedLength(query) > kQueryUnits)
        return {};
    QStringList terms = splitTerms(query);
    if (terms.size() > kQueryTerms)
        return {};
    return terms;
}

QString _plain(const QString &markdown) {
    QString s = markdown;
    s.remove(headingMarks());
    s.remove(inlineMarks());
    s.remove(listMarks());
    s.replace(lineBreaks(), QStringLiteral(" "));
    return s;
}

QList<std::pair<QString, QString>> _fields(const Scene &scene) {
    QStringList spoken;
    for (const QStringList &line : scene.text())
        spoken.append(line.size() >= 2 ? line.at(1) : QString());
    const QString category = scene.category();
    return {
        {QString::fromLatin1(kFieldKeys[Body]), _plain(scene.body())},
        {QString::fromLatin1(kFieldKeys[Text]), spoken.join(u' ')},
        {QString::fromLatin1(kFieldKeys[Event]), scene.event()},
        {QString::fromLatin1(kFieldKeys[Title]), scene.title()},
        {QString::fromLatin1(kFieldKeys[Place]), scene.place()},
        {QString::fromLatin1(kFieldKeys[People]), scene.people().join(QStringLiteral("\u3001"))},
        {QString::fromLatin1(kFieldKeys[Subject]), scene.subject()},
        {QString::fromLatin1(kFieldKeys[Category]), category + u' ' + catFolder(category)},
    };
}

bool containsTerm(QStringView folded, QStringView term) {
    const qsizetype m = term.size();
    if (m == 0)
        return true;
    const qsizetype last = folded.size() - m;
    if (last < 0)
        return false;
    // Find the first unit with the vectorised single-character search, then compare the rest.
    const QChar first = term.at(0);
    const char16_t *hay = folded.utf16();
    const char16_t *rest = term.utf16() + 1;
    const size_t restBytes = size_t(m - 1) * sizeof(char16_t);
    for (qsizetype from = 0; from <= last;) {
        const qsizetype p = folded.indexOf(first, from);
        if (p < 0 || p > last)
            return false;
        if (std::memcmp(hay + p + 1, rest, restBytes) == 0)
            return true;
        from = p + 1;
    }
    return false;
}

Snippet snippetOf(const QString &text, const QStringList &terms) {
    return snippetOfFolded(
        fold(text), [&](qsizetype from, qsizetype length) { return text.mid(from, length); },
        terms);
}

Snippet snippetOfFoldedText(QStringView folded,
                            const std::function<QString(qsizetype, qsizetype)> &unfolded,
                            const QStringList &terms) {
    return snippetOfFolded(folded, unfolded, terms);
}

QList<SearchHit> searchScenes(const QList<Scene> &scenes, const QString &query) {
    const QStringList terms = searchTerms(query);
    QList<SearchHit> hits;
    if (terms.isEmpty())
        return hits;
    QStringList keys;
    for (const Scene &scene : scenes) {
        const Entry e = prepare(scene);
        if (auto hit = match(e, scene, terms)) {
            hits.append(std::move(*hit));
            keys.append(e.sortKey);
        }
    }
    rank(hits, keys);
    return hits;
}

namespace {

inline unsigned unitBit(char16_t u) {
    return (unsigned(u) * 0x9E3779B1u) >> 19;
}
inline unsigned pairBit(char16_t a, char16_t b) {
    return ((unsigned(a) * 0x85EBCA77u) ^ (unsigned(b) * 0xC2B2AE3Du)) >> 19;
}

template <typename Set> void addUnits(Set &set, QStringView text) {
    auto put = [&set](unsigned b) { set[b >> 6] |= std::uint64_t(1) << (b & 63); };
    const char16_t *d = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        put(unitBit(d[i]));
        if (i + 1 < text.size())
            put(pairBit(d[i], d[i + 1]));
    }
}

} // namespace

SearchIndex::UnitSet SearchIndex::unitsOf(const Entry &entry) {
    UnitSet set{};
    for (const QString &f : entry.fields->folded)
        addUnits(set, f);
    return set;
}

bool SearchIndex::mayHold(size_t i, const UnitSet &need) const {
    const UnitSet &have = *m_units[i];
    for (size_t w = 0; w < need.size(); ++w)
        if ((need[w] & ~have[w]) != 0)
            return false;
    return true;
}

SearchIndex::SearchIndex(const QList<Scene> &scenes) {
    update(scenes);
}

void SearchIndex::update(const QList<Scene> &scenes) {
    adopt(scenes);
    warm(std::numeric_limits<qsizetype>::max());
}

void SearchIndex::adopt(const QList<Scene> &scenes) {
    QHash<const Json *, size_t> held;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].ready())
            held.insert(m_scenes.at(qsizetype(i)).data.get(), i);
    std::vector<Entry> entries(size_t(scenes.size()));
    std::vector<std::shared_ptr<const UnitSet>> units(size_t(scenes.size()));
    m_waiting = 0;
    m_firstWaiting = 0;
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        const Scene &scene = scenes.at(i);
        const auto it = held.isEmpty() ? held.constEnd() : held.constFind(scene.data.get());
        if (it != held.constEnd() && m_scenes.at(qsizetype(*it)).stem == scene.stem) {
            entries[size_t(i)] = std::move(m_entries[*it]);
            units[size_t(i)] = std::move(m_units[*it]);
            held.erase(it); // a map listed twice is folded again for its second place
        } else if (m_waiting++ == 0) {
            m_firstWaiting = size_t(i);
        }
    }
    m_scenes = scenes;
    m_entries = std::move(entries);
    m_units = std::move(units);
    m_alive = std::make_shared<const int>(0);
    m_orderStale = true;
}

void SearchIndex::ensureOrder() const {
    if (!m_orderStale && m_newestFirst.size() == m_entries.size())
        return;
    m_orderStale = false;
    std::vector<QString> keys;
    keys.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        keys.push_back(m_entries[i].ready() ? m_entries[i].sortKey
                                            : m_scenes.at(qsizetype(i)).sortKey());
    // The store lists its scenes newest first already; any other list is sorted here.
    m_newestFirst.resize(m_entries.size());
    std::iota(m_newestFirst.begin(), m_newestFirst.end(), size_t(0));
    bool sorted = true;
    for (size_t i = 1; i < keys.size() && sorted; ++i)
        sorted = !(keys[i - 1] < keys[i]);
    if (!sorted)
        std::stable_sort(m_newestFirst.begin(), m_newestFirst.end(),
                         [&keys](size_t a, size_t b) { return keys[a] > keys[b]; });
}

bool SearchIndex::warm(qsizetype count) {
    // A slice also ends once it has taken about a third of a frame (two may run back to back
    // before a timer of the window gets its turn): a transcript left on disk is
    // read here, and how long that takes varies with the disk and the machine's load.
    constexpr qint64 kSliceNs = 5'000'000;
    QElapsedTimer clock;
    clock.start();
    const bool sliced = count != std::numeric_limits<qsizetype>::max();
    for (size_t i = m_firstWaiting; i < m_entries.size() && m_waiting > 0 && count > 0; ++i) {
        m_firstWaiting = i;
        if (m_entries[i].ready())
            continue;
        m_entries[i] = prepare(m_scenes.at(qsizetype(i)));
        m_units[i] = std::make_shared<const UnitSet>(unitsOf(m_entries[i]));
        --m_waiting;
        --count;
        if (sliced && clock.nsecsElapsed() > kSliceNs)
            break;
    }
    return m_waiting == 0;
}

bool SearchIndex::extend(const QList<Scene> &scenes, qsizetype count) {
    if (m_entries.size() != size_t(scenes.size()))
        adopt(scenes);
    return warm(count);
}

QList<SearchHit> SearchIndex::search(const QString &query) const {
    // Every hit at once, in the order SearchResults finds them, each scene matched once with
    // its snippet.
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty())
        return {};
    ensureOrder();
    UnitSet need{};
    for (const QString &t : terms)
        addUnits(need, t);
    std::array<QList<SearchHit>, 3> tiers;
    for (const size_t i : m_newestFirst) {
        const Entry &e = m_entries[i];
        const Scene &scene = m_scenes.at(qsizetype(i));
        std::optional<SearchHit> hit;
        if (!e.ready()) {
            hit = match(prepare(scene), scene, terms); // waiting: folded for this search only
        } else if (mayHold(i, need)) {
            hit = match(e, scene, terms);
        }
        if (hit)
            tiers[size_t(hit->tier)].append(std::move(*hit));
    }
    QList<SearchHit> hits = std::move(tiers[0]);
    hits.append(std::move(tiers[1]));
    hits.append(std::move(tiers[2]));
    return hits;
}

// ---- SearchResults ----

// The snippets of one query's hits over an index, by entry; none once the index took another
// list (its entries changed places).
struct IndexSnippets final : LaterSource {
    IndexSnippets(const SearchIndex *index, std::weak_ptr<const int> alive, QStringList terms)
        : index(index), alive(std::move(alive)), terms(std::move(terms)) {}
    Snippet snippet(size_t at) const override {
        if (alive.expired())
            return {};
        const SearchIndex::Entry &e = index->m_entries[at];
        return e.ready() ? snippetOfEntry(e, terms)
                         : snippetOfEntry(prepare(index->m_scenes.at(qsizetype(at))), terms);
    }
    const SearchIndex *index;
    std::weak_ptr<const int> alive;
    QStringList terms;
};

SearchResults::SearchResults(const SearchIndex &index, const QString &query)
    : m_index(&index), m_terms(searchTerms(query)),
      m_source(std::make_shared<const IndexSnippets>(&index, index.m_alive, m_terms)) {
    index.ensureOrder();
    if (m_terms.isEmpty())
        m_next = index.m_newestFirst.size(); // no terms, no hits
    for (const QString &t : m_terms)
        addUnits(m_need, t);
}

qsizetype SearchResults::certain() const {
    // Until every scene was met, a hit of the top tier may still turn up and go before those of
    // the lower tiers; the top tier's own order is final (newest first, the scan's order).
    if (!complete())
        return qsizetype(m_tiers[0].size());
    return qsizetype(m_tiers[0].size() + m_tiers[1].size() + m_tiers[2].size());
}

void SearchResults::ensure(qsizetype n) {
    while (!complete() && certain() < n)
        advance(0);
}

std::optional<int> SearchResults::tierOf(size_t i) const {
    const Entry &stored = m_index->m_entries[i];
    std::optional<Found> f;
    if (!stored.ready()) {
        // waiting: folded for this search only
        f = find(prepare(m_index->m_scenes.at(qsizetype(i))), m_terms);
    } else if (m_index->mayHold(i, m_need)) {
        f = find(stored, m_terms);
    }
    return f ? std::optional<int>(f->tier) : std::nullopt;
}

bool SearchResults::advance(qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    const std::vector<size_t> &order = m_index->m_newestFirst;
    while (!complete()) {
        const size_t i = order[m_next++];
        if (const std::optional<int> tier = tierOf(i)) {
            m_tiers[size_t(*tier)].push_back(i);
            if (budgetNs <= 0 && *tier == 0)
                break; // one more certain hit: ensure() decides whether that is enough
        }
        if (budgetNs > 0 && (m_next & 31) == 0 && clock.nsecsElapsed() > budgetNs)
            break;
    }
    return complete();
}

bool SearchResults::matches(const Scene &scene) const {
    return !m_terms.isEmpty() && find(prepare(scene), m_terms).has_value();
}

std::optional<Scene>
SearchResults::firstAmong(const std::function<bool(const Scene &)> &keep) const {
    if (m_terms.isEmpty())
        return std::nullopt;
    std::optional<size_t> best;
    int bestTier = 3;
    for (const size_t i : m_index->m_newestFirst) {
        if (!keep(m_index->m_scenes.at(qsizetype(i))))
            continue;
        const std::optional<int> tier = tierOf(i);
        if (tier && *tier < bestTier) {
            best = i;
            bestTier = *tier;
            if (bestTier == 0)
                break; // nothing older ranks above the newest of the top tier
        }
    }
    if (!best)
        return std::nullopt;
    return m_index->m_scenes.at(qsizetype(*best));
}

size_t SearchResults::entryOf(qsizetype i) const {
    for (const std::vector<size_t> &tier : m_tiers) {
        if (size_t(i) < tier.size())
            return tier[size_t(i)];
        i -= qsizetype(tier.size());
    }
    return 0; // not reached for i < certain()
}

SearchHit SearchResults::hit(qsizetype i) const {
    SearchHit h = hitLater(i);
    h.snippet = h.later();
    h.later = {};
    return h;
}

SearchHit SearchResults::hitLater(qsizetype i) const {
    const size_t at = entryOf(i);
    const int tier = i < qsizetype(m_tiers[0].size())                       ? 0
                     : i < qsizetype(m_tiers[0].size() + m_tiers[1].size()) ? 1
                                                                            : 2;
    // Made with its scene: a default scene would make a map of its own first (a list of
    // thousands of hits is made at once).
    return SearchHit{m_index->m_scenes.at(qsizetype(at)), tier, Snippet{},
                     LaterSnippet(m_source, at)};
}

Snippet LaterSnippet::operator()() const {
    return m_source ? m_source->snippet(m_at) : Snippet{};
}

} // namespace vorela
