#include "core/retrieval/embeddings.h"

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/storage/files.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

constexpr char kMagic[] = "vorela-embeddings-1";
// A file past this many vectors or bytes is not read (it is made again).
constexpr quint32 kMostVectors = 1'000'000;
constexpr qint64 kMostFileBytes = 2LL * 1024 * 1024 * 1024 - 1;

} // namespace

EmbedSetting EmbedSetting::of(const Json &settings) {
    EmbedSetting out;
    if (!settings.is_object())
        return out;
    const auto it = settings.find("embed");
    if (it == settings.end() || !it->is_object())
        return out;
    const auto own = it->find("own");
    out.own = own != it->end() && own->is_boolean() && own->get<bool>();
    const auto model = it->find("model");
    if (model != it->end() && model->is_string())
        out.model = trim(fromStd(model->get<std::string>()));
    return out;
}

QString embedText(const Scene &scene) {
    QStringList parts;
    for (const QString &p :
         {scene.title(), scene.event(), scene.people().join(u"、"), scene.body()})
        if (!trim(p).isEmpty())
            parts << trim(p);
    return parts.join(u'\n').left(kEmbedUnits);
}

QString SceneVectors::fileName(const QString &dataDir) {
    return dataDir + QStringLiteral("/embeddings.bin");
}

quint64 SceneVectors::keyOf(const QString &model, const QString &text) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(model.toUtf8());
    h.addData(QByteArrayView("\n", 1));
    h.addData(text.toUtf8());
    const QByteArray d = h.result();
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = key << 8 | quint8(d[i]);
    return key;
}

void SceneVectors::put(quint64 key, const QList<float> &vector) {
    double norm = 0;
    for (const float x : vector)
        norm += double(x) * double(x);
    if (!(norm > 0) || !std::isfinite(norm))
        return;
    const double scale = 1.0 / std::sqrt(norm);
    std::vector<float> v(size_t(vector.size()));
    for (qsizetype i = 0; i < vector.size(); ++i)
        v[size_t(i)] = float(double(vector[i]) * scale);
    m_vectors.insert(key, std::move(v));
}

SceneVectors SceneVectors::load(const QString &path) {
    SceneVectors out;
    if (!QFileInfo(path).isFile())
        return out;
    QByteArray bytes;
    try {
        bytes = readFileBytes(path, kMostFileBytes);
    } catch (const Error &) {
        return out;
    }
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    QByteArray magic(sizeof kMagic - 1, 0);
    if (in.readRawData(magic.data(), magic.size()) != magic.size() || magic != kMagic)
        return out;
    quint32 count = 0;
    in >> count;
    if (count > kMostVectors)
        return out;
    for (quint32 k = 0; k < count; ++k) {
        quint64 key = 0;
        quint32 dims = 0;
        in >> key >> dims;
        if (in.status() != QDataStream::Ok || dims == 0 || dims > Llm::kMostEmbedDims ||
            qint64(dims) * 4 > bytes.size())
            return {};
        std::vector<float> v(dims);
        for (float &x : v)
            in >> x;
        if (in.status() != QDataStream::Ok)
            return {};
        out.m_vectors.insert(key, std::move(v));
    }
    return out;
}

void SceneVectors::save(const QString &path) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData(kMagic, sizeof kMagic - 1);
    out << quint32(m_vectors.size());
    // In key order, so the same vectors give the same bytes.
    QList<quint64> keys = m_vectors.keys();
    std::sort(keys.begin(), keys.end());
    for (const quint64 key : keys) {
        const std::vector<float> &v = m_vectors[key];
        out << key << quint32(v.size());
        for (const float x : v)
            out << x;
    }
    writeFileAtomic(path, bytes);
}

QList<Scene> SceneVectors::missing(const QList<Scene> &scenes, const QString &model) const {
    QList<Scene> out;
    QSet<quint64> seen;
    for (const Scene &s : scenes) {
        const QString text = embedText(s);
        if (text.isEmpty())
            continue;
        const quint64 key = keyOf(model, text);
        if (!has(key) && !seen.contains(key)) {
            seen.insert(key);
            out << s;
        }
    }
    return out;
}

QList<Scene> SceneVectors::rank(const QList<float> &question, const QList<Scene> &scenes,
                                const QString &model, qsizetype n) const {
    QList<quint64> keys;
    keys.reserve(scenes.size());
    for (const Scene &s : scenes)
        keys << keyOf(model, embedText(s));
    return rank(question, scenes, keys, n);
}

QList<Scene> SceneVectors::rank(const QList<float> &question, const QList<Scene> &scenes,
                                const QList<quint64> &keys, qsizetype n) const {
    double norm = 0;
    for (const float x : question)
        norm += double(x) * double(x);
    if (!(norm > 0) || m_vectors.isEmpty())
        return {};
    std::vector<std::pair<double, qsizetype>> scored;
    for (qsizetype i = 0; i < scenes.size() && i < keys.size(); ++i) {
        const auto it = m_vectors.constFind(keys[i]);
        if (it == m_vectors.constEnd() || qsizetype(it->size()) != question.size())
            continue;
        double dot = 0;
        for (size_t k = 0; k < it->size(); ++k)
            dot += double((*it)[k]) * double(question[qsizetype(k)]);
        scored.emplace_back(dot, i);
    }
    // Best first; ties to the newer scene (the list is newest first).
    std::sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QList<Scene> out;
    for (size_t k = 0; k < scored.size() && qsizetype(k) < n; ++k)
        out << scenes[scored[k].second];
    return out;
}

void SceneVectors::keepOnly(const QSet<quint64> &keys) {
    for (auto it = m_vectors.begin(); it != m_vectors.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_vectors.erase(it);
}

QCoro::Task<qsizetype> fillVectors(std::shared_ptr<Llm> llm, QString model,
                                   std::shared_ptr<SceneVectors> vectors, QList<Scene> scenes) {
    const QList<Scene> todo = vectors->missing(scenes, model);
    qsizetype done = 0;
    for (qsizetype at = 0; at < todo.size(); at += kEmbedBatch) {
        QStringList texts;
        for (qsizetype i = at; i < todo.size() && i < at + kEmbedBatch; ++i)
            texts << embedText(todo[i]);
        const QList<QList<float>> got = co_await llm->embeddings(texts, model);
        for (qsizetype i = 0; i < texts.size(); ++i)
            vectors->put(SceneVectors::keyOf(model, texts[i]), got[i]);
        done += texts.size();
    }
    co_return done;
}

} // namespace vorela
