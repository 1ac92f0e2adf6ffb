#include "mcp/library_reader.h"

#include <QFileInfo>

namespace vorela::mcp {

LibraryReader::LibraryReader(QString dataDir) : m_store(std::move(dataDir)) {}

QString LibraryReader::libraryPath() const {
    return m_store.library() ? m_store.library()->path() : QString();
}

bool LibraryReader::libraryExists() const {
    return m_store.library() && QFileInfo(m_store.library()->path()).isDir();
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
