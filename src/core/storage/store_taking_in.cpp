// The result files another computer wrote into a synced library, taken in while the app runs:
// compared by size and modification time with what this store last read or wrote, read again
// when they differ. The shared files they touch are the caller's to derive (Syncer).
#include "core/storage/store.h"

#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"

#include <QFileInfo>

namespace vorela {

void Store::_seeResult(const QString &stem) {
    const QFileInfo info(result(stem));
    if (info.isFile())
        m_seen.insert(stem, {info.size(), fileStamp(info)});
}

bool Store::takeInResults(QList<Scene> *allEarlier, QList<Scene> *allNow) {
    // The older part of a big library is still being read: its files are not known yet, and
    // the join that follows holds what they are now.
    if (!m_library || loading())
        return false;
    const std::shared_ptr<Library> lib = m_library;
    if (!QFileInfo(lib->hiddenDir()).isDir())
        return false;
    // Every file with its size and time (no cache: only a file's own stamp says it changed).
    const QList<ResultFile> files = listResultFiles(lib->hiddenDir(), {});
    bool changedScenes = false;
    for (const ResultFile &f : files) {
        const std::pair<qint64, qint64> stamp{f.size, f.mtime};
        const auto seen = m_seen.constFind(f.stem);
        if (seen != m_seen.constEnd() && *seen == stamp)
            continue;
        if (seen == m_seen.constEnd() && m_byStem.find(f.stem)) {
            // Read by the worker of a big library, which keeps no stamps: what it read is as
            // the file stood when the load began, close enough to now to count as seen.
            m_seen.insert(f.stem, stamp);
            continue;
        }
        m_seen.insert(f.stem, stamp);
        QList<Scene> now;
        try {
            now = readResultEntry(f.file, f.stem, f.size, f.mtime).second;
        } catch (const std::exception &) {
            continue; // read again once it changes; the scenes held so far stay
        }
        QList<Scene> earlier;
        if (const QList<Scene> *held = m_byStem.find(f.stem))
            earlier = *held;
        *allEarlier += earlier;
        *allNow += now;
        m_byStem.put(f.stem, std::move(now));
        changedScenes = true;
    }
    if (!changedScenes)
        return false;
    ++m_viewVersion;
    emit changed();
    return true;
}

} // namespace vorela
