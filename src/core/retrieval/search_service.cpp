#include "core/retrieval/search_service.h"

#include "core/storage/store.h"

#include <QTimer>

#include <limits>

namespace vorela {

// ---- SearchAnswer ----

SearchAnswer::SearchAnswer(const SearchIndex &index, QString query, qsizetype leading)
    : m_query(std::move(query)), m_results(index, m_query) {
    m_results.ensure(leading);
}

const QList<SearchHit> &SearchAnswer::hits() {
    if (!m_hits) {
        QList<SearchHit> list;
        list.reserve(m_results.certain());
        for (qsizetype i = 0; i < m_results.certain(); ++i)
            list.append(m_results.hitLater(i));
        m_hits = std::move(list);
    }
    return *m_hits;
}

bool SearchAnswer::findMore(qint64 budgetNs) {
    if (complete())
        return true;
    if (!m_results.advance(budgetNs))
        return false;
    m_hits.reset(); // every hit from now on
    return true;
}

void SearchAnswer::findAll() {
    if (complete())
        return;
    m_results.ensure(std::numeric_limits<qsizetype>::max());
    m_hits.reset();
}

// ---- SearchService ----

SearchService::SearchService(Store *store, QObject *parent)
    : QObject(parent), m_store(store), m_warmTimer(new QTimer(this)),
      m_sliceTimer(new QTimer(this)), m_version(store->viewVersion()) {
    m_warmTimer->setSingleShot(true);
    m_warmTimer->setInterval(kWarmDelayMs);
    connect(m_warmTimer, &QTimer::timeout, this, &SearchService::warmSlice);
    // The next slice: a timer, not a queued call, so the input and timers due meanwhile come
    // between two slices (queued calls posted while the loop sends posted events run in the
    // same stretch).
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &SearchService::warmSlice);
    connect(m_store, &Store::changed, this, &SearchService::storeChanged);
    warmLater();
}

SearchService::~SearchService() = default;

void SearchService::follow() {
    if (m_store->viewVersion() == m_version)
        return;
    m_version = m_store->viewVersion();
    // What an answer holds points into the index, which takes the new list next.
    m_answer.reset();
    m_draftHits.reset();
    m_scenes.reset();
    m_stale = true;
}

void SearchService::storeChanged() {
    // A save of records and settings alone (every step of a pass) leaves the version: nothing
    // searched changed.
    follow();
    if (m_stale)
        warmLater();
}

void SearchService::warmLater() {
    if (m_store->loading()) {
        m_warmTimer->stop();
        if (!m_waitsForLoad) {
            m_waitsForLoad = true;
            connect(
                m_store, &Store::loaded, this,
                [this] {
                    m_waitsForLoad = false;
                    warmLater();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    if (!m_warming && !m_warmTimer->isActive())
        m_warmTimer->start();
}

void SearchService::warmSlice() {
    // A slice at a time between other events, so the first search finds the index made. After
    // a store change (the older part of a big library coming in, a pass's new scenes) the
    // index takes the new list at once, keeping what it folded, and folds the rest from here.
    follow();
    if (m_store->loading()) {
        m_warming = false;
        warmLater();
        return;
    }
    if (!m_index)
        m_index.emplace();
    if (m_stale) {
        m_answer.reset(); // none is left from before the change; an answer never outlives it
        m_index->adopt(scenes());
        m_stale = false;
        // Taking a big list is a turn of its own; folding starts at the next.
        m_warming = true;
        m_sliceTimer->start();
        return;
    }
    m_warming = !m_index->warm(kWarmSlice);
    if (m_warming)
        m_sliceTimer->start();
}

bool SearchService::warm() const {
    return m_index && !m_stale && m_version == m_store->viewVersion() && m_index->waiting() == 0;
}

const QList<Scene> &SearchService::scenes() {
    follow();
    if (!m_scenes)
        m_scenes = m_store->scenes();
    return *m_scenes;
}

const SearchIndex &SearchService::currentIndex() {
    follow();
    // Made at the first search and brought up to date after store changes, reusing the folded
    // fields of every scene that did not change.
    if (!m_index) {
        m_index.emplace(scenes());
    } else if (m_stale || m_index->size() != scenes().size()) {
        m_answer.reset();
        m_index->update(scenes()); // also finishes one still being warmed
    }
    m_stale = false;
    return *m_index;
}

SearchAnswer &SearchService::answer(const QString &query) {
    follow();
    if (!m_answer || m_answer->query() != query) {
        const SearchIndex &index = currentIndex();
        m_answer = std::make_unique<SearchAnswer>(index, query, kLeadingHits);
    }
    return *m_answer;
}

void SearchService::forgetAnswers() {
    m_answer.reset();
    m_draftHits.reset();
}

SearchAnswer *SearchService::kept(const QString &query) {
    follow();
    return m_answer && m_answer->query() == query ? m_answer.get() : nullptr;
}

const QList<DraftHit> &SearchService::draftHits(const QString &query) {
    follow();
    if (!m_draftHits || m_draftHits->first != query)
        m_draftHits.emplace(query, searchDrafts(m_store->drafts(), query));
    return m_draftHits->second;
}

} // namespace vorela
