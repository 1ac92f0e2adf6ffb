#include "core/storage/store.h"

#include <atomic>

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/library/recording_files.h"
#include "core/library/templates.h"
#include "core/retrieval/drafts.h"
#include "core/storage/files.h"
#include "core/storage/older_results.h"
#include "core/storage/private_folder.h"
#include "core/storage/scene_cache.h"
#include "core/storage/scene_loading.h"
#include "core/storage/transcripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace vorela {

Store::Store(QString dir, CredentialStore *keyring, QObject *parent)
    : QObject(parent), m_dir(std::move(dir)), m_stateFile(stateFile()), m_keyring(keyring) {}

Store::~Store() {
    _stopLoader();
    if (m_takeInList)
        m_takeInList->wait(); // it only lists the folder
}

QCoro::Task<> Store::load(std::optional<QuickStart> newestFirst) {
    // The recordings being pulled and the state file are the user's alone.
    makePrivateDir(m_dir);
    makePrivateDir(m_dir + QStringLiteral("/raw"));
    narrowPrivateFiles(m_dir + QStringLiteral("/raw"));
    // What a run that was killed mid-write left behind (never a ".part" download: that one
    // is resumed). Only one app works on this folder at a time.
    QFile::remove(stateFile() + QStringLiteral(".tmp"));
    removeStaleTemps({m_dir}, true);
    if (StateFile::Loaded state = m_stateFile.read(); state.found) {
        m_settings = std::move(state.settings);
        m_recs = std::move(state.recs);
        m_loadWarning = std::move(state.warning);
    }
    co_await restoreSecrets();
    QString path = m_settings.library();
    // A library in use is one the settings name (a folder the user picked, made then), or the
    // default one once recordings were kept there.
    const bool inUse = !path.isEmpty() || !m_recs.isEmpty();
    if (path.isEmpty())
        path = Library::defaultDir();
    m_library = std::make_shared<Library>(path);
    m_libraryAwaited = inUse && !m_library->present();
    if (m_libraryAwaited)
        co_return;
    co_await m_library->ensure();
    co_await migrateOld(m_dir, m_library.get());
    co_await reload(newestFirst);
}

QCoro::Task<bool> Store::openAwaitedLibrary() {
    if (!m_libraryAwaited)
        co_return true;
    const std::shared_ptr<Library> library = m_library;
    if (!library->present())
        co_return false;
    co_await library->ensure(false);
    co_await migrateOld(m_dir, library.get());
    if (m_library != library)
        co_return true; // moved meanwhile: the move opened the new one
    m_libraryAwaited = false;
    co_await reload();
    co_return true;
}

QCoro::Task<> Store::save() {
    // The state file's own turn is the save chain: one write at a time, in call order, each
    // going ahead whatever became of the one before.
    const FileTurn turn = co_await TurnFor(stateFile());
    const QHash<QString, QString> secretsBefore = m_storedSecrets;
    std::exception_ptr secretFailure;
    try {
        co_await storeSecrets();
    } catch (...) {
        secretFailure = std::current_exception();
    }
    // A pass that changed nothing (the sync timer saves after every one) writes nothing and
    // wakes no screen.
    if (m_stateFile.write(m_stateFile.encode(m_settings, m_recs), m_storedSecrets != secretsBefore))
        emit changed();
    if (secretFailure)
        std::rethrow_exception(secretFailure);
}

