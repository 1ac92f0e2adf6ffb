#pragma once
// The library as the app sees it, read-only, for a process that runs beside the app: the
// app's own Store, read as it is (Store::refreshReadOnly: the state file for the library's
// place, the result files through the start-up scene cache, nothing ever written), and the
// app's own search over it (SearchService), answered from the search file the app keeps in its
// data folder (only read: this process never writes there). Before each use, refresh() reads
// again only what changed on disk since the last call.

#include "core/retrieval/embedding_service.h"
#include "core/retrieval/search_service.h"
#include "core/storage/store.h"

#include <QString>
#include <optional>

namespace vorela::mcp {

class LibraryReader {
public:
    // dataDir: the app's private data folder (holds state.json and the scene cache).
    explicit LibraryReader(QString dataDir);

    // Re-reads what changed on disk since the last call; cheap when nothing did.
    void refresh() { m_store.refreshReadOnly(); }

    const QString &dataDir() const { return m_store.dir(); }
    // The library's root folder (the "library" setting, else the default folder).
    QString libraryPath() const;
    bool libraryExists() const;
    Store &store() { return m_store; }
    const Library &library() const { return *m_store.library(); }
    SearchService &search() { return m_search; }
    // The scene vectors the app keeps in its data folder (only read), and the question's
    // embedding through the user's own provider.
    EmbeddingService &embeddings() { return m_embeddings; }

    // The scenes as the app lists them (no noise, newest first); kept until a change.
    const QList<Scene> &scenes() { return m_search.scenes(); }
    // The scene with this id among scenes(); none when there is none.
    std::optional<Scene> sceneById(const QString &id);

    // How many result files were read, from the files themselves or from the scene cache
    // (for tests of the change detection).
    const ReadOnlyCounts &filesRead() const { return m_store.readOnlyCounts(); }

private:
    Store m_store;
    SearchService m_search{&m_store, m_store.dir(), SearchFileMode::ReadOnly};
    EmbeddingService m_embeddings{&m_store, &m_search, nullptr, m_store.dir(), EmbedMode::ReadOnly};
};

} // namespace vorela::mcp
