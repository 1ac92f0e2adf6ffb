#include "core/library/result_scan.h"

#include "core/library/templates.h"
#include "core/storage/files.h"
#include "core/storage/result_files.h"
#include "core/storage/sync_engine_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <tuple>
#include <vector>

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

} // namespace

void ResultScan::refresh(const QString &hiddenDir) {
    if (hiddenDir != m_hiddenDir) {
        m_byStem.clear();
        m_hiddenDir = hiddenDir;
    }
    QSet<QString> present;
    bool changed = false;
    for (QDirIterator it(hiddenDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        const QString name = it.fileName();
        if (!name.endsWith(QStringLiteral(".json")) || isSyncEngineFile(name))
            continue;
        const QString stem = name.chopped(5);
        if (!isSafeStem(stem))
            continue;
        const QString path = hiddenDir + u'/' + name;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
#ifdef __APPLE__
        const qint64 ns = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
        const qint64 ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
        const Stamp stamp{ns, qint64(st.st_size)};
        present.insert(stem);
        if (const auto known = m_byStem.constFind(stem);
            known != m_byStem.constEnd() && known->stamp == stamp)
            continue;
        Entry entry;
        entry.stamp = stamp;
        ++m_filesRead;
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
                entry.scenes.append(Scene(std::move(lean), stem));
            }
        } catch (const std::exception &) {
            // A result that cannot be read contributes no scenes (it may be half synced).
            entry.scenes.clear();
            entry.ids.clear();
        }
        m_byStem.insert(stem, std::move(entry));
        changed = true;
    }
    for (auto it = m_byStem.begin(); it != m_byStem.end();) {
        if (present.contains(it.key())) {
            ++it;
        } else {
            it = m_byStem.erase(it);
            changed = true;
        }
    }
    if (!changed)
        return;
    // A key that is the same on every computer: never the order files were listed or read.
    using Key = std::tuple<QString, QString, QString>;
    std::vector<std::pair<Key, Scene>> keyed;
    m_ids.clear();
    for (const Entry &e : std::as_const(m_byStem)) {
        for (const Scene &s : e.scenes)
            keyed.emplace_back(Key{textOf(*s.data, "start").left(19), s.id(), s.stem}, s);
        for (const QString &id : e.ids)
            m_ids.insert(id);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    m_sorted.clear();
    m_sorted.reserve(qsizetype(keyed.size()));
    for (auto &k : keyed)
        m_sorted.append(std::move(k.second));
}

} // namespace vorela