QCoro::Task<> Store::reload(std::optional<QuickStart> newestFirst) {
    _stopLoader();
    m_byStem.clear();
    m_seen.clear();
    m_draftCache.reset();
    ++m_viewVersion;
    const QDir hidden(m_library ? m_library->hiddenDir() : QString());
    if (!m_library || !hidden.exists()) {
        emit changed();
        co_return;
    }
    // The scene cache stands in for every result file whose size and time it knows; the others
    // are read (and the cache written again when any was, or when one it knew is gone).
    const QString cacheFile = sceneCacheFile(m_dir);
    const SceneCacheEntries cached = readSceneCache(cacheFile, hidden.path());
    QList<ResultFile> files = listResultFiles(hidden.path(), cached);
    QStringList order;
    order.reserve(files.size());
    for (const ResultFile &f : files)
        order.append(f.stem);
    QList<ResultFile> rest;
    if (newestFirst && files.size() > newestFirst->minFiles) {
        auto parts = splitNewestDays(files, newestFirst->days, newestFirst->maxUnknown);
        files = std::move(parts.first);
        rest = std::move(parts.second);
    }
    LoadedResults now = loadResultFiles(files);
    m_byStem = std::move(now.scenes);
    for (auto it = now.entries.cbegin(); it != now.entries.cend(); ++it)
        m_seen.insert(it.key(), {it->size, it->mtime});
    if (!rest.isEmpty()) {
        // Decided before `order` is handed on (an argument beside it may be made after it
        // was moved from).
        const bool cacheStale = now.readFiles || cached.size() != qsizetype(order.size());
        emit changed();
        _loadInBackground(std::move(rest), std::move(now.entries), cacheStale, std::move(order));
        co_return;
    }
    if (now.readFiles || now.entries.size() != cached.size()) {
        try {
            writeSceneCache(cacheFile, hidden.path(), now.entries);
        } catch (const std::exception &) {
            // Only a cache: the next start reads the files again.
        }
    }
    emit changed();
}

void Store::_loadInBackground(QList<ResultFile> rest, SceneCacheEntries entries, bool cacheStale,
                              QStringList order) {
    auto cancel = std::make_shared<std::atomic_bool>(false);
    auto job = std::make_shared<OlderResults>();
    job->rest = std::move(rest);
    job->entries = std::move(entries);
    job->cacheStale = cacheStale;
    job->cacheFile = sceneCacheFile(m_dir);
    job->hidden = m_library->hiddenDir();
    job->order = std::move(order);
    job->newer = m_byStem;
    job->newerListed = listed().scenes;
    job->digest = m_digester;
    QThread *thread = QThread::create([cancel, job] { readOlderResults(*job, *cancel); });
    thread->setParent(this);
    m_loader = thread;
    m_cancelLoad = cancel;
    connect(thread, &QThread::finished, this, [this, thread, job] {
        thread->deleteLater();
        if (m_loader != thread)
            return; // stopped: a later load took its place
        m_loader = nullptr;
        m_cancelLoad.reset();
        _joinOlder(*job);
    });
    thread->start(QThread::LowPriority);
}

void Store::_joinOlder(OlderResults &job) {
    if (job.joined && m_byStem.generation() == job.newer.generation()) {
        m_byStem = std::move(job.joined->index);
        m_listed = std::make_shared<const ListedScenes>(
            ListedScenes{m_byStem.generation(), std::move(job.joined->listing)});
        if (job.joined->days)
            m_days = std::make_shared<const DaysOf>(
                DaysOf{m_byStem.generation(), std::move(*job.joined->days)});
        m_sceneList = std::make_shared<const ScenesOf>(
            ScenesOf{m_byStem.generation(), std::move(job.joined->scenes)});
        // What the join was made from goes on another thread: letting go of tens of
        // thousands of shared scenes, one by one, would hold the UI thread.
        QThreadPool::globalInstance()->start(
            [gone = std::make_tuple(std::move(job.read), std::move(job.readListed),
                                    std::move(job.joined))]() mutable { gone = {}; });
        job.joined.reset();
        m_digests = std::move(job.digests);
        m_digestsGeneration = m_byStem.generation();
        ++m_viewVersion;
        emit changed();
        emit loaded();
        return;
    }
    const QList<Listed> newest = listed().scenes; // the days read first (and any put since)
    // What this index holds is newer than the same stem read by the worker (a result put
    // meanwhile): the worker's scenes of such a stem leave its listing.
    QSet<QString> both;
    for (const QString &stem : m_byStem.stems())
        if (job.read.find(stem))
            both.insert(stem);
    if (!both.isEmpty()) {
        job.readListed.removeIf([&](const Listed &l) { return both.contains(l.scene.stem); });
        for (const QString &stem : both)
            for (const Scene &s : *job.read.find(stem))
                job.digests.remove(s.data.get());
    }
    m_byStem.merge(std::move(job.read), job.order);
    if (auto merged = mergeListings(newest, std::move(job.readListed), m_byStem))
        m_listed = std::make_shared<const ListedScenes>(
            ListedScenes{m_byStem.generation(), std::move(*merged)});
    m_digests = std::move(job.digests);
    m_digestsGeneration = m_byStem.generation();
    ++m_viewVersion;
    emit changed();
    emit loaded();
}
std::optional<SceneDigests> Store::takeDigests() {
    SceneDigests out = std::move(m_digests);
    m_digests = {};
    if (out.isEmpty() || m_digestsGeneration != m_byStem.generation())
        return std::nullopt;
    return out;
}

