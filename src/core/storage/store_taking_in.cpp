// The result files another computer wrote into a synced library, taken in while the app runs:
// compared by size and modification time with what this store last read or wrote, read again
// when they differ. The shared files they touch are the caller's to derive (Syncer).
#include "core/base/thread_join.h"
#include "core/storage/store.h"

#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"

#include <QCoro/QCoroThread>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <memory>

namespace vorela {

void Store::_seeResult(const QString &stem) {
    const QFileInfo info(result(stem));
    if (info.isFile())
        m_seen.insert(stem, {info.size(), fileStamp(info)});
}

QCoro::Task<Store::TakenIn> Store::takeInResults() {
    TakenIn out;
    // The older part of a big library is still being read: its files are not known yet, and
    // the join that follows holds what they are now.
    if (!m_library || loading())
        co_return out;
    const std::shared_ptr<Library> lib = m_library;
    if (!QFileInfo(lib->hiddenDir()).isDir())
        co_return out;
    // Every file with its size and time (no cache: only a file's own stamp says it changed),
    // listed on a worker: a big library holds tens of thousands. It hands back the files whose
    // stamp is not the one this store knew when the listing began.
    auto files = std::make_shared<QList<ResultFile>>();
    if (m_takeInList)
        co_return out; // one listing at a time (the syncer asks once at a time anyway)
    m_takeInList.reset(QThread::create([files, dir = lib->hiddenDir(), known = m_seen] {
        for (ResultFile &f : listResultFiles(dir, {}))
            if (known.value(f.stem, {-1, -1}) != std::pair<qint64, qint64>{f.size, f.mtime})
                files->append(std::move(f));
    }));
    QPointer<Store> self(this);
    co_await StartAndJoin(m_takeInList.get());
    if (!self)
        co_return out;
    m_takeInList.reset();
    if (m_library != lib || loading())
        co_return out;
    bool changedScenes = false;
    for (const ResultFile &f : std::as_const(*files)) {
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
        out.earlier += earlier;
        out.now += now;
        m_byStem.put(f.stem, std::move(now));
        changedScenes = true;
    }
    if (!changedScenes)
        co_return out;
    out.changed = true;
    ++m_viewVersion;
    emit changed();
    co_return out;
}

} // namespace vorela
