#pragma once
// The scenes of every result file in a library's hidden folder, as the files hold them now,
// whichever computer wrote them. The day, ideas and subject files are derived from these and
// from nothing else, so two computers that share the library through a file-sync engine and
// hold the same result files write the same bytes. The store's own scenes cannot stand in:
// a result file that another computer wrote after this one loaded is not among them.
//
// A refresh lists the folder and reads again only the files whose size or modification time
// (to the nanosecond) changed since they were read; the first refresh reads them all. The
// listing and the reading run on a worker thread (a big library holds thousands of result
// files), which is handed the stamps by value and hands back what it read; only the merge of
// that into the sorted list runs here.

#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

namespace vorela {

class ResultScan {
public:
    // One scene the views would list (well-typed, with a start and a category, not noise),
    // with what the derived files select and sort it by, read once.
    struct Item {
        QString start; // "start" up to its 19th character
        QString id;
        QString stem;
        QString category; // through catKey
        QString subject;  // its safe form, for a field visit with a subject; else empty
        bool hasBody = false;
        Scene scene; // only the keys the derived files read (no transcript)
    };
    struct Stamp {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };

    ResultScan() = default;
    ResultScan(const ResultScan &) = delete;
    ResultScan &operator=(const ResultScan &) = delete;
    ~ResultScan();

    // Brings the scenes up to date with the folder: files gone are dropped, new and changed
    // ones read. A file that does not read as a result contributes nothing, as at load. Names
    // of a sync engine's own files (conflict copies, its temporaries) are no result files.
    // Refreshes run one at a time, each after the one before has merged.
    QCoro::Task<> refresh(QString hiddenDir);

    // Every listed scene in the order the derived files show them: by start, then id, then
    // stem (the same on every computer, never the order files were listed or read).
    const std::vector<Item> &items() const { return m_items; }
    // Whether a scene of some result file (noise included) has this id.
    bool holdsId(const QString &id) const { return m_ids.contains(id); }
    // How many files were read since this scan was made.
    qsizetype filesRead() const { return m_filesRead; }

    struct Entry {
        Stamp stamp;
        std::vector<Item> items;
        QStringList ids;
    };

private:
    QString m_hiddenDir;
    QHash<QString, Stamp> m_stamps; // by stem, as read
    QHash<QString, QStringList> m_idsByStem;
    std::vector<Item> m_items;
    QHash<QString, int> m_ids; // how many scenes hold each id
    qsizetype m_filesRead = 0;
    std::unique_ptr<QThread> m_worker;
};

} // namespace vorela
