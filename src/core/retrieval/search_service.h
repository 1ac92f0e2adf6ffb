#pragma once
// The search over the store's scenes, one for every reader of the library: the window and the
// agents' server ask it alike. It follows the Store, keeps one index of the scenes as the
// lists show them, and answers queries over it (the scenes, their order, tiers and snippets as
// search.h ranks them) and over the drafts.
//
// The index follows the store's view version: a change of what the lists show marks it stale
// and drops the answers given. It is brought up to date while the program is idle, a slice at
// a time between other events (a big library never holds a turn of the event loop), starting a
// while after the library is in: after the older part of a big library joined, since while it
// is read the program is not idle and the index would take a new list at the join anyway. A
// query that comes first brings it up to date itself.
//
// An answer is found a part at a time: its leading hits (more than the tallest window shows)
// before it is first given, the rest in slices the one who asked paces (the window after each
// of its paints, so the first screenful is on screen within a frame), or all at once.
//
// The index is derived and disposable; where it is kept (in memory, made afresh each run) is
// this unit's own business: nothing outside sees more than SearchAnswer and warm().

#include "core/retrieval/drafts.h"
#include "core/retrieval/search.h"
#include "core/storage/scene.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace vorela {

class Store;

// The hits of one query, ranked, found a part at a time. Valid until its service drops it (the
// store changed, or another query was asked): take it from the service each time.
class SearchAnswer {
public:
    SearchAnswer(const SearchIndex &index, QString query, qsizetype leading);

    const QString &query() const { return m_query; }
    // The hits whose places are final, in rank order, each with its snippet made when it is
    // first asked for: the leading ones until complete(), then every hit. The list changes only
    // when the answer completes.
    const QList<SearchHit> &hits();
    // Whether every scene was met (hits() then holds every hit).
    bool complete() const { return m_results.complete(); }
    // Finds more for about budgetNs; returns whether the answer is now complete.
    bool findMore(qint64 budgetNs);
    // Finds every hit now.
    void findAll();
    // The number of hits found whose places are final (every hit once complete).
    qsizetype count() const { return m_results.certain(); }
    // Hit i (< count()) with its snippet made now.
    SearchHit hit(qsizetype i) const { return m_results.hit(i); }
    // Whether the scene is a hit, wherever it ranks (also among those not found yet).
    bool matches(const Scene &scene) const { return m_results.matches(scene); }
    // The best-ranked hit among the scenes that pass keep, found without the others.
    std::optional<Scene> firstAmong(const std::function<bool(const Scene &)> &keep) const {
        return m_results.firstAmong(keep);
    }

private:
    QString m_query;
    SearchResults m_results;
    std::optional<QList<SearchHit>> m_hits; // made when asked, again once complete
};

class SearchService : public QObject {
    Q_OBJECT
public:
    // The index is made in slices of this many scenes, starting this long after the library is
    // in (or after a change, while idle).
    static constexpr int kWarmDelayMs = 1500;
    static constexpr qsizetype kWarmSlice = 120;
    // Hits found before an answer is first given, and how long each later slice of the rest
    // may take in the window.
    static constexpr qsizetype kLeadingHits = 40;
    static constexpr qint64 kFindSliceNs = 6'000'000;

    // Follows store (borrowed; it outlives the service), from now on.
    explicit SearchService(Store *store, QObject *parent = nullptr);
    ~SearchService() override;

    Store *store() const { return m_store; }

    // The answer to query, from the index brought up to date first if it is not; the last
    // query's answer is kept until the store changes.
    SearchAnswer &answer(const QString &query);
    // The answer kept for query, if the store did not change since it was given; else none.
    SearchAnswer *kept(const QString &query);
    // The drafts matching query (title hits first), kept likewise.
    const QList<DraftHit> &draftHits(const QString &query);
    // Lets go of what was found for the last query (its hits hold scenes and their snippets'
    // source): the one who asked has left it, or asks again afresh.
    void forgetAnswers();
    // The scenes searched: the store's scenes as the lists show them (no noise, newest first),
    // kept until the store changes.
    const QList<Scene> &scenes();

    // The wait before the index is made while idle (tests shorten it), and whether the index is
    // made and holds every scene as the store lists them now.
    QTimer *warmTimer() const { return m_warmTimer; }
    bool warm() const;

private:
    // Forgets what was derived from the store when its view version moved since.
    void follow();
    void storeChanged();
    // Starts the wait before warming, unless warming is under way; after a big library's
    // older results are in.
    void warmLater();
    // Makes the index a slice at a time (see the header).
    void warmSlice();
    // The index holding the current scenes (made or updated now).
    const SearchIndex &currentIndex();

    Store *m_store;
    QTimer *m_warmTimer;
    QTimer *m_sliceTimer;
    bool m_warming = false;      // a slice of the index is queued
    bool m_waitsForLoad = false; // the wait starts when the store's load is done
    quint64 m_version = 0;       // the store's view version that what is below was made from
    std::optional<QList<Scene>> m_scenes;
    std::optional<SearchIndex> m_index;
    bool m_stale = true; // the index has not taken the current scenes
    std::unique_ptr<SearchAnswer> m_answer;
    std::optional<std::pair<QString, QList<DraftHit>>> m_draftHits;
};

} // namespace vorela
