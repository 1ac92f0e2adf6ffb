#pragma once
// Search over scenes: a query is split into folded terms; a scene is a hit when every term
// occurs, as a substring, in at least one of its searchable fields after both sides were
// folded. Hits are ranked into three tiers by where the terms occur and, within a tier,
// newest first; each carries a snippet of the matching field with the matches marked.
// All lengths and positions are UTF-16 code units.

#include "core/scene.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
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

struct SearchHit {
    Scene scene;
    int tier = 2; // 0: title or event; 1: note, place, people, subject or category; 2: transcript
    Snippet snippet;
};

// The matching form of a text: U+3000 becomes a space, full-width ASCII forms become ASCII,
// A-Z become a-z. Never changes the length, so positions carry over to the unfolded text.
QString fold(const QString &text);

// The folded, non-empty terms of a query, split on white space, in order (duplicates stay).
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

    // One scene with its fields, unfolded and folded (shared with searchScenes).
    struct Entry {
        Scene scene;
        QString sortKey;
        std::array<QString, 8> text;
        std::array<QString, 8> folded;
        bool ready = false; // folded; else only `scene` is set
    };

private:
    // A hashed set of the code units and of the pairs of adjacent units present in the folded
    // fields of a scene: a term with a unit or pair outside it cannot occur there, so the
    // scene is skipped without scanning. It only ever rules scenes out, never in.
    using UnitSet = std::array<std::uint64_t, 128>;
    static UnitSet unitsOf(const Entry &entry);

    std::vector<Entry> m_entries;
    // Per entry; none while it waits (a big index takes a new list without a kilobyte per
    // scene at once).
    std::vector<std::shared_ptr<const UnitSet>> m_units;
    qsizetype m_waiting = 0;
    size_t m_firstWaiting = 0; // no entry before it waits
};

} // namespace vorela
