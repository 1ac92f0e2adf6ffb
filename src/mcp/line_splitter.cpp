#include "mcp/line_splitter.h"

#include <cstring>

namespace vorela::mcp {

void LineSplitter::feed(const char *data, qsizetype size) {
    qsizetype start = 0;
    while (start <= size) {
        const void *nl =
            start < size ? std::memchr(data + start, '\n', size_t(size - start)) : nullptr;
        const qsizetype end = nl ? static_cast<const char *>(nl) - data : size;
        if (end > start)
            m_any = true;
        if (!m_overlong) {
            m_pending.append(data + start, end - start);
            if (m_pending.size() > m_max) {
                m_overlong = true;
                m_pending.clear();
                m_pending.squeeze();
            }
        }
        if (!nl)
            return;
        deliver();
        start = end + 1;
    }
}

void LineSplitter::finish() {
    if (m_any || m_overlong || !m_pending.isEmpty())
        deliver();
}

void LineSplitter::deliver() {
    if (m_overlong) {
        m_sink(std::nullopt);
    } else {
        if (m_pending.endsWith('\r'))
            m_pending.chop(1);
        m_sink(m_pending);
    }
    m_pending.clear();
    m_overlong = false;
    m_any = false;
}

} // namespace vorela::mcp
