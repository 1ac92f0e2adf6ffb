#pragma once
// The older results of a big library, read on a worker thread while the window already shows
// the newest days (Store::load with a QuickStart). The worker parses the files the scene cache
// does not stand in for, writes the cache again, lists what it read and, when nothing was put
// meanwhile, makes the join with the newest days ahead, so that the UI thread only swaps it
// in. It touches nothing the UI thread writes: its input is copies (Qt's containers and the
// scenes are shared, not copied) and its output is taken only once it has ended.

#include "core/storage/scene_index.h"
#include "core/storage/scene_listing.h"
#include "core/storage/scene_loading.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace vorela {

struct OlderResults {
    // In. The files and the cache entries are emptied by the read, so that nothing of the
    // cache's bytes outlives it.
    QList<ResultFile> rest;
    SceneCacheEntries entries;
    bool cacheStale = false; // the cache is written again even when every file was known
    QString cacheFile;
    QString hidden;
    QStringList order; // every stem in the files' order
    // What the store held when the read began (the newest days), and its listing.
    SceneIndex newer;
    QList<Listed> newerListed;
    SceneDigester digest; // may be empty

    // Out: the scenes read and their listing, and the join with `newer` when no stem of it
    // was read again.
    SceneIndex read;
    QList<Listed> readListed;
    SceneDigests digests; // of the scenes read, when there is a digest
    struct Joined {
        SceneIndex index;
        QList<Listed> listing;
        QList<Scene> scenes; // the listing's
        std::optional<SceneGroups> days;
    };
    std::optional<Joined> joined;
};

// Runs on the worker thread; stops early once cancel is set.
void readOlderResults(OlderResults &job, const std::atomic_bool &cancel);

} // namespace vorela
