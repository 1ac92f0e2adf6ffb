#include "core/retrieval/embedding_service.h"
#include "core/base/thread_join.h"

#include "core/analysis/llm.h"
#include "core/retrieval/search_service.h"
#include "core/storage/store.h"

#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

namespace vorela {

EmbeddingService::EmbeddingService(Store *store, SearchService *search, Cloud *cloud,
                                   QString dataDir, EmbedMode mode, EmbedLimits limits,
                                   QObject *parent)
    : QObject(parent), m_store(store), m_search(search), m_path(SceneVectors::fileName(dataDir)),
      m_mode(mode), m_limits(limits), m_vectors(std::make_shared<SceneVectors>()) {
    Store *s = store;
    m_llm = std::make_shared<Llm>(cloud, [s] { return s->settings().llm(); });
    m_llm->setTimeLimit(m_limits.batch);
    // A secret the store could not read is read again before it counts as missing; the
    // question does not wait for that.
    m_llm->setKeyRecovery([s] { return s->recoverModelKey(); });
    m_questions = std::make_shared<Llm>(cloud, [s] { return s->settings().llm(); });
    m_questions->setTimeLimit(m_limits.question);
    if (m_mode == EmbedMode::ReadOnly) {
        _reloadIfReplaced();
        return;
    }
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(int(m_limits.idle.count()));
    connect(m_idle, &QTimer::timeout, this, [this] { _pass(); });
    connect(store, &Store::changed, this, &EmbeddingService::later);
    connect(store, &Store::loaded, this, &EmbeddingService::later);
    _load();
}

EmbeddingService::~EmbeddingService() {
    m_stop = true;
    if (m_worker)
        m_worker->wait();
}

bool EmbeddingService::on() const {
    return EmbedSetting::of(m_store->settings().json()).on() && m_llm->own();
}

void EmbeddingService::later() {
    if (m_idle && on())
        m_idle->start();
}

QCoro::Task<> EmbeddingService::_onWorker(std::function<void()> work) {
    QThread *thread = QThread::create(std::move(work));
    m_worker = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QPointer<EmbeddingService> self(this);
    const QPointer<QThread> running(thread);
    co_await StartAndJoin(thread);
    // The work is done and seen here whatever woke this up.
    if (running)
        running->wait();
    if (self)
        m_worker = nullptr;
}

QCoro::Task<> EmbeddingService::_load() {
    QPointer<EmbeddingService> self(this);
    m_loading = true;
    auto loaded = std::make_shared<SceneVectors>();
    // Named: a temporary in the awaited call is destroyed twice by some compilers.
    std::function<void()> work = [loaded, path = m_path] { *loaded = SceneVectors::load(path); };
    co_await _onWorker(std::move(work));
    if (!self)
        co_return;
    m_vectors = loaded;
    m_loading = false;
    later();
}

void EmbeddingService::_reloadIfReplaced() {
    const QDateTime time = QFileInfo(m_path).lastModified();
    if (time == m_fileTime && m_vectors->size() > 0)
        return;
    m_fileTime = time;
    m_vectors = std::make_shared<SceneVectors>(SceneVectors::load(m_path));
}

QCoro::Task<> EmbeddingService::_save() {
    // No vector is put while the worker reads them: the pass waits here.
    std::function<void()> work = [vectors = m_vectors, path = m_path] {
        try {
            vectors->save(path);
        } catch (const std::exception &e) {
            qInfo("embeddings not saved: %s", e.what());
        }
    };
    co_await _onWorker(std::move(work));
}

QCoro::Task<> EmbeddingService::_pass() {
    QPointer<EmbeddingService> self(this);
    if (m_running || m_loading) {
        m_again = true;
        co_return;
    }
    const EmbedSetting setting = EmbedSetting::of(m_store->settings().json());
    if (!setting.on() || !m_llm->own())
        co_return;
    m_running = true;
    m_again = false;
    const QString model = setting.model;
    const bool whole = !m_store->loading();
    const QList<Scene> scenes = m_search->scenes();

    // The texts, a short step at a time; keyed on the worker.
    QStringList texts;
    texts.reserve(scenes.size());
    QElapsedTimer clock;
    clock.start();
    for (const Scene &s : scenes) {
        texts << embedText(s);
        if ((texts.size() & 31) == 0 && clock.nsecsElapsed() > kStepNs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || m_stop)
                co_return;
            clock.restart();
        }
    }
    auto keys = std::make_shared<QList<quint64>>();
    std::function<void()> keying = [keys, texts, model] {
        keys->reserve(texts.size());
        for (const QString &t : texts)
            keys->append(t.isEmpty() ? 0 : SceneVectors::keyOf(model, t));
    };
    co_await _onWorker(std::move(keying));
    if (!self || m_stop)
        co_return;
    m_keyed = scenes;
    m_keys = *keys;
    m_keyedModel = model;

