#pragma once
// Search over scenes: a query is split into folded terms; a scene is a hit when every term
// occurs, as a substring, in at least one of its searchable fields after both sides were
// folded. Hits are ranked into three tiers by where the terms occur and, within a tier,
// newest first; each carries a snippet of the matching field with the matches marked.
// All lengths and positions are UTF-16 code units.

#include "core/storage/scene.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

// A piece of text with highlight ranges: half-open [start, end) into `text`, sorted, never
// overlapping or touching. `text` may begin and end with "…".
struct Snippet {
    QString text;
    QList<std::pair<qsizetype, qsizetype>> spans;
    bool operator==(const Snippet &) const = default;
};

// What makes the snippets of one query's hits when they are asked for, by a hit's place in
// what found them; one for all the hits of a query.
class LaterSource {
public:
    virtual ~LaterSource() = default;
    virtual Snippet snippet(size_t at) const = 0;
};

// A hit's snippet made when it is first asked for: a small value that each of thousands of hits
// and rows holds without an allocation of its own. None once what found the hit can no longer
// make it (an index that took another list).
class LaterSnippet {
public:
    LaterSnippet() = default;
    LaterSnippet(std::shared_ptr<const LaterSource> source, size_t at)
        : m_source(std::move(source)), m_at(at) {}
    explicit operator bool() const { return m_source != nullptr; }
    Snippet operator()() const;

private:
    std::shared_ptr<const LaterSource> m_source;
    size_t m_at = 0;
};

struct SearchHit {
    Scene scene;
    int tier = 2; // 0: title or event; 1: note, place, people, subject or category; 2: transcript
    Snippet snippet;
    // Set instead of `snippet` for hits made for a list: the snippet is made when its row is
    // first measured (thousands of hits, few of them ever shown).
    LaterSnippet later;
};

// The matching form of a text: U+3000 becomes a space, full-width ASCII forms become ASCII,
// A-Z become a-z. Never changes the length, so positions carry over to the unfolded text.
QString fold(const QString &text);

// A query is searched only within these bounds: its length without the white space at both
// ends, in UTF-16 units, and its number of terms. Every search goes through searchTerms, so a
// query past them is searched nowhere (a query of a million one-character terms would scan
// every field of every scene once per term).
inline constexpr qsizetype kQueryUnits = 200;
inline constexpr qsizetype kQueryTerms = 16;

enum class QueryBound { Fine, TooLong, TooManyTerms };
// The bound a query goes past, if any. The length is checked before anything is split.
QueryBound queryBound(const QString &query);
// What the user is told of a query past a bound; empty for Fine.
QString queryBoundText(QueryBound bound);

// The folded, non-empty terms of a query, split on white space, in order (duplicates stay).
// None for a query past a bound.
QStringList searchTerms(const QString &query);

// A note with its Markdown marks removed and its lines joined by single spaces.
QString _plain(const QString &markdown);

// The searchable fields of a scene, in their fixed order: body (as _plain), text, event,
// title, place, people, subject, category.
QList<std::pair<QString, QString>> _fields(const Scene &scene);

// All hits of the query among the scenes, ranked; empty when the query has no terms.
// Folds every field of every scene on each call.
QList<SearchHit> searchScenes(const QList<Scene> &scenes, const QString &query);

// The snippet of text around the first match of any of the (folded) terms.
Snippet snippetOf(const QString &text, const QStringList &terms);

// The same for a text given in its folded form, with unfolded(from, length) giving the original
// units of a range (an index that keeps only the folded form and what folding changed).
Snippet snippetOfFoldedText(QStringView folded,
                            const std::function<QString(qsizetype, qsizetype)> &unfolded,
                            const QStringList &terms);

// True when the folded text contains the folded term (plain substring test).
bool containsTerm(QStringView folded, QStringView term);

// The same search over a fixed list of scenes whose folded fields are kept, so a query only
// scans. Build a new one whenever the scenes change (the store notifies); its results are
// exactly those of searchScenes over the same list.
//
// Entries are kept per scene map: update() reuses the folded fields of every scene whose map
// it already holds, so a store change that replaces one result refolds only that result's
// scenes. The store replaces a scene's map whenever its searchable keys change (putResult
// makes fresh maps), which is what makes this reuse exact.
class SearchResults;

