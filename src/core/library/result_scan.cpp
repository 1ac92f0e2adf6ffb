#include "core/library/result_scan.h"
#include "core/base/thread_join.h"

#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/files.h"
#include "core/storage/result_files.h"
#include "core/storage/sync_engine_names.h"

#include <QCoro/QCoroThread>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace vorela {

namespace {

// The keys the day, ideas and subject files read (Library::writeDay, the sections), and the
// ones that decide whether and where a scene is listed.
constexpr const char *kDerivedKeys[] = {"id",    "start",   "end",       "category",
                                        "title", "event",   "place",     "subject",
                                        "body",  "actions", "reminders", "file"};

bool textAt(const Json &scene, const char *key) {
    const auto it = scene.find(key);
    return it != scene.end() && it->is_string();
}

ResultScan::Stamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
#ifdef __APPLE__
    const qint64 ns = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    const qint64 ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return {ns, qint64(st.st_size)};
}

bool before(const ResultScan::Item &a, const ResultScan::Item &b) {
    if (a.start != b.start)
        return a.start < b.start;
    if (a.id != b.id)
        return a.id < b.id;
    return a.stem < b.stem;
}

// What a worker hands back: every stem in the folder, the stamps and ids of the files it read,
// and their scenes already sorted (the first refresh of a big library reads tens of thousands:
// their sort and tables are no work for the thread that paints).
struct Scanned {
    QSet<QString> present;
    QHash<QString, ResultScan::Stamp> stamps;
    QHash<QString, QStringList> idsByStem;
    QHash<QString, int> idCounts;
    std::vector<ResultScan::Item> fresh;
};

// On the worker: touches nothing but the folder and what it is given.
Scanned scanFolder(const QString &hiddenDir, const QHash<QString, ResultScan::Stamp> &known) {
    Scanned out;
    for (QDirIterator it(hiddenDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        const QString name = it.fileName();
        if (!name.endsWith(QStringLiteral(".json")) || isSyncEngineFile(name))
            continue;
        const QString stem = name.chopped(5);
        if (!isSafeStem(stem))
            continue;
        const QString path = hiddenDir + u'/' + name;
        const ResultScan::Stamp stamp = stampOf(path);
        if (stamp.size < 0)
            continue;
        out.present.insert(stem);
        if (const auto was = known.constFind(stem); was != known.constEnd() && *was == stamp)
            continue;
        ResultScan::Entry entry;
        entry.stamp = stamp;
        try {
            for (const Scene &s : readResultScenes(readFileBytes(path), stem)) {
                const Json &m = *s.data;
                if (textAt(m, "id"))
                    entry.ids << s.id();
                if (!s.wellTyped() || !textAt(m, "start") || !textAt(m, "category") || s.noise())
                    continue;
                Json lean = Json::object();
                for (const char *key : kDerivedKeys)
                    if (const auto v = m.find(key); v != m.end())
                        lean[key] = *v;
                Scene kept(std::move(lean), stem);
                ResultScan::Item item;
                item.start = textOf(m, "start").left(19);
                item.id = kept.id();
                item.stem = stem;
                item.category = kept.category();
                if (item.category == fieldCat().name && !kept.subject().isEmpty())
                    item.subject = safe(kept.subject());
                item.hasBody = !kept.body().isEmpty();
                item.scene = std::move(kept);
                entry.items.push_back(std::move(item));
            }
        } catch (const std::exception &) {
            // A result that cannot be read contributes no scenes (it may be half synced).
            entry.items.clear();
            entry.ids.clear();
        }
        out.stamps.insert(stem, entry.stamp);
        for (const QString &id : std::as_const(entry.ids))
            ++out.idCounts[id];
        out.idsByStem.insert(stem, std::move(entry.ids));
        for (ResultScan::Item &item : entry.items)
            out.fresh.push_back(std::move(item));
    }
    // Stable: the scenes of one file that share an id and a start keep the file's order.
    std::stable_sort(out.fresh.begin(), out.fresh.end(), before);
    return out;
}

} // namespace

ResultScan::~ResultScan() {
    if (m_worker)
        m_worker->wait(); // it only reads the folder
}

QCoro::Task<> ResultScan::refresh(QString hiddenDir) {
    const FileTurn turn = co_await TurnFor(hiddenDir);
    if (hiddenDir != m_hiddenDir) {
        m_stamps.clear();
        m_idsByStem.clear();
        m_items.clear();
        m_ids.clear();
        m_hiddenDir = hiddenDir;
    }
    auto scanned = std::make_shared<Scanned>();
    m_worker.reset(QThread::create(
        [scanned, hiddenDir, known = m_stamps] { *scanned = scanFolder(hiddenDir, known); }));
    co_await StartAndJoin(m_worker.get());
    m_worker.reset();

    QSet<QString> changed;
    for (auto it = m_stamps.cbegin(); it != m_stamps.cend(); ++it)
        if (!scanned->present.contains(it.key()))
            changed.insert(it.key());
    for (auto it = scanned->stamps.cbegin(); it != scanned->stamps.cend(); ++it)
        changed.insert(it.key());
    if (changed.isEmpty())
        co_return;
    m_filesRead += scanned->stamps.size();
    if (m_stamps.isEmpty()) {
        // The first refresh: the worker's tables and sorted list are taken as they are.
        m_stamps = std::move(scanned->stamps);
        m_idsByStem = std::move(scanned->idsByStem);
        m_ids = std::move(scanned->idCounts);
        m_items = std::move(scanned->fresh);
        co_return;
    }
    std::erase_if(m_items, [&changed](const Item &i) { return changed.contains(i.stem); });
    for (const QString &stem : std::as_const(changed)) {
        m_stamps.remove(stem);
        for (const QString &id : m_idsByStem.take(stem))
            if (auto n = m_ids.find(id); n != m_ids.end() && --*n == 0)
                m_ids.erase(n);
    }
    for (auto it = scanned->stamps.cbegin(); it != scanned->stamps.cend(); ++it)
        m_stamps.insert(it.key(), *it);
    for (auto it = scanned->idCounts.cbegin(); it != scanned->idCounts.cend(); ++it)
        m_ids[it.key()] += *it;
    for (auto it = scanned->idsByStem.begin(); it != scanned->idsByStem.end(); ++it)
        m_idsByStem.insert(it.key(), std::move(*it));
    // A few new scenes go to their places; many are merged in.
    std::vector<Item> &fresh = scanned->fresh;
    if (fresh.size() <= 64) {
        for (Item &item : fresh) {
            const auto at = std::upper_bound(m_items.begin(), m_items.end(), item, before);
            m_items.insert(at, std::move(item));
        }
    } else {
        const auto middle = m_items.insert(m_items.end(), std::make_move_iterator(fresh.begin()),
                                           std::make_move_iterator(fresh.end()));
        std::inplace_merge(m_items.begin(), middle, m_items.end(), before);
    }
}

} // namespace vorela
