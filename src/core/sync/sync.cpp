#include "core/sync/sync.h"
#include "core/base/thread_join.h"

#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/base/http.h"
#include "core/base/timezone.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/stages.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"

#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace vorela {

Syncer::Syncer(Store *store, Cloud *cloud, FindCard findCard, ScanCards scanCards,
               SyncLimits limits, QObject *parent)
    : QObject(parent), m_store(store), m_cloud(cloud), m_findCard(std::move(findCard)),
      m_scanCards(std::move(scanCards)), m_limits(std::move(limits)) {
    tz = [] { return deviceTimezone(); };
    Store *s = m_store;
    m_llm = std::make_shared<Llm>(m_cloud, [s] { return s->settings().llm(); });
    // A secret the store could not read is read again before it counts as missing.
    m_llm->setKeyRecovery([s] { return s->recoverModelKey(); });
    m_asr = new Asr(
        [s] {
            Json settings = s->settings().asr();
            settings["key"] = jstr(s->settings().asrKey().value_or(QString()));
            return settings;
        },
        m_limits.asr, this);
    m_cloud->setTokenSource([s] { return s->knownToken(); });
    m_cloud->setOnToken([this](const QString &token) {
        _settings().setToken(token);
        _save();
    });
}

Syncer::~Syncer() {
    if (m_walk)
        m_walk->wait(); // it only reads the folder
    if (m_conflictWalk)
        m_conflictWalk->wait(); // it only lists the folders
    if (m_worker)
        m_worker->wait(); // it reads a recording or copies it into the library whole
    m_cloud->setTokenSource({});
    m_cloud->setOnToken({});
}

qint64 Syncer::nowMs() const {
    return m_limits.now ? m_limits.now() : QDateTime::currentMSecsSinceEpoch();
}

Settings &Syncer::_settings() const {
    return m_store->settings();
}

Rec *Syncer::_rec(const QString &stem) const {
    return m_store->record(stem);
}

QStringList Syncer::_stems() const {
    QStringList out;
    for (const auto &r : m_store->recs())
        out << r->stem;
    return out;
}

std::optional<QString> Syncer::boundId() const {
    return _settings().device();
}

QString Syncer::boundName() const {
    return _settings().deviceName().value_or(QStringLiteral("录音卡"));
}

namespace {

bool sameState(const CardState &a, const CardState &b) {
    return a.connected == b.connected && a.connecting == b.connecting && a.info == b.info &&
           a.message == b.message && a.cloud == b.cloud && a.lastSync == b.lastSync &&
           a.nearby == b.nearby && a.pull == b.pull && a.noBluetooth == b.noBluetooth &&
           a.unsaved == b.unsaved && a.conflict == b.conflict;
}

} // namespace

void Syncer::_notify() {
    m_told = m_state;
    emit changed();
    if (onChange)
        onChange();
}

void Syncer::_changed() {
    _save();
    _notify();
}

void Syncer::_save() {
    _saveReported();
}