    QList<qsizetype> todo;
    QSet<quint64> seen;
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] != 0 && !m_vectors->has(m_keys[i]) && !seen.contains(m_keys[i]))
            seen.insert(m_keys[i]), todo << i;
    bool changed = false;
    if (whole) {
        // The whole list is in: vectors of scenes gone, or of another model, go.
        const qsizetype before = m_vectors->size();
        m_vectors->keepOnly(QSet<quint64>(m_keys.cbegin(), m_keys.cend()));
        changed = m_vectors->size() != before;
    }

    qsizetype embedded = 0;
    int sinceSave = 0;
    const std::shared_ptr<Llm> llm = m_llm;
    for (qsizetype at = 0; at < todo.size(); at += kEmbedBatch) {
        QStringList batch;
        for (qsizetype i = at; i < todo.size() && i < at + kEmbedBatch; ++i)
            batch << texts[todo[i]];
        QList<QList<float>> got;
        bool failed = false;
        try {
            got = co_await llm->embeddings(batch, model);
        } catch (const std::exception &e) {
            qInfo("embeddings not made (tried again at the next change): %s", e.what());
            failed = true;
        }
        if (!self || m_stop)
            co_return;
        if (failed)
            break;
        for (qsizetype i = 0; i < batch.size(); ++i)
            m_vectors->put(m_keys[todo[at + i]], got[i]);
        embedded += batch.size();
        changed = true;
        if (++sinceSave >= m_limits.saveEvery) {
            sinceSave = 0;
            co_await _save();
            if (!self || m_stop)
                co_return;
            changed = false;
        }
    }
    if (changed) {
        co_await _save();
        if (!self)
            co_return;
    }
    m_running = false;
    emit passEnded(embedded);
    if (m_again && !m_stop)
        later();
}

QCoro::Task<QList<Scene>> EmbeddingService::byMeaning(QString question) {
    QPointer<EmbeddingService> self(this);
    const EmbedSetting setting = EmbedSetting::of(m_store->settings().json());
    if (!setting.on() || !m_questions->own())
        co_return {};
    if (m_mode == EmbedMode::ReadOnly)
        _reloadIfReplaced();
    if (m_vectors->size() == 0)
        co_return {};
    // Held here: the client and the vectors stay while the request is out.
    const std::shared_ptr<Llm> llm = m_questions;
    const std::shared_ptr<SceneVectors> vectors = m_vectors;
    QList<float> vector;
    try {
        QStringList input;
        input << question;
        const QList<QList<float>> got = co_await llm->embeddings(std::move(input), setting.model);
        if (!got.isEmpty())
            vector = got.first();
    } catch (const std::exception &e) {
        qInfo("question asked without meaning: %s", e.what());
        co_return {};
    }
    if (!self)
        co_return {};
    // The window ranks the list keyed by the last pass (keying every scene again would hold
    // the UI thread): recall matches its scenes by map, so a scene changed since drops out
    // until the next pass, the others stay. The agents' server keys the list of now.
    if (m_mode == EmbedMode::Fill) {
        if (m_keyedModel != setting.model)
            co_return {};
        co_return vectors->rank(vector, m_keyed, m_keys, kMeaningScenes);
    }
    co_return vectors->rank(vector, m_search->scenes(), setting.model, kMeaningScenes);
}

} // namespace vorela
