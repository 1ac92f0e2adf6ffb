// The result files another computer wrote into a synced library, taken in while the app runs:
// compared by size and modification time with what this store last read or wrote, read again
// when they differ, and followed by the shared files (days, ideas, subjects) they touch.
#include "core/storage/store.h"

#include "core/library/recording_files.h"
#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"

#include <QCoro/QCoroThread>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace vorela {

void Store::_seeResult(const QString &stem) {
    const QFileInfo info(result(stem));
    if (info.isFile())
        m_seen.insert(stem, {info.size(), fileStamp(info)});
}

QCoro::Task<bool> Store::takeInResults() {
    // The older part of a big library is still being read: its files are not known yet, and
    // the join that follows holds what they are now.
    if (!m_library || loading())
        co_return false;
    const std::shared_ptr<Library> lib = m_library;
    const QString hiddenDir = lib->hiddenDir();
    if (m_takeInList || !QFileInfo(hiddenDir).isDir())
        co_return false; // one at a time: the syncer's next reading follows this one
    // Every file with its size and time (no cache: only a file's own stamp says it changed),
    // listed on a thread of its own: a big library holds thousands of result files, and
    // stamping them all would hold the UI thread for a good share of a second.
    auto listed = std::make_shared<QList<ResultFile>>();
    m_takeInList.reset(
        QThread::create([listed, hiddenDir] { *listed = listResultFiles(hiddenDir, {}); }));
    m_takeInList->start(QThread::LowPriority);
    QPointer<Store> self(this);
    co_await qCoro(m_takeInList.get()).waitForFinished();
    if (!self)
        co_return false;
    m_takeInList.reset();
    // Moved or reloaded meanwhile: that load reads the files as they are now.
    if (m_library != lib || loading())
        co_return false;
    const QList<ResultFile> files = std::move(*listed);
    QList<Scene> allEarlier;
    QList<Scene> allNow;
    bool changedScenes = false;
    for (ResultFile f : files) {
        std::pair<qint64, qint64> stamp{f.size, f.mtime};
        const auto seen = m_seen.constFind(f.stem);
        if (seen != m_seen.constEnd() && *seen == stamp)
            continue;
        // Listed before a write of this program that came meanwhile: its stamp as it is now.
        if (seen != m_seen.constEnd()) {
            if (!checkResultFile(f))
                continue;
            stamp = {f.size, f.mtime};
            if (*seen == stamp)
                continue;
        }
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
        allEarlier += earlier;
        allNow += now;
        m_byStem.put(f.stem, std::move(now));
        changedScenes = true;
    }
    if (!changedScenes)
        co_return false;
    ++m_viewVersion;
    emit changed();
    // The day, ideas and subject files those scenes touch, derived from every result file.
    co_await putSharedFiles(lib, std::move(allEarlier), std::move(allNow));
    co_return true;
}

} // namespace vorela