QCoro::Task<> Syncer::_saveReported() {
    QPointer<Syncer> self(this);
    std::optional<QString> failure;
    try {
        co_await m_store->save();
    } catch (const FileError &e) {
        failure = QStringLiteral("状态文件存不下来，稍后自动再试：") + e.message();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (self)
        _saved(std::move(failure));
}

void Syncer::_saved(std::optional<QString> failure) {
    // Saves end in the order they were asked for, so the last one to end says how it stands.
    if (m_state.unsaved == failure)
        return;
    m_state.unsaved = std::move(failure);
    _notify();
}

void Syncer::start() {
    startupCheck();
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(m_limits.passInterval);
    connect(m_timer, &QTimer::timeout, this, [this] { run(); });
    m_timer->start();
    run();
}

// --- one pass ---------------------------------------------------------------------------

QCoro::Task<> Syncer::run(bool fromCard) {
    // While the store still reads the older results a pass would miss them; the timer's next
    // pass comes after.
    if (m_busy || m_store->loading())
        co_return;
    m_busy = true;
    std::exception_ptr failure;
    try {
        co_await _pass(fromCard);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::exception_ptr unrecovered;
        try {
            co_await _recover(failure);
        } catch (...) {
            unrecovered = std::current_exception();
        }
        if (unrecovered) {
            m_busy = false;
            _changed();
            emit passEnded();
            std::rethrow_exception(unrecovered);
        }
    }
    m_busy = false;
    // An idle pass (nothing pulled, uploaded, collected or analysed) ends where the screens
    // already are: the save writes nothing and nobody is woken. Records changed without a
    // word are still saved, and the save tells the store's listeners.
    if (sameState(m_state, m_told))
        _save();
    else
        _changed();
    emit passEnded();
}

QCoro::Task<bool> Syncer::_libraryReady() {
    const std::shared_ptr<Library> library = m_store->library();
    if (!library)
        co_return true;
    const QString missing = Library::missingMessage(library->path());
    // A library that vanished (its disk unmounted, the folder moved away) is waited for: the
    // card keeps its recordings, and nothing here makes the folder again, empty.
    if (!library->present() || !co_await m_store->openAwaitedLibrary()) {
        m_state.message = missing;
        co_return false;
    }
    if (m_state.message == missing)
        m_state.message.reset();
    co_return true;
}

QCoro::Task<> Syncer::_pass(bool fromCard) {
    if (!co_await _libraryReady())
        co_return;
    if (m_firstPass) {
        m_firstPass = false;
        // Whole-file writes that a killed run left half done, in the user's folder too. A big
        // library holds thousands of notes: the folder is walked on a thread of its own, and
        // what it found is removed here, where no write of this program is half done.
        if (m_store->library()) {
            auto found = std::make_shared<QStringList>();
            m_walk.reset(QThread::create([found, folders = m_store->library()->writtenFolders()] {
                *found = findStaleTemps(folders);
            }));
            co_await StartAndJoin(m_walk.get(), QThread::LowPriority);
            m_walk.reset();
            for (const QString &path : std::as_const(*found))
                QFile::remove(path);
        }
    }
    // What other computers sharing the library wrote: the watch takes it in as it lands; every
    // pass reads it too, for what a watch does not report (a file written in place, a folder
    // that cannot be watched, what landed before the watch began). Only what changed is read.
    _watchLibrary();
    co_await takeInOthers();
    m_yielded = _yielded(_readClaims());
    try {
        co_await importInbox();
    } catch (...) {
        // The inbox reports its own failures per file.
    }
    // The card first: pulling needs nothing of the cloud, and a recording held on this machine
    // is safe whatever the service does. Only then the token, which the upload needs.
    if (fromCard)
        co_await _pull();
    // The user's own transcription service needs nothing of the cloud either.
    co_await _transcribeOwn();
    // A token that cannot be read now is waited for, not replaced (a new one would lose every
    // job of the old one): the cloud steps wait, the analysis goes on. Without the cloud (no
    // connection, or a service too slow to answer within its limits), the same: the analysis
    // still runs (the user's own model needs no cloud); upload and collect wait for the next
    // pass.
    std::optional<QString> tokenWait;
    std::optional<QString> cloudDown;
    // With the own service, the cloud is asked only about jobs it already holds (a job
    // there when the setting changed finishes there).
    bool cloudWork = !_settings().ownAsr();
    for (const auto &r : m_store->recs())
        cloudWork = cloudWork || r->job.has_value();
    if (!cloudWork) {
        m_state.cloud.reset();
        co_await _analyze();
        co_return;
    }
    try {
        co_await m_cloud->ensureToken();
    } catch (const CredentialError &e) {
        tokenWait = e.message();
    } catch (const std::exception &e) {
        cloudDown = cloudDownText(e);
    }
    if (tokenWait) {
        m_state.message = m_tokenWait = *tokenWait;
    } else {
        // The wait is over: its message goes with it.
        if (!m_tokenWait.isEmpty() && m_state.message == m_tokenWait)
            m_state.message.reset();
        m_tokenWait.clear();
        if (!cloudDown)
            cloudDown = co_await _upload();
        if (!cloudDown)
            cloudDown = co_await _collect();
    }
    m_state.cloud = cloudDown;
    co_await _analyze();
    _tendClaims();
}

QString Syncer::cloudDownText(const std::exception &e) {
    return QStringLiteral("连不上云端，录音先留在本机，稍后自动再试：") + errorText(e);
}

QCoro::Task<QString> Syncer::_register() {
    const QString token = co_await m_cloud->registerDevice();
    _settings().setToken(token);
    co_return token;
}

QCoro::Task<> Syncer::_recover(std::exception_ptr failure) {
    bool rejected = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError &e) {
        if (e.code() == 401)
            rejected = true;
        else
            m_state.message = e.message();
    } catch (const std::exception &e) {
        m_state.message = errorText(e);
    } catch (...) {
        m_state.message = errorText(std::current_exception());
    }
    if (!rejected)
        co_return;
    // The service no longer knows the token: a new one, and every job of the old one is lost.
    co_await _register();
    for (const QString &stem : _stems()) {
        Rec *rec = _rec(stem);
        if (rec && rec->stage == Stage::Processing) {
            rec->stage = Stage::Pulled;
            rec->job.reset();
        }
    }
}

