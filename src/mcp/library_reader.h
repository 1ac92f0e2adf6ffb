#pragma once
// The library as the app sees it, read-only, for a process that runs beside the app. It reads
// the app's state file for the library's place and the library's result files with the
// Store's own readers, and never writes anything: no state file, no bootstrap files, no
// migration. Before each use, refresh() looks at the modification times of the state file and
// of the library's hidden folder (the app replaces result files by renaming, which touches the
// folder) and re-reads only the result files whose time or size changed.

#include "core/retrieval/search.h"
#include "core/storage/store.h"

#include <QHash>
#include <QString>
#include <memory>

namespace vorela::mcp {

// The app's private data folder: the platform's generic data location + "/vorela".
QString defaultDataDir();

class LibraryReader {
public:
    // dataDir: the app's private data folder (holds state.json).
    explicit LibraryReader(QString dataDir);

    // Re-reads what changed on disk since the last call; cheap when nothing did.
    void refresh();

    const QString &dataDir() const { return m_dataDir; }
    // The library's root folder (the "library" setting, else the default folder).
    QString libraryPath() const;
    bool libraryExists() const;
    Store &store() { return m_store; }
    const Library &library() const { return *m_store.library(); }

    // The scenes as the app lists them (no noise, newest first); cached until a change.
    const QList<Scene> &scenes();
    // The search column's search over those scenes.
    const SearchIndex &searchIndex();
    // The scene with this id among scenes(); none when there is none.
    std::optional<Scene> sceneById(const QString &id);

    // How many times result files were parsed (for tests of the change detection).
    qsizetype parsedFiles() const { return m_parsedFiles; }

private:
    struct Stamp {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp stampOf(const QString &path);
    void readState();
    void readResults();

    QString m_dataDir;
    Store m_store;
    Stamp m_stateStamp;
    Stamp m_hiddenStamp;
    QString m_loadedLibrary;
    bool m_loaded = false;
    QHash<QString, Stamp> m_fileStamps; // by stem
    std::optional<QList<Scene>> m_scenes;
    std::optional<SearchIndex> m_index;
    bool m_indexStale = true;
    qsizetype m_parsedFiles = 0;
};

} // namespace vorela::mcp