void Store::_stopLoader() {
    if (!m_loader)
        return;
    m_cancelLoad->store(true);
    m_loader->wait();
    m_loader = nullptr;
    m_cancelLoad.reset();
}

QCoro::Task<> Store::moveLibrary(QString path) {
    // A folder the notes cannot be written to is refused before anything changes.
    if (const auto why = Library::unusableFolder(path))
        throw FileError(*why);
    const std::optional<Json> oldPath = m_settings.entry("library");
    const std::shared_ptr<Library> oldLibrary = m_library;
    const bool oldAwaited = m_libraryAwaited;
    std::exception_ptr failure;
    bool saved = false;
    try {
        m_settings.setLibrary(path);
        m_library = std::make_shared<Library>(path);
        co_await m_library->ensure();
        co_await save();
        saved = true;
        m_libraryAwaited = false;
        co_await reload();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Nothing of the move stays: the old library and its setting, its results listed again,
    // and the state file naming it again when it already named the new one.
    m_library = oldLibrary;
    m_libraryAwaited = oldAwaited;
    m_settings.restore("library", oldPath);
    try {
        if (saved)
            co_await save();
        co_await reload();
    } catch (const std::exception &) {
        // What the user reads is why the move failed; the next save and reload try again.
    }
    std::rethrow_exception(failure);
}

QString Store::result(const QString &stem) const {
    if (!m_library)
        throw FileError(QStringLiteral("资料文件夹还没打开"));
    return m_library->data(stem);
}

QString Store::audio(const QString &stem) const {
    if (!m_library)
        throw FileError(QStringLiteral("资料文件夹还没打开"));
    return m_library->audio(stem);
}

QString Store::playableAudio(const QString &stem) const {
    const QString converted = audio(stem);
    if (QFileInfo::exists(converted))
        return converted;
    const QString original = m_library->audioOriginal(stem);
    return QFileInfo::exists(original) ? original : converted;
}

QString Store::raw(const QString &stem, bool part) const {
    checkStem(stem);
    QString p = m_dir + QStringLiteral("/raw/") + stem + QStringLiteral(".opus");
    if (part)
        p += QStringLiteral(".part");
    return p;
}

std::optional<Json> Store::readResult(const QString &stem) const {
    return readResultFile(result(stem));
}

SpeakerNames Store::speakerNames(const QString &stem) const {
    return readSpeakerNames(result(stem));
}

QCoro::Task<Json> Store::putResult(QString stem, Json result) {
    this->result(stem); // a stem that could leave its folder is refused before anything
    std::shared_ptr<Library> lib = m_library; // the library this result is written into
    if (!result.is_object())
        throw FormatError(QStringLiteral("结果不是对象"));
    // Scene maps taken from the lists carry their transcripts as placeholders; the file gets
    // the lines themselves.
    makeScenesWhole(result);

    // What this recording's scenes wrote so far, as its result file records it.
    QList<Scene> earlier;
    if (const QList<Scene> *loaded = m_byStem.find(stem))
        earlier = *loaded;
    const QList<Scene> list = scenesToPut(stem, result, earlier);
    result = co_await putResultFiles(lib, stem, std::move(result), earlier, list);
    m_byStem.put(stem, list);
    if (lib == m_library)
        _seeResult(stem); // this store's own write is no change from elsewhere
    ++m_viewVersion;

    // The day, ideas and subject files this result touches, each rebuilt from every result
    // file on disk (another computer's too: this store may not hold them yet).
    co_await putSharedFiles(lib, earlier, list);
    emit changed();
    co_return result;
}

QCoro::Task<> Store::putScene(Scene scene) {
    std::optional<Json> result = readResult(scene.stem);
    if (!result)
        co_return;
    const QString id = scene.id();
    Json maps = Json::array();
    if (const QList<Scene> *loaded = m_byStem.find(scene.stem)) {
        for (const Scene &s : *loaded)
            maps.push_back(
                wholeScene(textOrEmpty(s.data->value("id", Json())) == id ? *scene.data : *s.data));
    }
    (*result)["scenes"] = std::move(maps);
    co_await putResult(scene.stem, std::move(*result));
}

QCoro::Task<> Store::nameSpeaker(QString stem, QString label, QString name) {
    std::optional<Json> result = readResult(stem);
    if (!result)
        throw FileError(QStringLiteral("这段录音的结果文件不见了"));
    vorela::nameSpeaker(*result, label, name);
    co_await putResult(stem, std::move(*result));
}

const ListedScenes &Store::listed() const {
    if (!m_listed || m_listed->generation != m_byStem.generation())
        m_listed = std::make_shared<const ListedScenes>(
            ListedScenes{m_byStem.generation(), listedScenes(m_byStem)});
    return *m_listed;
}

QList<Scene> Store::scenes() const {
    if (!m_sceneList || m_sceneList->generation != m_byStem.generation())
        m_sceneList = std::make_shared<const ScenesOf>(
            ScenesOf{m_byStem.generation(), scenesOfListing(listed().scenes)});
    return m_sceneList->scenes;
}

SceneGroups Store::days() const {
    if (!m_days || m_days->generation != m_byStem.generation())
        m_days = std::make_shared<const DaysOf>(
            DaysOf{m_byStem.generation(), daysOfListing(listed().scenes)});
    return m_days->days;
}

SceneGroups Store::byCategory() const {
    const QList<Listed> &listed = this->listed().scenes;
    const qsizetype rows = cats().size();
    QList<QList<Scene>> perRow(rows + 1); // the last one gathers "其他"
    for (const Listed &l : listed)
        perRow[l.row < 0 ? rows : l.row].append(l.scene);
    SceneGroups out;
    for (qsizetype i = 0; i < rows; ++i)
        if (!perRow[i].isEmpty())
            out.append({cats()[i].name, perRow[i]});
    if (!perRow[rows].isEmpty())
        out.append({otherFolder(), perRow[rows]});
    return out;
}

QList<Rec> Store::pending() const {
    QList<Rec> out;
    for (const auto &r : m_recs)
        if (r->stage != Stage::Done)
            out.append(*r);
    return out;
}

QList<Draft> Store::drafts() {
    if (!m_draftCache) {
        if (m_library)
            m_draftCache = listDrafts(*m_library);
        else
            m_draftCache = QList<Draft>();
    }
    return *m_draftCache;
}

void Store::useScenes(SceneIndex scenes) {
    m_byStem = std::move(scenes);
    ++m_viewVersion;
}

void Store::useScenesOf(const QString &stem, QList<Scene> scenes) {
    m_byStem.put(stem, std::move(scenes));
    ++m_viewVersion;
}

void Store::refreshDrafts() {
    m_draftCache.reset();
    ++m_viewVersion;
    emit changed();
}

} // namespace vorela
