#pragma once
// Finding scenes by meaning, when the user's own model provider offers embeddings (the setting
// "embed": {"own": true, "model": "…"}, with the model's base and key): each scene's title,
// event, people and note are embedded once and kept in the private data folder (never in the
// library: they are derived, and a library may be synced to another computer), keyed by the
// model and the text, so a scene whose text changed is embedded again and one that did not
// never is. A question is embedded when asked and compared with every kept vector by cosine
// similarity in memory; the ranking is one more list recall fuses (RecallInput::byMeaning).

#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace vorela {

class Llm;

struct EmbedSetting {
    bool own = false;
    QString model;
    // From the settings map's "embed" object (anything else: off).
    static EmbedSetting of(const Json &settings);
    bool on() const { return own && !model.isEmpty(); }
};

// What is embedded of a scene: title, event, people and note, at most kEmbedUnits units.
inline constexpr qsizetype kEmbedUnits = 2000;
QString embedText(const Scene &scene);

class SceneVectors {
public:
    // Where the vectors are kept: the private data folder's "embeddings.bin".
    static QString fileName(const QString &dataDir);
    // The vectors of a file; none from a file that is missing, damaged or of another version
    // (they are made again).
    static SceneVectors load(const QString &path);
    // Written whole through a temporary file and a rename.
    void save(const QString &path) const;

    qsizetype size() const { return m_vectors.size(); }
    static quint64 keyOf(const QString &model, const QString &text);
    bool has(quint64 key) const { return m_vectors.contains(key); }
    // Kept normalised (unit length); a zero vector is not kept.
    void put(quint64 key, const QList<float> &vector);

    // The scenes with no vector for this model, each distinct text once.
    QList<Scene> missing(const QList<Scene> &scenes, const QString &model) const;
    // The scenes closest in meaning to the (embedded) question, best first, at most n; scenes
    // without a vector, or of another length, are left out.
    QList<Scene> rank(const QList<float> &question, const QList<Scene> &scenes,
                      const QString &model, qsizetype n) const;
    // The same, with the key of each scene given (keys[i] is scenes[i]'s, as keyOf makes it).
    QList<Scene> rank(const QList<float> &question, const QList<Scene> &scenes,
                      const QList<quint64> &keys, qsizetype n) const;
    // Drops every vector whose key is not among keys (scenes gone, or of another model).
    void keepOnly(const QSet<quint64> &keys);

private:
    QHash<quint64, std::vector<float>> m_vectors;
};

// Embeds the scenes that have no vector yet, kEmbedBatch texts per request, putting each
// batch into vectors as it comes; returns how many were embedded. A failing request ends it
// with its error (what was embedded before stays).
inline constexpr qsizetype kEmbedBatch = 64;
QCoro::Task<qsizetype> fillVectors(std::shared_ptr<Llm> llm, QString model,
                                   std::shared_ptr<SceneVectors> vectors, QList<Scene> scenes);

} // namespace vorela
