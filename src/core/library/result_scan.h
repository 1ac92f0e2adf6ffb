#pragma once
// The scenes of every result file in a library's hidden folder, as the files hold them now,
// whichever computer wrote them. The day, ideas and subject files are derived from these and
// from nothing else, so two computers that share the library through a file-sync engine and
// hold the same result files write the same bytes. The store's own scenes cannot stand in:
// a result file that another computer wrote after this one loaded is not among them.
//
// A refresh lists the folder and reads again only the files whose size or modification time
// (to the nanosecond) changed since they were read; the first refresh reads them all.

#include "core/storage/scene.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace vorela {

class ResultScan {
public:
    // Brings the scenes up to date with the folder: files gone are dropped, new and changed
    // ones read. A file that does not read as a result contributes nothing, as at load. Names
    // of a sync engine's own files (conflict copies, its temporaries) are no result files.
    void refresh(const QString &hiddenDir);

    // Every scene the views would list (well-typed, with a start and a category, not noise),
    // in the order the derived files show them: by start, then id, then stem. Each map holds
    // only what the derived files read (no transcript).
    const QList<Scene> &scenes() const { return m_sorted; }
    // The id of every scene in a result file, noise included.
    const QSet<QString> &ids() const { return m_ids; }
    // How many files were read since this scan was made.
    qsizetype filesRead() const { return m_filesRead; }

private:
    struct Stamp {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };
    struct Entry {
        Stamp stamp;
        QList<Scene> scenes;
        QStringList ids;
    };
    QString m_hiddenDir;
    QHash<QString, Entry> m_byStem;
    QList<Scene> m_sorted;
    QSet<QString> m_ids;
    qsizetype m_filesRead = 0;
};

} // namespace vorela
