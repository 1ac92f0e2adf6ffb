#include "core/storage/scene_index.h"

#include "core/storage/json.h"

#include <atomic>

namespace vorela {

void SceneIndex::put(const QString &stem, QList<Scene> scenes) {
    m_generation = nextGeneration();
    if (!m_map.contains(stem))
        m_order.append(stem);
    QSet<const Json *> malformed;
    bool noted = false;
    for (const Scene &s : scenes) {
        if (!s.wellTyped())
            malformed.insert(s.data.get());
        noted = noted || hasMember(*s.data, "body");
    }
    if (scenes.isEmpty() || noted)
        m_noNotes.remove(stem);
    else
        m_noNotes.insert(stem);
    if (malformed.isEmpty())
        m_malformed.remove(stem);
    else
        m_malformed.insert(stem, std::move(malformed));
    m_map.insert(stem, std::move(scenes));
}

void SceneIndex::clear() {
    m_generation = nextGeneration();
    m_order.clear();
    m_map.clear();
    m_malformed.clear();
    m_noNotes.clear();
}

void SceneIndex::merge(SceneIndex older, const QStringList &order) {
    m_generation = nextGeneration();
    if (older.m_map.size() > m_map.size()) {
        // The usual case (a few newest days joined by years of older ones): what this index
        // holds goes into the older one's tables, not every older stem into these.
        const QSet<QString> mine(m_order.begin(), m_order.end());
        for (const QString &stem : std::as_const(m_order)) {
            older.m_map.insert(stem, m_map.take(stem));
            older.m_malformed.remove(stem);
            if (const auto it = m_malformed.find(stem); it != m_malformed.end())
                older.m_malformed.insert(stem, std::move(*it));
            older.m_noNotes.remove(stem);
            if (m_noNotes.contains(stem))
                older.m_noNotes.insert(stem);
        }
        for (const QString &stem : std::as_const(older.m_order))
            if (!mine.contains(stem))
                m_order.append(stem);
        m_map = std::move(older.m_map);
        m_malformed = std::move(older.m_malformed);
        m_noNotes = std::move(older.m_noNotes);
    } else {
        for (const QString &stem : std::as_const(older.m_order)) {
            if (m_map.contains(stem))
                continue;
            m_map.insert(stem, older.m_map.take(stem));
            if (const auto it = older.m_malformed.find(stem); it != older.m_malformed.end())
                m_malformed.insert(stem, std::move(*it));
            if (older.m_noNotes.contains(stem))
                m_noNotes.insert(stem);
            m_order.append(stem);
        }
    }
    // The files' order, then whatever came in meanwhile in its own order: one pass each.
    QStringList ordered;
    ordered.reserve(m_order.size());
    QSet<QString> placed;
    placed.reserve(order.size());
    for (const QString &stem : order) {
        if (m_map.contains(stem) && !placed.contains(stem)) {
            ordered.append(stem);
            placed.insert(stem);
        }
    }
    for (const QString &stem : std::as_const(m_order))
        if (!placed.contains(stem))
            ordered.append(stem);
    m_order = std::move(ordered);
}

qsizetype SceneIndex::malformedCount() const {
    qsizetype n = 0;
    for (const QSet<const Json *> &set : m_malformed)
        n += set.size();
    return n;
}

bool SceneIndex::wellTyped(const QString &stem, const Scene &scene) const {
    const auto it = m_malformed.constFind(stem);
    return it == m_malformed.constEnd() || !it->contains(scene.data.get());
}

quint64 SceneIndex::nextGeneration() {
    static std::atomic<quint64> counter{0};
    return ++counter;
}

const QList<Scene> *SceneIndex::find(const QString &stem) const {
    auto it = m_map.constFind(stem);
    return it == m_map.constEnd() ? nullptr : &*it;
}

} // namespace vorela
