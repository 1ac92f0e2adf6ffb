#include "core/retrieval/search_service.h"

#include "core/retrieval/search_file_builder.h"
#include "core/storage/files.h"
#include "core/storage/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <limits>

namespace vorela {

// ---- SearchAnswer ----

SearchAnswer::SearchAnswer(const SearchIndex &index, QString query, qsizetype leading)
    : m_query(std::move(query)) {
    m_results.emplace(index, m_query);
    m_results->ensure(leading);
}

SearchAnswer::SearchAnswer(PostingResults results, QString query, qsizetype leading)
    : m_query(std::move(query)), m_file(std::move(results)) {
    m_given = std::min(leading, m_file->size());
}

bool SearchAnswer::complete() const {
    return m_file ? m_given == m_file->size() : m_results->complete();
}

qsizetype SearchAnswer::count() const {
    return m_file ? m_given : m_results->certain();
}

const QList<SearchHit> &SearchAnswer::hits() {
    if (!m_hits) {
        const qsizetype n = count();
        QList<SearchHit> list;
        list.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            list.append(m_file ? m_file->hitLater(i) : m_results->hitLater(i));
        m_hits = std::move(list);
    }
    return *m_hits;
}

bool SearchAnswer::findMore(qint64 budgetNs) {
    if (complete())
        return true;
    if (m_file)
        m_given = m_file->size(); // every hit is ranked already: the rest comes in one go
    else if (!m_results->advance(budgetNs))
        return false;
    m_hits.reset(); // every hit from now on
    return true;
}

void SearchAnswer::findAll() {
    if (complete())
        return;
    if (m_file)
        m_given = m_file->size();
    else
        m_results->ensure(std::numeric_limits<qsizetype>::max());
    m_hits.reset();
}

SearchHit SearchAnswer::hit(qsizetype i) const {
    return m_file ? m_file->hit(i) : m_results->hit(i);
}

bool SearchAnswer::matches(const Scene &scene) const {
    if (m_results)
        return m_results->matches(scene);
    // As the index in memory decides it: the scene folded on its own.
    return !searchScenes({scene}, m_query).isEmpty();
}

std::optional<Scene>
SearchAnswer::firstAmong(const std::function<bool(const Scene &)> &keep) const {
    return m_file ? m_file->firstAmong(keep) : m_results->firstAmong(keep);
}

// ---- SearchService: what the worker and the parts work on ----

// What a worker is given and hands back: the file opened, or made, written and mapped. Only
// the worker touches it while it runs, only this thread once it finished.
struct SearchService::Work {
    bool build = false;
    QString path;
    QString libraryId;
    SearchFileInput input; // build: every map in it is its own
    qsizetype folded = 0;  // build: the scenes in it
    std::function<void(const std::atomic_bool &)> hook;
    std::shared_ptr<const SearchFile> file;
    bool written = false;
};

// A list being taken into the file's index a part at a time: what was read of its scenes so
// far, with what the list taken before read of the same maps.
struct SearchService::Listing {
    QList<Scene> scenes;
    SceneListing listing;
    QHash<const Json *, qsizetype> held; // maps of the list taken before, by place in it
    SceneDigests digests; // what the store's reader threads read of the maps they brought
    qsizetype next = 0;
};

// The next file's input while the waiting scenes' maps are copied, a part at a time.
struct SearchService::Preparing {
    SearchFileInput input;
    size_t next = 0;
};

// On the worker: the file opened, or made, written and mapped.
void SearchService::runWork(Work &work, const std::atomic_bool &cancel) {
    if (!work.build) {
        work.file = SearchFile::open(work.path, work.libraryId);
        return;
    }
    QByteArray bytes = buildSearchFile(work.input, &cancel);
    work.input = SearchFileInput{}; // the scenes' copies go here, not on the UI thread
    if (work.hook && !bytes.isEmpty())
        work.hook(cancel);
    if (bytes.isEmpty() || cancel.load())
        return;
    try {
        writeFileAtomic(work.path, bytes);
        work.written = true;
    } catch (const std::exception &) {
        // A folder that takes no file: the file is kept in memory for this run.
    }
    if (work.written) {
        bytes = {};
        work.file = SearchFile::open(work.path, work.libraryId);
    } else {
        work.file = SearchFile::fromBytes(bytes, work.libraryId);
    }
}

// ---- SearchService ----

SearchService::SearchService(Store *store, QString dataDir, SearchFileMode mode, QObject *parent)
    : SearchService(store, std::move(dataDir), mode, SearchFileOpening::Now, parent) {}

SearchService::SearchService(Store *store, QString dataDir, SearchFileMode mode,
                             SearchFileOpening opening, QObject *parent)
    : QObject(parent), m_store(store), m_dataDir(std::move(dataDir)), m_mode(mode),
      m_held(opening == SearchFileOpening::WhenTold), m_warmTimer(new QTimer(this)),
      m_sliceTimer(new QTimer(this)), m_stepTimer(new QTimer(this)),
      m_version(store->viewVersion()) {
    m_warmTimer->setSingleShot(true);
    m_warmTimer->setInterval(kWarmDelayMs);
    connect(m_warmTimer, &QTimer::timeout, this, &SearchService::idle);
    // The next slice or part: a timer, not a queued call, so the input and timers due meanwhile
    // come between two of them (queued calls posted while the loop sends posted events run in
    // the same stretch).
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &SearchService::warmSlice);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, [this] {
        if (!m_taken)
            listStep(false);
        else if (m_preparing)
            prepareStep();
        if (!m_taken || m_preparing)
            m_stepTimer->start();
    });
    connect(m_store, &Store::changed, this, &SearchService::storeChanged);
    if (usesFile()) {
        // A file being made when the program ends stops between two parts, before its event
        // loop is gone (the objects start-up made live on until the process ends).
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &SearchService::stopWorker);
        follow(); // opens the file for the library
        m_stepTimer->start();
    }
    warmLater();
}

