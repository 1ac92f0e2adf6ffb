#include "core/storage/mapped_file.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorela {

std::shared_ptr<const MappedFile> MappedFile::open(const QString &path) {
    std::shared_ptr<MappedFile> out(new MappedFile);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void *p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    out->m_data = static_cast<const char *>(p);
    out->m_size = qsizetype(st.st_size);
    out->m_mapped = true;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    out->m_read = file.readAll();
    if (out->m_read.isEmpty())
        return nullptr;
    out->m_data = out->m_read.constData();
    out->m_size = out->m_read.size();
#endif
    return out;
}

void MappedFile::forget(qsizetype at, qsizetype length) const {
#ifdef Q_OS_UNIX
    if (!m_mapped || at < 0 || length <= 0 || at >= m_size)
        return;
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the range only: a page shared with a neighbour stays.
    const qsizetype from = (at + page - 1) / page * page;
    const qsizetype to = std::min(at + length, m_size) / page * page;
    if (to > from)
        ::madvise(const_cast<char *>(m_data) + from, size_t(to - from), MADV_DONTNEED);
#else
    Q_UNUSED(at);
    Q_UNUSED(length);
#endif
}

MappedFile::~MappedFile() {
#ifdef Q_OS_UNIX
    if (m_mapped)
        ::munmap(const_cast<char *>(m_data), size_t(m_size));
#endif
}

} // namespace vorela
