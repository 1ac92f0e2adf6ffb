#pragma once
// A whole file mapped read-only into memory, unmapped when the last holder lets go. For the
// derived files of the private data folder (caches, the search index), which are only ever
// replaced by a rename and never rewritten in place, so the mapped bytes stay as they are. A
// plain mapping (not a QFile's): the last holder may let go of it on any thread.

#include <QByteArray>
#include <QString>
#include <memory>

namespace vorela {

class MappedFile {
public:
    // The file's bytes mapped; none when it cannot be opened or mapped, or is empty. Where
    // mapping is not available the file is read into memory instead.
    static std::shared_ptr<const MappedFile> open(const QString &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    // Lets the pages of [at, at + length) go from this process's memory (they stay in the page
    // cache and come back when read again): for a file read through once to be checked.
    void forget(qsizetype at, qsizetype length) const;
    // The bytes as a byte array that does not own them (valid while this lives).
    QByteArray bytes() const { return QByteArray::fromRawData(m_data, m_size); }

private:
    MappedFile() = default;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_mapped = false;
    QByteArray m_read; // when the file was read instead
};

} // namespace vorela