SearchService::~SearchService() {
    stopWorker();
}

QString SearchService::libraryId() const {
    return m_store->library() ? m_store->library()->hiddenDir() : QString();
}

void SearchService::follow() {
    if (usesFile() && libraryId() != m_fileLibrary) {
        // Another library (or the first one known): the file of the one before is no use.
        m_fileLibrary = libraryId();
        m_opened = false;
        m_preparing.reset();
        m_postings.setFile(nullptr);
        openFile();
    }
    if (m_store->viewVersion() == m_version)
        return;
    m_version = m_store->viewVersion();
    // What an answer holds points into the index, which takes the new list next.
    m_answer.reset();
    m_draftHits.reset();
    m_scenes.reset();
    m_stale = true;
    m_taken = false;
    m_listing.reset();
}

void SearchService::storeChanged() {
    // A save of records and settings alone (every step of a pass) leaves the version: nothing
    // searched changed.
    follow();
    if (usesFile() && !m_taken && !m_stepTimer->isActive())
        m_stepTimer->start();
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

void SearchService::idle() {
    follow();
    if (m_store->loading()) {
        warmLater();
        return;
    }
    const bool build = buildDue();
    if (build) {
        m_preparing = std::make_unique<Preparing>();
        m_preparing->input = m_postings.rewriteSharing(m_fileLibrary);
        m_stepTimer->start();
    }
    if (fileAnswers())
        return;
    if (build) {
        // Listing what a big file is made of is a turn of its own; warming starts at the next.
        m_warming = true;
        m_sliceTimer->start();
    } else {
        warmSlice();
    }
}

void SearchService::warmSlice() {
    // A slice at a time between other events, so the first search finds the index made. After
    // a store change (the older part of a big library coming in, a pass's new scenes) the
    // index takes the new list at once, keeping what it folded, and folds the rest from here.
    follow();
    if (fileAnswers()) {
        m_warming = false;
        dropIndexIfUnused();
        return;
    }
    if (m_store->loading()) {
        m_warming = false;
        warmLater();
        return;
    }
    if (!m_index)
        m_index.emplace();
    if (m_stale) {
        if (m_answer && !m_answer->fromFile())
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
    else if (buildDue())
        warmLater(); // the file was opened while warming went on: its next one is due now
}

bool SearchService::warm() const {
    // While a big library's older part is read, the store lists its newest days only.
    if (m_store->loading())
        return false;
    if (fileAnswers())
        return true;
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
    if (m_answer && m_answer->query() == query)
        return *m_answer;
    if (usesFile()) {
        // Whatever comes first is made now: the file opened, the list taken.
        open();
        awaitOpen();
        listStep(true);
        if (m_mode == SearchFileMode::ReadOnly)
            reopenIfReplaced();
        if (fileAnswers()) {
            m_answer =
                std::make_unique<SearchAnswer>(m_postings.search(query), query, kLeadingHits);
            dropIndexIfUnused();
            return *m_answer;
        }
    }
    const SearchIndex &index = currentIndex();
    m_answer = std::make_unique<SearchAnswer>(index, query, kLeadingHits);
    return *m_answer;
}

void SearchService::forgetAnswers() {
    m_answer.reset();
    m_draftHits.reset();
    dropIndexIfUnused();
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

// ---- the search file ----

bool SearchService::fileAnswers() const {
    return usesFile() && m_taken && m_version == m_store->viewVersion() && m_postings.file() &&
           m_postings.waiting() <= kMostFoldedPerSearch;
}

bool SearchService::buildDue() const {
    return usesFile() && m_mode == SearchFileMode::Write && !m_fileLibrary.isEmpty() && m_opened &&
           !m_worker && !m_preparing && m_taken && m_version == m_store->viewVersion() &&
           !m_store->loading() && (!m_postings.file() || m_postings.waiting() > 0);
}

void SearchService::open() {
    if (!m_held)
        return;
    m_held = false;
    openFile();
}

void SearchService::openFile() {
    if (m_held || m_opened || m_fileLibrary.isEmpty() || m_worker)
        return; // held, no library yet, or opened when the worker is done
    m_opened = true;
    auto work = std::make_shared<Work>();
    work->path = searchFileName(m_dataDir);
    work->libraryId = m_fileLibrary;
    if (m_mode == SearchFileMode::ReadOnly) {
        // Here: the reader has no event loop to come back to, and waits for its answer anyway.
        // Its time and size are taken first, so that a file replaced meanwhile is opened again.
        const QFileInfo info(work->path);
        m_fileSize = info.exists() ? info.size() : -1;
        m_fileTime = info.lastModified();
        work->file = SearchFile::open(work->path, work->libraryId);
        m_work = std::move(work);
        takeWork();
        return;
    }
    startWorker(std::move(work));
}

void SearchService::reopenIfReplaced() {
    if (m_fileLibrary.isEmpty() || (m_postings.file() && m_postings.waiting() == 0))
        return;
    const QFileInfo info(searchFileName(m_dataDir));
    if ((info.exists() ? info.size() : -1) == m_fileSize && info.lastModified() == m_fileTime)
        return;
    m_opened = false;
    openFile();
}

void SearchService::listStep(bool all) {
    follow();
    if (m_taken || !usesFile())
        return;
    if (!m_listing) {
        m_listing = std::make_unique<Listing>();
        Listing &l = *m_listing;
        l.scenes = scenes();
        if (std::optional<SceneDigests> digests = m_store->takeDigests())
            l.digests = std::move(*digests);
        l.listing.keys.resize(size_t(l.scenes.size()));
        l.listing.sortKeys.resize(size_t(l.scenes.size()));
        const QList<Scene> &before = m_postings.scenes();
        l.held.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            l.held.insert(before.at(i).data.get(), i);
        if (!all && l.scenes.size() > kWarmSlice)
            return; // a big list's copy is a turn of its own; keying starts at the next
    }
    Listing &l = *m_listing;
    const QList<Scene> &before = m_postings.scenes();
    QElapsedTimer clock;
    clock.start();
    while (l.next < l.scenes.size()) {
        const Scene &scene = l.scenes.at(l.next);
        const size_t at = size_t(l.next++);
        const auto it = l.held.isEmpty() ? l.held.constEnd() : l.held.constFind(scene.data.get());
        if (it != l.held.constEnd() && before.at(*it).stem == scene.stem) {
            l.listing.keys[at] = m_postings.keyAt(*it);
            l.listing.sortKeys[at] = m_postings.sortKeyAt(*it);
            l.held.erase(it); // a map listed twice is keyed again for its second place
        } else if (const auto d = l.digests.isEmpty() ? l.digests.constEnd()
                                                      : l.digests.constFind(scene.data.get());
                   d != l.digests.constEnd()) {
            l.listing.keys[at] = d->key;
            l.listing.sortKeys[at] = d->sortKey;
        } else {
            l.listing.keys[at] = searchKeyOf(scene);
            l.listing.sortKeys[at] = scene.sortKey();
        }
        if (!all && (l.next & 63) == 0 && clock.nsecsElapsed() > kStepNs)
            return;
    }
    // Matching a big list to the file's docs (a few ms) is a turn of its own when the last
    // part took a good share of one.
    if (!all && l.scenes.size() > kWarmSlice && clock.nsecsElapsed() > kStepNs / 4)
        return;
    m_postings.adopt(l.scenes, std::move(l.listing));
    if (!l.digests.isEmpty()) // tens of thousands of them go on another thread
        QThreadPool::globalInstance()->start(
            [gone = std::move(l.digests)]() mutable { gone = {}; });
    m_listing.reset();
    m_taken = true;
    dropIndexIfUnused();
    if (buildDue() || !fileAnswers())
        warmLater();
}

void SearchService::prepareStep() {
    Preparing &p = *m_preparing;
    QElapsedTimer clock;
    clock.start();
    while (p.next < p.input.added.size()) {
        // A map of its own: the worker that folds it never reads one this thread may write.
        auto &added = p.input.added[p.next++];
        added.second = Scene(Json(added.second.map()), added.second.stem);
        if ((p.next & 31) == 0 && clock.nsecsElapsed() > kStepNs)
            return;
    }
    auto work = std::make_shared<Work>();
    work->build = true;
    work->path = searchFileName(m_dataDir);
    work->libraryId = p.input.libraryId;
    work->folded = qsizetype(p.input.added.size());
    work->hook = m_buildHook;
    work->input = std::move(p.input);
    m_preparing.reset();
    startWorker(std::move(work));
    emit building();
}

void SearchService::startWorker(std::shared_ptr<Work> work) {
    auto cancel = std::make_shared<std::atomic_bool>(false);
    QThread *thread = QThread::create([work, cancel] {
        try {
            runWork(*work, *cancel);
        } catch (const std::exception &) {
            // Only a cache: none this time (the next idle wait tries again).
            work->file = nullptr;
        }
    });
    thread->setParent(this);
    m_worker = thread;
    m_work = std::move(work);
    m_cancel = std::move(cancel);
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->deleteLater();
        if (m_worker == thread)
            takeWork(); // else: waited for already
    });
    thread->start(m_work->build ? QThread::LowPriority : QThread::NormalPriority);
}

void SearchService::takeWork() {
    const std::shared_ptr<Work> work = std::move(m_work);
    m_worker = nullptr;
    m_cancel.reset();
    if (work && work->libraryId == m_fileLibrary) { // else: for a library left since
        if (work->build && work->file) {
            m_counts.written += work->written ? 1 : 0;
            m_counts.folded += work->folded;
        } else if (work->file) {
            ++m_counts.opened;
        }
        if (work->file)
            m_postings.setFile(work->file);
    }
    emit fileSettled();
    if (!m_opened) {
        openFile();
        return;
    }
    dropIndexIfUnused();
    if (buildDue())
        warmLater(); // scenes came to wait while it was made: the next one follows
}

void SearchService::awaitOpen() {
    if (!m_worker || !m_work || m_work->build)
        return;
    m_worker->wait();
    takeWork();
}

void SearchService::stopWorker() {
    m_preparing.reset();
    if (!m_worker)
        return;
    m_cancel->store(true);
    m_worker->wait();
    m_worker = nullptr;
    m_work.reset();
    m_cancel.reset();
}

void SearchService::dropIndexIfUnused() {
    if (!m_index || !fileAnswers() || (m_answer && !m_answer->fromFile()))
        return;
    m_warming = false;
    m_sliceTimer->stop();
    // Snippets still to be made from its results give none from here (the rows that hold them
    // are rebuilt from the file's answers); thousands of folded scenes are let go of on another
    // thread, not in a turn of this one.
    m_index->retire();
    auto gone = std::make_shared<SearchIndex>(std::move(*m_index));
    m_index.reset();
    m_stale = true;
    QThreadPool::globalInstance()->start([gone = std::move(gone)]() mutable { gone.reset(); });
}

} // namespace vorela