// --- the card ---------------------------------------------------------------------------

QCoro::Task<> Syncer::_pull() {
    m_state.connecting = true;
    _changed();
    std::unique_ptr<BleLink> link;
    try {
        if (!boundId()) {
            const QList<CardChoice> found = co_await m_scanCards();
            if (found.size() == 1) {
                _settings().setDevice(found[0].device);
                _settings().setDeviceName(found[0].deviceName);
                m_state.nearby.clear();
            } else {
                m_state.nearby = found;
            }
        }
        if (const auto id = boundId())
            link = co_await m_findCard(*id);
        m_state.noBluetooth = false;
    } catch (const std::exception &e) {
        // No Bluetooth on this machine is said as it is: it is not this card's fault, and
        // nothing the card does will help.
        const QString why = errorText(e);
        m_state.noBluetooth = why == noBluetoothMessage();
        m_state.message = m_state.noBluetooth ? why : QStringLiteral("连不上卡：") + why;
        link.reset();
    }
    m_state.connecting = false;
    if (!link) {
        m_state.connected = false;
        co_return;
    }

    auto client = std::make_unique<CardClient>(std::move(link), m_limits.card);
    m_state.connected = true;
    m_state.message.reset();
    m_state.lastSync = QDateTime::fromMSecsSinceEpoch(nowMs());

    std::exception_ptr fatal;
    try {
        co_await _pullFiles(client.get());
    } catch (const CardTimeout &) {
        m_state.message = QStringLiteral("卡没回话，靠近一点再试");
    } catch (const CardError &e) {
        m_state.message = e.message();
    } catch (const FormatError &e) {
        // A reply of the wrong shape ends the card step only; the rest of the pass runs.
        m_state.message = QStringLiteral("卡回的内容不对，这次先不拉了：") + e.message();
    } catch (...) {
        fatal = std::current_exception();
    }
    co_await client->close();
    m_state.connected = false;
    m_state.pull.reset();
    _changed();
    if (fatal)
        std::rethrow_exception(fatal);
}

