#pragma once
// The search over a list of scenes answered from a search file (search_file.h): its results are
// exactly those of searchScenes and SearchIndex over the same list (the same hits, tiers, order
// and snippets), found through the file's table of units and pairs instead of a scan.
//
// Each scene of the list is matched to a doc of the file by its map (kept from the list taken
// before, as SearchIndex keeps its entries: the store gives a changed result fresh maps) or
// else by its key (searchKeyOf). A scene the file does not hold waits for the next file; a
// search meanwhile folds it for that search only, so results are whole at every moment.
//
// How a search service keeps it:
//   at start:      index.setFile(SearchFile::open(searchFileName(dataDir), hiddenDir));
//                  index.adopt(store.scenes());   (or adopt(scenes, listingOf(scenes)) with
//                                                  the listing made where the maps were read)
//   when waiting() (at start, after a store change: adopt the new list first):
//                  SearchFileInput input = index.rewrite(hiddenDir);       // UI thread, cheap
//                  on a worker: bytes = buildSearchFile(input); writeFileAtomic(file, bytes);
//                               file = SearchFile::open(path, hiddenDir);
//                  back on the UI thread: index.setFile(file);
//   to search:     PostingResults r = index.search(query);

#include "core/retrieval/search.h"
#include "core/retrieval/search_file_builder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class PostingResults;

// What the index reads from each scene's map when it takes a list: its key and its start.
// Made apart from the index where a big list is made (the thread that reads the library, before
// its maps are handed on and may be written), so that taking the list costs the UI thread no
// walk over every map.
struct SceneListing {
    std::vector<quint64> keys;     // searchKeyOf, per scene
    std::vector<QString> sortKeys; // Scene::sortKey, per scene
};
SceneListing listingOf(const QList<Scene> &scenes);
// The same for one scene, as the store's reader threads make it for the older part of a big
// library (Store::setDigester); a scene found among those digests is keyed from them.
SceneDigest searchDigestOf(const Scene &scene);

class PostingIndex {
public:
    PostingIndex() = default;

    // Answers from this file from now on (none: from no file, every scene waits). The scenes of
    // the list are matched to its docs by their keys.
    void setFile(std::shared_ptr<const SearchFile> file);
    const std::shared_ptr<const SearchFile> &file() const { return m_file; }
    // Follows a new list of scenes. Reads each scene's map: its key, unless the list before
    // held the same map, and its start.
    void adopt(const QList<Scene> &scenes);
    // The same with what it would read made already (listingOf these scenes).
    void adopt(const QList<Scene> &scenes, SceneListing listing);

    qsizetype size() const { return m_scenes.size(); }
    // The list taken, and what was read of scene i of it (to take the next list a part at a
    // time: what it reads of a map this list holds is known).
    const QList<Scene> &scenes() const { return m_scenes; }
    quint64 keyAt(qsizetype i) const { return m_places[size_t(i)].key; }
    const QString &sortKeyAt(qsizetype i) const { return m_sortKeys[size_t(i)]; }
    // Scenes of the list the file does not hold.
    qsizetype waiting() const { return m_waiting; }
    // What the next file is made of: the file's docs (those still in use, or all of them while
    // the unused are few), and a copy (a map of its own) of each waiting scene, each distinct
    // key once.
    SearchFileInput rewrite(const QString &libraryId) const;
    // The same with the waiting scenes' maps still shared with the list: for one who copies
    // them itself (a part at a time, when many wait) before they go to another thread.
    SearchFileInput rewriteSharing(const QString &libraryId) const;

    // Every hit of the query, ranked as SearchIndex::search ranks them.
    PostingResults search(const QString &query) const;

private:
    friend class PostingResults;
    struct Place {
        quint64 key = 0;
        qint32 doc = -1; // in the file; -1 while it waits
    };
    void match();

    std::shared_ptr<const SearchFile> m_file;
    QHash<quint64, qint32> m_docOfKey; // of m_file
    QList<Scene> m_scenes;             // the list taken (shared, not copied)
    std::vector<Place> m_places;       // per scene of it
    std::vector<QString> m_sortKeys;   // per scene of it
    std::vector<qint32> m_rank;        // per scene: its place newest first (ties in list order)
    // Per doc of the file: the first scene of the list it holds, and the next one of the same
    // doc per scene (-1 ends), for a doc that several scenes of one key share.
    std::vector<qint32> m_firstOfDoc;
    std::vector<qint32> m_nextOfDoc;
    qsizetype m_waiting = 0;
};

// The hits of one query, ranked; each one's snippet made when asked for. It holds what it
// needs (the scenes, the file), so it stays valid whatever happens to its index.
class PostingResults {
public:
    PostingResults() = default;
    qsizetype size() const { return qsizetype(m_hits.size()); }
    bool isEmpty() const { return m_hits.empty(); }
    // Hit i with its snippet, or without (`snippet` empty, `later` none) for a list that
    // makes the snippets of the rows it shows only.
    SearchHit hit(qsizetype i) const;
    SearchHit hitWithoutSnippet(qsizetype i) const;
    Snippet snippet(qsizetype i) const;
    // Hit i with `later` set to make its snippet when its row is first measured.
    SearchHit hitLater(qsizetype i) const;
    // Every hit with its snippet: what SearchIndex::search returns.
    QList<SearchHit> all() const;
    // The best-ranked hit among the scenes that pass `keep`.
    std::optional<Scene> firstAmong(const std::function<bool(const Scene &)> &keep) const;

private:
    friend class PostingIndex;
    struct Hit {
        qint32 scene; // in m_scenes
        qint32 doc;   // in m_file; -1 for a scene that was folded for this search
        int tier;
    };
    QList<Scene> m_scenes;
    std::shared_ptr<const SearchFile> m_file;
    QStringList m_terms;
    std::vector<Hit> m_hits;
    // What the later snippets of these hits are made by (a copy of these results), once asked.
    mutable std::shared_ptr<const LaterSource> m_later;
};

} // namespace vorela