class SearchIndex {
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<Scene> &scenes);
    // Rebuilds for a new list of scenes, reusing what it holds for unchanged maps.
    void update(const QList<Scene> &scenes);
    // Grows an index that holds the first size() scenes of `scenes` by the next ones, up to
    // `count` of them, so a big index can be made a slice at a time while the app is idle.
    // Returns whether it now holds them all.
    bool extend(const QList<Scene> &scenes, qsizetype count);
    // Follows a new list of scenes without folding anything now: what it holds for unchanged
    // maps is kept, every other scene waits for warm(). Searching meanwhile gives the full
    // results (a waiting scene is folded for that search only).
    void adopt(const QList<Scene> &scenes);
    // Folds up to `count` waiting scenes (fewer when a slice takes long); returns whether none
    // waits any more.
    bool warm(qsizetype count);
    qsizetype waiting() const { return m_waiting; }

    QList<SearchHit> search(const QString &query) const;
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // Makes every snippet still to be made for results of it give none from now on, as taking
    // another list does: for an index about to be let go of (on another thread).
    void retire() { m_alive = std::make_shared<const int>(0); }

    // A scene's searchable fields, folded, with what folding changed: a Chinese text hardly
    // ever folds to itself (its full-width commas and colons change), yet only a few of its
    // units do, so keeping the unfolded text as well would double the index.
    struct Fields {
        static Fields of(const QList<std::pair<QString, QString>> &fields);
        std::array<QString, 8> folded;
        // Field f's changed units are those from first[f] to first[f + 1] of `at` (where,
        // ascending) and `was` (what the unit was). A field past 2^32 units keeps the folded
        // form beyond that.
        std::array<quint32, 9> first{};
        std::vector<quint32> at;
        std::vector<char16_t> was;
        // Field f's unfolded text from `from`, at most `length` units.
        QString unfolded(int f, qsizetype from, qsizetype length) const;
    };
    // What is kept for one scene of the list (the scene itself is the list's): small while it
    // waits, so that a big list is taken in one go.
    struct Entry {
        QString sortKey;                      // set once folded
        std::shared_ptr<const Fields> fields; // once folded
        bool ready() const { return fields != nullptr; }
    };

private:
    friend class SearchResults;
    friend struct IndexSnippets;
    // A hashed set of the code units and of the pairs of adjacent units present in the folded
    // fields of a scene: a term with a unit or pair outside it cannot occur there, so the
    // scene is skipped without scanning. It only ever rules scenes out, never in.
    using UnitSet = std::array<std::uint64_t, 128>;
    static UnitSet unitsOf(const Entry &entry);
    // Whether folded entry i holds every unit and pair in `need` (else no term can match).
    bool mayHold(size_t i, const UnitSet &need) const;

    QList<Scene> m_scenes;        // the list taken (shared, not copied)
    std::vector<Entry> m_entries; // per scene of it
    // Per entry; none while it waits (a big index takes a new list without a kilobyte per
    // scene at once).
    std::vector<std::shared_ptr<const UnitSet>> m_units;
    qsizetype m_waiting = 0;
    size_t m_firstWaiting = 0; // no entry before it waits
    // Entry positions newest first (by sort key, ties in list order): the order of every tier.
    // Made when a search first needs it after the list changed (by then warming has folded,
    // and so keyed, most entries).
    void ensureOrder() const;
    mutable std::vector<size_t> m_newestFirst;
    mutable bool m_orderStale = false;
    // Replaced whenever the entries change places (adopt): a snippet made later by results of
    // an earlier list finds it gone and gives none.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

// The hits of one query over an index, ranked exactly as SearchIndex::search ranks them, found
// a part at a time. Scenes are met newest first, so the leading hits of the top tier are
// certain long before the scan has met every scene; snippets are made only for hits asked for.
// Valid while its index is not changed (adopt, update, extend; warm is fine).
class SearchResults {
public:
    SearchResults(const SearchIndex &index, const QString &query);
    // Scans on until the first n hits of the ranking are certain or every scene was met.
    void ensure(qsizetype n);
    // Scans on for about budgetNs (at least one scene); returns whether every scene was met.
    bool advance(qint64 budgetNs);
    bool complete() const { return m_next >= m_index->m_newestFirst.size(); }
    // The number of leading hits whose places are final: every hit once complete.
    qsizetype certain() const;
    // Hit i (< certain()) with its snippet, or with `later` set to make it.
    SearchHit hit(qsizetype i) const;
    SearchHit hitLater(qsizetype i) const;
    // Whether the scene is a hit of this query, wherever it ranks.
    bool matches(const Scene &scene) const;
    // The best-ranked hit among the scenes that pass `keep`, found without the others (few
    // scenes pass, or one of the newest does).
    std::optional<Scene> firstAmong(const std::function<bool(const Scene &)> &keep) const;

private:
    size_t entryOf(qsizetype i) const;
    // The tier of entry i as a hit of this query, or none.
    std::optional<int> tierOf(size_t i) const;

    const SearchIndex *m_index;
    QStringList m_terms;
    std::shared_ptr<const LaterSource> m_source; // one for all the hits of these results
    SearchIndex::UnitSet m_need{};
    size_t m_next = 0; // position in newest-first order of the next scene to meet
    std::array<std::vector<size_t>, 3> m_tiers; // entries per tier, newest first
};

} // namespace vorela