QString Syncer::_stemFor(const RemoteFile &file) {
    // A card may reuse a name after deleting its file. A record that is finished and gone from
    // the card, listed again with another size, is a new recording: it gets the next free
    // "-2", "-3", ... stem, and keeps it at later passes (same size, not yet finished).
    // A stem this machine has no record of is free only when nothing of the library goes by
    // it: another machine sharing the library, or another card, may have written it.
    const auto fits = [&file](const Rec *rec) {
        return rec->size == qint64(file.size) || !(rec->stage == Stage::Done && rec->deletedOnCard);
    };
    const QString base = file.stem();
    const QString chosen = _nextStem(base, [this, &fits](const QString &stem) {
        const Rec *rec = _rec(stem);
        return rec ? fits(rec) : !holdsStem(*m_store->library(), stem);
    });
    if (_rec(chosen))
        return chosen;
    // A new record, unless this very file has one past a stem that became free since (the
    // other machine's files under it taken away): the file is never pulled twice.
    const QString prefix = base + u'-';
    int kept = 0;
    for (const auto &rec : m_store->recs()) {
        if (!rec->stem.startsWith(prefix) || !fits(rec.get()))
            continue;
        const QStringView tail = QStringView(rec->stem).mid(prefix.size());
        bool number = false;
        const int n = tail.toInt(&number);
        if (number && n >= 2 && QString::number(n) == tail && (kept == 0 || n < kept))
            kept = n;
    }
    return kept > 0 ? prefix + QString::number(kept) : chosen;
}

QString Syncer::_nextStem(const QString &base, const std::function<bool(const QString &)> &fits) {
    QString stem = base;
    for (int n = 2; !fits(stem); ++n)
        stem = base + u'-' + QString::number(n);
    return stem;
}

bool Syncer::_libraryHasAudio(const QString &stem) const {
    return QFileInfo::exists(m_store->audio(stem)) ||
           QFileInfo::exists(m_store->library()->audioOriginal(stem));
}

QCoro::Task<> Syncer::_pullFiles(CardClient *client) {
    co_await client->syncTime();
    const CardInfo info = co_await client->info();
    m_state.info = info;
    _changed();
    const QList<RemoteFile> files = co_await client->listFiles();

    // Each file's stem and whether it is this computer's to pull, decided once: the claims of
    // other computers sharing the library leave theirs to them (core/sync/claims.h).
    // The id a claim is made under is on disk before the first claim: a run killed in between
    // would otherwise start with a new id and take its own claims for another computer's.
    if (!_settings().machine() && !files.isEmpty()) {
        _machine();
        co_await _saveNow();
    }
    const QList<Claim> claims = _readClaims();
    QList<CardTake> takes;
    for (const RemoteFile &file : files)
        takes.append(isSafeStem(file.stem()) ? _takeCardFile(file, claims)
                                             : CardTake{QString(), false});
    // The files this pull downloads, counted before the first starts: the status says how
    // many there are and how far the whole pull has come, not one file's share.
    PullProgress pull;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!takes[i].pull)
            continue;
        const Rec *rec = _rec(takes[i].stem);
        if (!rec || rec->stage == Stage::Card || rec->stage == Stage::Pulling) {
            ++pull.count;
            pull.total += files[i].size;
        }
    }
    if (pull.count > 0)
        m_state.pull = pull;

    for (qsizetype i = 0; i < files.size(); ++i) {
        const RemoteFile &file = files[i];
        if (!isSafeStem(file.stem())) {
            // A name that could leave the raw folder never becomes a path.
            m_state.message = QStringLiteral("卡上的文件名不安全，已跳过：") + file.name;
            _notify();
            continue;
        }
        if (!takes[i].pull)
            continue; // another computer takes this one in
        const QString stem = takes[i].stem;
        if (!_rec(stem)) {
            Rec rec;
            rec.stem = stem;
            rec.size = file.size;
            rec.tag = file.tag;
            rec.stage = Stage::Card;
            m_store->putRecord(rec);
        }
        if (const Rec *rec = _rec(stem);
            rec && (rec->stage == Stage::Card || rec->stage == Stage::Pulling)) {
            const qint64 before = m_state.pull ? m_state.pull->done : 0;
            if (m_state.pull && m_state.pull->index < m_state.pull->count)
                ++m_state.pull->index;
            bool kept = true;
            try {
                co_await _download(client, file, stem);
            } catch (const FileError &e) {
                // This machine could not keep it (disk full, folder gone): that record says so
                // and the card goes on with the next file.
                if (Rec *r = _rec(stem))
                    r->error = e.message();
                kept = false;
            }
            // Done with this file, whole or not: the pull's share moves past it.
            if (m_state.pull)
                m_state.pull->done = std::min(before + qint64(file.size), m_state.pull->total);
            if (!kept) {
                _changed();
                continue;
            }
        }

        // The card's copy goes only once the library holds playable audio of it: it may be
        // the last copy.
        const Rec *rec = _rec(stem);
        if (rec && rec->stage == Stage::Done && _settings().deleteAfter() && !rec->deletedOnCard &&
            _libraryHasAudio(stem)) {
            const std::optional<bool> deleted = co_await client->deleteFile(file.name);
            // Only a refusal keeps it; no answer counts as deleted.
            if (Rec *r = _rec(stem))
                r->deletedOnCard = !(deleted.has_value() && !*deleted);
        }
    }
}

