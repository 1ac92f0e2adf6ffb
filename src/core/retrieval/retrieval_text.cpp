/*
 * Trims strings at both ends, using one widened white-space test.
 */
#include "core/retrieval/retrieval_text.h"

#include "core/base/text.h"

namespace vorela {

bool isTrimSpaceWide(QChar c) {
    return c.unicode() == 0x0085 || isTrimSpace(c);
}

QString trimWide(const QString &s, qsizetype *frontRemoved) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isTrimSpaceWide(s.at(b)))
        ++b;
    // Stopping at b leaves all-space text empty, with frontRemoved equal to its whole length.
    while (e > b && isTrimSpaceWide(s.at(e - 1)))
        --e;
    if (frontRemoved)
        *frontRemoved = b;
    return s.mid(b, e - b);
}

} // namespace vorela
