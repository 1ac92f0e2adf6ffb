#pragma once
// The scenes the store holds, by the stem of their result file, in the files' order, with what
// is learnt about them once as they are put (well-typed or not, whether the recording has its
// notes) so that listings and checks over every stem need not look at each scene again.

#include "core/storage/scene.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vorela {

// Insertion-ordered stem -> scenes of its result file.
class SceneIndex {
public:
    void put(const QString &stem, QList<Scene> scenes);
    void clear();
    const QList<Scene> *find(const QString &stem) const;
    const QStringList &stems() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    // Whether a scene of stem read well-typed when it was put (Scene::wellTyped, checked
    // once here rather than at every listing).
    bool wellTyped(const QString &stem, const Scene &scene) const;
    // How many scenes are not well-typed.
    qsizetype malformedCount() const;
    // Whether stem's scenes, as they were put, are some and none has its note ("body"): seen
    // while they are put, so that asking for every stem touches no scene.
    bool lacksNotes(const QString &stem) const { return m_noNotes.contains(stem); }
    // Takes the stems of `older` that this index does not hold (what it holds is newer), then
    // orders all stems as in `order`, those `order` lacks last in their present order.
    void merge(SceneIndex older, const QStringList &order);
    // Changes with every change of what the index holds (unique across indexes, kept by a
    // copy): what was derived from one generation is valid while it stays.
    quint64 generation() const { return m_generation; }

private:
    static quint64 nextGeneration();

    quint64 m_generation = nextGeneration();
    QStringList m_order;
    QHash<QString, QList<Scene>> m_map;
    QHash<QString, QSet<const Json *>> m_malformed; // by stem
    QSet<QString> m_noNotes;
};

} // namespace vorela
