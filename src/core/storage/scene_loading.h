#pragma once
// Loading the scenes of a library's result files through the scene cache: listing the files
// with the cache's entry for each one it still knows, choosing the files of the newest days so
// that a big library can list those first, and reading a set of files. Reading touches nothing
// shared, so the older part of a big library is read on a worker thread while the window
// already shows the newest days.

#include "core/storage/scene_cache.h"
#include "core/storage/store.h"

#include <QList>
#include <QString>
#include <atomic>
#include <optional>
#include <utility>

namespace vorela {

// One result file of the library.
struct ResultFile {
    QString stem;
    QString file;
    qint64 size = 0;
    qint64 mtime = 0; // ms since the epoch
    // The cache's entry for the stem; once `checked`, only when its size and time match.
    std::optional<CachedResult> cached;
    bool checked = false; // size and time read from the file
};

// The result files of a library's hidden folder, in name order, each with the cache's entry
// for its stem. Listing reads names only: a file the cache knows is checked against its entry
// when it is loaded (a big library's older files on the worker thread), the others now.
QList<ResultFile> listResultFiles(const QString &hiddenDir, const SceneCacheEntries &cached);
// Reads the file's size and time and drops a cache entry they do not match; false when the
// file is gone.
bool checkResultFile(ResultFile &file);

// The day a file counts for when choosing what to list first: the newest day of its scenes as
// the cache knows it, else the local day it was last written.
QString fileDay(const ResultFile &file);

// Splits the files into those of the newest `days` days and the rest, each in the given order.
// At most `maxUnknown` files the cache does not know go first (the most recently written): each
// of those is parsed from its file, which costs far more than a cached entry.
std::pair<QList<ResultFile>, QList<ResultFile>> splitNewestDays(const QList<ResultFile> &files,
                                                                int days, int maxUnknown);

struct LoadedResults {
    SceneIndex scenes;         // in the files' order
    SceneCacheEntries entries; // one per file that read
    bool readFiles = false;    // some file was parsed from disk (the cache is then out of date)
    qsizetype parsed = 0;      // how many
    SceneDigests digests;      // of every scene read, when asked for
};

// Reads the files: the cache's entry where it is current, else the file itself. A file that
// cannot be read contributes nothing. With `cancelled` set, stops between two files (and,
// with several threads, gives nothing). With more than one thread, that many read at once
// (this one among them); what it gives is the same for any number. With a digest, each
// scene's is made by the thread that read it.
LoadedResults loadResultFiles(const QList<ResultFile> &files,
                              const std::atomic_bool *cancelled = nullptr, int threads = 1,
                              const SceneDigester *digest = nullptr);

// How many threads read the older results of a big library: most of a small machine's cores,
// a few of a big one's (the window and the search keep theirs).
int olderResultThreads();

} // namespace vorela
