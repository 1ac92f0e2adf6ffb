#include "mcp/library_reader.h"

#include "core/storage/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace vorela::mcp {

QString defaultDataDir() {
    // The same folder as the app's start-up uses.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vorela");
}

LibraryReader::LibraryReader(QString dataDir) : m_dataDir(std::move(dataDir)), m_store(m_dataDir) {}

LibraryReader::Stamp LibraryReader::stampOf(const QString &path) {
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

QString LibraryReader::libraryPath() const {
    return m_store.library() ? m_store.library()->path() : QString();
}

bool LibraryReader::libraryExists() const {
    return m_store.library() && QFileInfo(m_store.library()->path()).isDir();
}

void LibraryReader::readState() {
    // The app's own reader of the state file; one that does not read leaves the settings
    // empty (the app sets such a file aside at its next start, which is not ours to do).
    m_store.settings() = Settings();
    if (QFileInfo::exists(m_store.stateFile())) {
        try {
            m_store.settings() =
                Settings(readStateText(readFileBytes(m_store.stateFile())).settings);
        } catch (const std::exception &e) {
            qWarning("vorela-mcp: state file not readable: %s", e.what());
        }
    }
    QString path = m_store.settings().library();
    if (path.isEmpty())
        path = Library::defaultDir();
    if (!m_store.library() || m_store.library()->path() != path)
        m_store.useLibrary(std::make_shared<Library>(path));
}

void LibraryReader::readResults() {
    // As Store::reload lists them: the files of the hidden folder in name order, each result
    // file through the Store's reader; one that does not read contributes no scenes. Scenes
    // of files that did not change are kept as they are (the search index reuses them).
    const QDir hidden(m_store.library()->hiddenDir());
    const bool sameLibrary = m_loadedLibrary == m_store.library()->path();
    SceneIndex next;
    QHash<QString, Stamp> stamps;
    const QFileInfoList files = hidden.exists()
                                    ? hidden.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)
                                    : QFileInfoList();
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        if (!name.endsWith(QStringLiteral(".json")))
            continue;
        const QString stem = name.chopped(5);
        if (!isSafeStem(stem))
            continue;
        const Stamp stamp = stampOf(f.filePath());
        stamps.insert(stem, stamp);
        const QList<Scene> *kept = sameLibrary ? m_store.byStem().find(stem) : nullptr;
        if (kept && m_fileStamps.value(stem) == stamp) {
            next.put(stem, *kept);
            continue;
        }
        try {
            ++m_parsedFiles;
            next.put(stem, readResultScenes(readFileBytes(f.filePath()), stem));
        } catch (const std::exception &) {
            // contributes no scenes, as in the app
        }
    }
    m_store.useScenes(std::move(next));
    m_fileStamps = std::move(stamps);
    m_loadedLibrary = m_store.library()->path();
    m_scenes.reset();
    m_indexStale = true;
}

void LibraryReader::refresh() {
    const Stamp state = stampOf(m_store.stateFile());
    if (!m_loaded || !(state == m_stateStamp)) {
        m_stateStamp = state;
        readState();
    }
    const Stamp hidden = stampOf(m_store.library()->hiddenDir());
    if (!m_loaded || !(hidden == m_hiddenStamp) || m_loadedLibrary != m_store.library()->path()) {
        m_hiddenStamp = hidden;
        readResults();
    }
    m_loaded = true;
}

const QList<Scene> &LibraryReader::scenes() {
    if (!m_scenes)
        m_scenes = m_store.scenes();
    return *m_scenes;
}

const SearchIndex &LibraryReader::searchIndex() {
    if (!m_index)
        m_index.emplace();
    if (m_indexStale) {
        m_index->update(scenes());
        m_indexStale = false;
    }
    return *m_index;
}

std::optional<Scene> LibraryReader::sceneById(const QString &id) {
    const std::string key = toStd(id);
    for (const Scene &s : scenes()) {
        const auto it = s.data->find("id");
        if (it != s.data->end() && it->is_string() && it->get_ref<const std::string &>() == key)
            return s;
    }
    return std::nullopt;
}

} // namespace vorela::mcp
