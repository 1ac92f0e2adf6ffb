#pragma once
// The owner of the scene vectors (embeddings.h) for one reader of the library.
//
// The window's service fills them: a while after the store's view changed (the idle wait), when
// the "embed" setting is on and the user's own model provider is chosen, the scenes without a
// vector are embedded kEmbedBatch at a time and the file in the private data folder is saved
// every few batches and at the end. Reading the file, keying the scenes' texts and writing the
// file run on a worker; the UI thread only takes the texts a short step at a time and puts the
// vectors that came. A failing request ends the pass quietly (a line in the log): the scenes
// still missing are tried at the next change. Quitting stops a pass between two steps; the file
// in place stays whole.
//
// The agents' server only reads the file (again when the app replaced it) and never fills it.
//
// A question is embedded with one request within EmbedLimits::question; on any failure, a
// time-out, the setting off or no vectors yet, it is answered without meaning (an empty list).

#include "core/retrieval/embeddings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

class QThread;
class QTimer;

namespace vorela {

class Cloud;
class Llm;
class SearchService;
class Store;

struct EmbedLimits {
    // The wait after the store's view changed before the missing vectors are made.
    std::chrono::milliseconds idle{std::chrono::seconds(5)};
    // One question's embedding: the question never waits longer for its meaning.
    std::chrono::milliseconds question{std::chrono::seconds(3)};
    // One batch of scenes.
    std::chrono::milliseconds batch{std::chrono::seconds(120)};
    // Batches between two saves of the file.
    int saveEvery = 16;
};

enum class EmbedMode { Fill, ReadOnly };

class EmbeddingService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStepNs = 4'000'000;
    // How many scenes byMeaning gives (a list of its own in recall's fusion).
    static constexpr qsizetype kMeaningScenes = 40;

    // store and search are borrowed and outlive the service; cloud may be null (the vectors
    // never go through the relay). The file is read at once on a worker.
    EmbeddingService(Store *store, SearchService *search, Cloud *cloud, QString dataDir,
                     EmbedMode mode = EmbedMode::Fill, EmbedLimits limits = {},
                     QObject *parent = nullptr);
    // Stops a pass and waits for its worker.
    ~EmbeddingService() override;

    // The setting is on and requests go to the user's own provider.
    bool on() const;
    // A pass after the idle wait, when on (the store's view or the settings changed).
    void later();
    // The scenes of the store's list closest in meaning to question, best first; empty when off,
    // without vectors, or when the request failed or took longer than EmbedLimits::question.
    QCoro::Task<QList<Scene>> byMeaning(QString question);

    qsizetype vectorCount() const { return m_vectors ? m_vectors->size() : 0; }
    QTimer *idleTimer() const { return m_idle; }
    // Whether a pass or the first read of the file is under way.
    bool busy() const { return m_running || m_loading; }

signals:
    // A pass ended (filled, failed, or found nothing to do); embedded: how many vectors it made.
    void passEnded(qsizetype embedded);

private:
    QCoro::Task<> _pass();
    QCoro::Task<> _load();
    // Runs work on a worker and waits for it (the service may be gone when it resumes).
    QCoro::Task<> _onWorker(std::function<void()> work);
    QCoro::Task<> _save();
    void _reloadIfReplaced();

    Store *m_store;
    SearchService *m_search;
    QString m_path;
    EmbedMode m_mode;
    EmbedLimits m_limits;
    std::shared_ptr<Llm> m_llm;       // the passes'
    std::shared_ptr<Llm> m_questions; // the questions', with the short limit
    std::shared_ptr<SceneVectors> m_vectors;
    QTimer *m_idle = nullptr;
    QThread *m_worker = nullptr;
    std::atomic_bool m_stop = false;
    bool m_running = false;
    bool m_loading = false;
    bool m_again = false;
    QDateTime m_fileTime; // read-only: the file's time when it was read
    // The scenes of the last pass and the key of each, for the question's ranking.
    QList<Scene> m_keyed;
    QList<quint64> m_keys;
    QString m_keyedModel;
};

} // namespace vorela
