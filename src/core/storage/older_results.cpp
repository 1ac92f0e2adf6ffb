#include "core/storage/older_results.h"

#include "core/storage/scene_cache.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vorela {

namespace {

// Hands the heap's free pages back to the system. The worker that read the older results
// parsed through its own malloc arena, whose freed buffers (the parser's temporaries) would
// otherwise stay resident for the life of the process. Called by the worker as it ends.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

void readOlderResults(OlderResults &job, const std::atomic_bool &cancel) {
    LoadedResults older = loadResultFiles(job.rest, &cancel, olderResultThreads(),
                                          job.digest ? &job.digest : nullptr);
    job.digests = std::move(older.digests);
    if (!cancel.load() &&
        (job.cacheStale || older.readFiles || older.entries.size() != job.rest.size())) {
        job.entries.insert(older.entries);
        try {
            writeSceneCache(job.cacheFile, job.hidden, job.entries);
        } catch (const std::exception &) {
            // Only a cache: the next start reads the files again.
        }
    }
    job.rest = {};
    job.entries = {};
    older.entries.clear();
    if (!cancel.load()) {
        // Listed here, so that joining the newest days costs a merge, not a sort of every
        // scene on the UI thread.
        job.readListed = listedScenes(older.scenes);
        job.read = std::move(older.scenes);
        const QStringList &mine = job.newer.stems();
        if (std::none_of(mine.begin(), mine.end(),
                         [&](const QString &stem) { return job.read.find(stem); })) {
            SceneIndex index = job.newer;
            index.merge(job.read, job.order);
            if (auto listing = mergeListings(job.newerListed, job.readListed, index)) {
                // Days from the keys alone: no map the UI thread may write is read.
                std::optional<SceneGroups> days;
                if (plainKeys(*listing))
                    days = daysOfListing(*listing);
                QList<Scene> scenes = scenesOfListing(*listing);
                job.joined = OlderResults::Joined{std::move(index), std::move(*listing),
                                                  std::move(scenes), std::move(days)};
            }
        }
    }
    releaseFreedMemory();
}

} // namespace vorela
