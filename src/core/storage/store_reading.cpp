// The Store read as it is, for a process beside the app (the agents' server): the same state
// file reader and result file listing as load(), with the scene cache read but never written,
// and nothing else on disk touched.
#include "core/storage/store.h"

#include "core/storage/files.h"
#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace vorela {

namespace {

// A file's or folder's modification time to the nanosecond, and its size; -1, -1 when it
// does not exist. Finer than the scene cache's stamp: a result file rewritten within the same
// millisecond is seen.
struct Stamp {
    qint64 mtimeNs = -1;
    qint64 size = -1;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
#ifdef __APPLE__
    const qint64 ns = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    const qint64 ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return {ns, qint64(st.st_size)};
}

} // namespace

struct Store::ReadOnly {
    bool read = false; // refreshed once
    Stamp state;
    Stamp hidden;
    QString readHidden;          // the hidden folder the scenes were read from
    QHash<QString, Stamp> files; // by stem, as they were when read
    ReadOnlyCounts counts;
};

void Store::refreshReadOnly() {
    if (!m_readOnly)
        m_readOnly = std::make_shared<ReadOnly>();
    ReadOnly &ro = *m_readOnly;
    // Each stamp is taken before what it stands for is read: a change meanwhile is read again
    // at the next refresh.
    if (const Stamp state = stampOf(stateFile()); !ro.read || !(state == ro.state)) {
        ro.state = state;
        StateContents read;
        if (state.size >= 0) {
            try {
                read = readStateText(readFileBytes(stateFile()));
            } catch (const std::exception &e) {
                qWarning("state file not readable: %s", e.what());
            }
        }
        m_settings = Settings(std::move(read.settings));
        m_recs = std::move(read.recs);
        QString path = m_settings.library();
        if (path.isEmpty())
            path = Library::defaultDir();
        if (!m_library || m_library->path() != path)
            m_library = std::make_shared<Library>(path);
    }
    const QString hidden = m_library->hiddenDir();
    const Stamp folder = stampOf(hidden);
    if (!ro.read || !(folder == ro.hidden) || ro.readHidden != hidden) {
        ro.hidden = folder;
        readResultsReadOnly(hidden);
    }
    ro.read = true;
}

const ReadOnlyCounts &Store::readOnlyCounts() const {
    static const ReadOnlyCounts none;
    return m_readOnly ? m_readOnly->counts : none;
}

void Store::readResultsReadOnly(const QString &hiddenDir) {
    ReadOnly &ro = *m_readOnly;
    const bool sameLibrary = ro.readHidden == hiddenDir;
    // The cache stands in for the files it knows as they are when a library is first read;
    // later only the few files the app rewrote are read, from the files themselves.
    SceneCacheEntries cached;
    if (!sameLibrary)
        cached = readSceneCache(sceneCacheFile(m_dir), hiddenDir);
    const QList<ResultFile> files =
        QFileInfo(hiddenDir).isDir() ? listResultFiles(hiddenDir, cached) : QList<ResultFile>();
    QHash<QString, Stamp> stamps;
    stamps.reserve(files.size());
    QList<ResultFile> toRead;
    QSet<QString> rereadStems;
    for (const ResultFile &f : files) {
        const Stamp stamp = stampOf(f.file);
        stamps.insert(f.stem, stamp);
        if (!sameLibrary || !m_byStem.find(f.stem) || !(ro.files.value(f.stem) == stamp)) {
            toRead.append(f);
            rereadStems.insert(f.stem);
        }
    }
    ro.files = std::move(stamps);
    ro.readHidden = hiddenDir;
    if (sameLibrary && toRead.isEmpty() && files.size() == m_byStem.size())
        return; // the folder changed, not its results (a temporary file came and went)
    const LoadedResults read = loadResultFiles(toRead);
    ro.counts.parsed += read.parsed;
    ro.counts.fromCache += read.scenes.size() - read.parsed;
    // In the files' order, as load() holds them; a file that does not read has no scenes.
    SceneIndex next;
    for (const ResultFile &f : files) {
        const QList<Scene> *scenes =
            rereadStems.contains(f.stem) ? read.scenes.find(f.stem) : m_byStem.find(f.stem);
        if (scenes)
            next.put(f.stem, *scenes);
    }
    m_byStem = std::move(next);
    m_draftCache.reset();
    ++m_viewVersion;
    emit changed();
}

} // namespace vorela