QCoro::Task<> Syncer::_download(CardClient *client, RemoteFile file, QString stem) {
    if (Rec *rec = _rec(stem))
        rec->stage = Stage::Pulling;
    qint64 lastRefresh = nowMs();
    const QString part = m_store->raw(stem, true);
    const QString whole = m_store->raw(stem, false);
    makeDirs(QFileInfo(part).absolutePath());

    // A run that was killed after moving the download into place but before saving finds the
    // whole file already there.
    const bool complete =
        !QFileInfo::exists(part) && file.size != 0 && QFileInfo(whole).size() == qint64(file.size);
    if (!complete) {
        // Callbacks and arguments are named before the co_await: g++ 12 can destroy a
        // temporary inside a co_await expression twice.
        const qint64 pullBefore = m_state.pull ? m_state.pull->done : 0;
        const CardClient::Progress onProgress = [this, stem, pullBefore, &lastRefresh](qint64 have,
                                                                                       qint64) {
            if (Rec *rec = _rec(stem))
                rec->got = have;
            if (m_state.pull)
                m_state.pull->done = std::min(pullBefore + have, m_state.pull->total);
            const qint64 now = nowMs();
            if (now - lastRefresh > m_limits.progressThrottle.count()) {
                lastRefresh = now;
                _notify();
            }
        };
        co_await client->download(file, part, onProgress);

        // A transfer that ended early would otherwise be uploaded truncated. The card client
        // never writes past the listed size.
        const qint64 held = QFileInfo(part).size();
        if (file.size != 0 && held != qint64(file.size)) {
            if (Rec *rec = _rec(stem))
                rec->got = held;
            m_state.message =
                file.name +
                QStringLiteral(" 没收全（已收 %1/%2 字节），下次接着收").arg(held).arg(file.size);
            _changed();
            co_return;
        }

        if (QFile::exists(whole) && !QFile::remove(whole))
            throw FileError(QStringLiteral("换不掉旧的录音文件：") + whole);
        if (!QFile::rename(part, whole))
            throw FileError(QStringLiteral("录音文件存不下来：") + whole);
    }
    if (Rec *rec = _rec(stem)) {
        rec->stage = Stage::Pulled;
        rec->got = rec->size;
        rec->error.reset();
    }
    _changed();
}

void Syncer::bind(const CardChoice &choice) {
    _settings().setDevice(choice.device);
    _settings().setDeviceName(choice.deviceName);
    m_state.nearby.clear();
    m_state.info.reset();
    m_state.lastSync.reset();
    m_state.message.reset();
    _changed();
    run();
}

QCoro::Task<QList<CardChoice>> Syncer::scanNearby() {
    while (m_busy)
        co_await QCoro::sleepFor(m_limits.scanPoll);
    m_busy = true;
    QList<CardChoice> found;
    std::exception_ptr failure;
    try {
        found = co_await m_scanCards();
    } catch (...) {
        failure = std::current_exception();
    }
    m_busy = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return found;
}

} // namespace vorela
