#include "core/sync.h"

#include "core/analyze.h"
#include "core/cloud.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/http.h"
#include "core/library.h"
#include "core/llm.h"
#include "core/store.h"
#include "core/timezone.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace vorela {

namespace {

const QString kCard = QStringLiteral("card");
const QString kPulling = QStringLiteral("pulling");
const QString kPulled = QStringLiteral("pulled");
const QString kUploading = QStringLiteral("uploading");
const QString kProcessing = QStringLiteral("processing");
const QString kError = QStringLiteral("error");
const QString kTranscribed = QStringLiteral("transcribed");
const QString kDone = QStringLiteral("done");

} // namespace

Syncer::Syncer(Store *store, Cloud *cloud, FindCard findCard, ScanCards scanCards,
               SyncLimits limits, QObject *parent)
    : QObject(parent), m_store(store), m_cloud(cloud), m_findCard(std::move(findCard)),
      m_scanCards(std::move(scanCards)), m_limits(std::move(limits)) {
    tz = [] { return deviceTimezone(); };
    Store *s = m_store;
    m_llm = std::make_unique<Llm>(m_cloud, [s] {
        const Json &llm = memberOf(s->settings, "llm");
        return llm.is_object() ? llm : Json::object();
    });
    // A secret the store could not read is read again before it counts as missing.
    m_llm->setKeyRecovery([s] { return s->recoverModelKey(); });
    m_cloud->setTokenSource([s] { return s->knownToken(); });
    setSharedLlm(m_llm.get());
    m_cloud->setOnToken([s](const QString &token) {
        s->settings["token"] = jstr(token);
        s->save();
    });
}

Syncer::~Syncer() {
    if (sharedLlm() == m_llm.get())
        setSharedLlm(nullptr);
    m_cloud->setTokenSource({});
}

qint64 Syncer::nowMs() const {
    return m_limits.now ? m_limits.now() : QDateTime::currentMSecsSinceEpoch();
}

Json &Syncer::_settings() const {
    return m_store->settings;
}

Rec *Syncer::_rec(const QString &stem) const {
    return m_store->recs.find(stem);
}

QStringList Syncer::_stems() const {
    QStringList out;
    for (const auto &r : m_store->recs)
        out << r->stem;
    return out;
}

std::optional<QString> Syncer::boundId() const {
    const Json &d = memberOf(_settings(), "device");
    if (d.is_string())
        return fromStd(d.get<std::string>());
    return std::nullopt;
}

QString Syncer::boundName() const {
    const Json &n = memberOf(_settings(), "deviceName");
    return n.is_string() ? fromStd(n.get<std::string>()) : QStringLiteral("录音卡");
}

void Syncer::_notify() {
    emit changed();
    if (onChange)
        onChange();
}

void Syncer::_changed() {
    m_store->save();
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
    if (m_busy)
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
            std::rethrow_exception(unrecovered);
        }
    }
    m_busy = false;
    _changed();
}

QCoro::Task<> Syncer::_pass(bool fromCard) {
    if (m_firstPass) {
        m_firstPass = false;
        // Whole-file writes that a killed run left half done, in the user's folder too.
        if (m_store->library)
            removeStaleTemps(m_store->library->path());
    }
    try {
        co_await importInbox();
    } catch (...) {
        // The inbox reports its own failures per file.
    }
    // A token that cannot be read now is waited for, not replaced (a new one would lose every
    // job of the old one): the cloud steps wait, the card and the analysis go on. Without the
    // cloud, the same: the card is still pulled and the analysis still runs (the user's own
    // model needs no cloud); upload and collect wait for the next pass.
    std::optional<QString> tokenWait;
    std::optional<QString> cloudDown;
    try {
        co_await m_cloud->ensureToken();
    } catch (const CredentialError &e) {
        tokenWait = e.message();
    } catch (const std::exception &e) {
        cloudDown = cloudDownText(e);
    }
    if (fromCard)
        co_await _pull();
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
}

QString Syncer::cloudDownText(const std::exception &e) {
    return QStringLiteral("连不上云端，录音先留在本机，稍后自动再试：") + errorText(e);
}

QCoro::Task<QString> Syncer::_register() {
    const QString token = co_await m_cloud->registerDevice();
    _settings()["token"] = jstr(token);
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
        if (rec && rec->stage == kProcessing) {
            rec->stage = kPulled;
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
                _settings()["device"] = jstr(found[0].device);
                _settings()["deviceName"] = jstr(found[0].deviceName);
                m_state.nearby.clear();
            } else {
                m_state.nearby = found;
            }
        }
        if (const auto id = boundId())
            link = co_await m_findCard(*id);
    } catch (const std::exception &e) {
        m_state.message = QStringLiteral("连不上卡：") + errorText(e);
        link.reset();
    }
    m_state.connecting = false;
    if (!link) {
        m_state.connected = false;
        co_return;
    }

    auto client = std::make_unique<CardClient>(std::move(link));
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
    _changed();
    if (fatal)
        std::rethrow_exception(fatal);
}

QString Syncer::_stemFor(const RemoteFile &file) {
    // A card may reuse a name after deleting its file. A record that is finished and gone from
    // the card, listed again with another size, is a new recording: it gets the next free
    // "-2", "-3", ... stem, and keeps it at later passes (same size, not yet finished).
    const QString base = file.stem();
    QString stem = base;
    for (int n = 2;; ++n) {
        const Rec *rec = _rec(stem);
        if (!rec || rec->size == qint64(file.size) || !(rec->stage == kDone && rec->deletedOnCard))
            return stem;
        stem = base + u'-' + QString::number(n);
    }
}

bool Syncer::_libraryHasAudio(const QString &stem) const {
    return QFileInfo::exists(m_store->audio(stem)) ||
           QFileInfo::exists(m_store->library->audioOriginal(stem));
}

QCoro::Task<> Syncer::_pullFiles(CardClient *client) {
    co_await client->syncTime();
    const CardInfo info = co_await client->info();
    m_state.info = info;
    _changed();
    const QList<RemoteFile> files = co_await client->listFiles();

    for (const RemoteFile &file : files) {
        if (!isSafeStem(file.stem())) {
            // A name that could leave the raw folder never becomes a path.
            m_state.message = QStringLiteral("卡上的文件名不安全，已跳过：") + file.name;
            _notify();
            continue;
        }
        const QString stem = _stemFor(file);
        if (!_rec(stem)) {
            Rec rec;
            rec.stem = stem;
            rec.size = file.size;
            rec.stage = kCard;
            m_store->recs.put(rec);
        }
        if (const Rec *rec = _rec(stem); rec && (rec->stage == kCard || rec->stage == kPulling)) {
            try {
                co_await _download(client, file, stem);
            } catch (const FileError &e) {
                // This machine could not keep it (disk full, folder gone): that record says so
                // and the card goes on with the next file.
                if (Rec *r = _rec(stem))
                    r->error = e.message();
                _changed();
                continue;
            }
        }

        // The card's copy goes only once the library holds playable audio of it: it may be
        // the last copy.
        const Rec *rec = _rec(stem);
        const Json &deleteAfter = memberOf(_settings(), "deleteAfter");
        if (rec && rec->stage == kDone && deleteAfter.is_boolean() && deleteAfter.get<bool>() &&
            !rec->deletedOnCard && _libraryHasAudio(stem)) {
            const std::optional<bool> deleted = co_await client->deleteFile(file.name);
            // Only a refusal keeps it; no answer counts as deleted.
            if (Rec *r = _rec(stem))
                r->deletedOnCard = !(deleted.has_value() && !*deleted);
        }
    }
}

QCoro::Task<> Syncer::_download(CardClient *client, RemoteFile file, QString stem) {
    if (Rec *rec = _rec(stem))
        rec->stage = kPulling;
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
        const CardClient::Progress onProgress = [this, stem, &lastRefresh](qint64 have, qint64) {
            if (Rec *rec = _rec(stem))
                rec->got = have;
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
        rec->stage = kPulled;
        rec->got = rec->size;
        rec->error.reset();
    }
    _changed();
}

void Syncer::bind(const CardChoice &choice) {
    _settings()["device"] = jstr(choice.device);
    _settings()["deviceName"] = jstr(choice.deviceName);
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

// --- the cloud --------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> Syncer::_upload() {
    for (const QString &stem : _stems()) {
        Rec *rec = _rec(stem);
        if (!rec || !(rec->stage == kPulled || (rec->stage == kError && !rec->job)))
            continue;
        const QString raw = m_store->raw(stem, false);
        if (!QFile::exists(raw))
            continue;
        rec->stage = kUploading;
        _changed();

        std::optional<QString> job;
        QString failure;
        std::optional<QString> down;
        try {
            const QByteArray bytes = readFileBytes(raw);
            const QString name = stem + u'.';
            const QString zone = tz();
            job = co_await m_cloud->upload(name, bytes, zone);
        } catch (const NetError &e) {
            failure = errorText(e);
            down = cloudDownText(e);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (Rec *r = _rec(stem)) {
            if (job) {
                r->job = *job;
                r->stage = kProcessing;
                r->error.reset();
            } else {
                r->stage = kPulled;
                r->error = QStringLiteral("上传没成功，稍后自动再试：") + failure;
            }
        }
        _notify();
        // The job id is on disk before anything else happens: a kill from here on leaves a
        // record that knows its job, so the recording is never uploaded twice.
        co_await _saveNow();
        if (down)
            co_return down;
    }
    co_return std::nullopt;
}

QCoro::Task<> Syncer::_saveNow() {
    try {
        co_await m_store->save();
    } catch (const std::exception &e) {
        m_state.message = errorText(e);
    }
}

void Syncer::_jobLost(const QString &stem, const QString &why) {
    Rec *rec = _rec(stem);
    if (!rec)
        return;
    rec->job.reset();
    rec->progress = 0;
    if (QFile::exists(m_store->raw(stem, false))) {
        rec->stage = kPulled;
        rec->error = QStringLiteral("云端找不到这段录音的转写任务了（") + why +
                     QStringLiteral("），重新上传");
    } else {
        rec->stage = kError;
        rec->error = QStringLiteral("云端找不到这段录音的转写任务了（") + why +
                     QStringLiteral("），本机也没有原始录音可以重新上传");
    }
}

QCoro::Task<std::optional<QString>> Syncer::_collect() {
    // Jobs of finished records that a killed run did not get to delete.
    if (auto down = co_await _settle())
        co_return down;
    for (const QString &stem : _stems()) {
        const Rec *rec = _rec(stem);
        if (!rec || rec->stage != kProcessing || !rec->job)
            continue;
        const QString job = *rec->job;
        if (!Cloud::acceptsJobId(job)) {
            _jobLost(stem, QStringLiteral("任务编号不对"));
            _changed();
            continue;
        }
        Json reply;
        try {
            reply = co_await m_cloud->job(job);
        } catch (const NetError &e) {
            co_return cloudDownText(e);
        } catch (const CloudError &e) {
            if (e.code() == 401)
                throw; // the pass registers again
            // The service no longer knows the job (dropped, or deleted by a run that was killed
            // before it could save), or refuses its id: upload again from the raw file.
            if (e.code() >= 400 && e.code() < 500)
                _jobLost(stem, e.message());
            else if (Rec *r = _rec(stem))
                r->error = QStringLiteral("云端暂时出错，稍后自动再问：") + e.message();
            _changed();
            continue;
        } catch (const std::exception &e) {
            if (Rec *r = _rec(stem))
                r->error = QStringLiteral("云端的回复不对，稍后自动再问：") + errorText(e);
            _changed();
            continue;
        }

        try {
            if (Rec *r = _rec(stem))
                if (const auto progress = Cloud::jobProgress(reply))
                    r->progress = *progress;
        } catch (const std::exception &) {
            // A progress of the wrong type only leaves the shown percent as it was.
        }
        const QString status = memberOf(reply, "status").is_string()
                                   ? fromStd(memberOf(reply, "status").get<std::string>())
                                   : QString();

        if (status == kDone) {
            std::optional<QString> down;
            try {
                down = co_await _finish(stem, job, reply);
            } catch (const std::exception &e) {
                // This record waits with its reason; the others go on. The job stays, so the
                // next pass tries again.
                if (Rec *r = _rec(stem))
                    r->error = QStringLiteral("转写结果没存下来，稍后自动再试：") + errorText(e);
            }
            _changed();
            if (down)
                co_return down;
            continue;
        }
        if (status == kError) {
            if (Rec *r = _rec(stem)) {
                r->stage = kError;
                const Json &err = memberOf(reply, "error");
                if (err.is_null())
                    r->error.reset();
                else
                    r->error = asText(err);
            }
        }
        _changed();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Syncer::_finish(QString stem, QString job, Json reply) {
    const Json &result = memberOf(reply, "result");
    if (!result.is_object())
        throw FormatError(QStringLiteral("云端给的转写结果不对（") + stem + u'）');
    const Lines lines = linesOf(memberOf(result, "lines"));
    const QString start = asText(memberOf(result, "start"));

    // The audio first: the raw file and the card's copy go only once the library holds it.
    const QString audioPath = m_store->audio(stem);
    if (!QFileInfo::exists(audioPath)) {
        try {
            const QByteArray audio = co_await m_cloud->audio(job);
            makeDirs(QFileInfo(audioPath).absolutePath());
            writeFileAtomic(audioPath, audio);
            m_audioMisses.remove(stem);
        } catch (const NetError &e) {
            co_return cloudDownText(e);
        } catch (const FileError &) {
            throw;
        } catch (const std::exception &e) {
            const int misses = ++m_audioMisses[stem];
            if (misses < m_limits.audioTries) {
                if (Rec *r = _rec(stem))
                    r->error = errorText(e) + QStringLiteral("，下次再取");
                co_return std::nullopt;
            }
            // The service keeps failing to deliver it: the card's original goes into the
            // library under the same stem, and the player plays that.
            const QString raw = m_store->raw(stem, false);
            if (QFileInfo::exists(raw)) {
                const QString original = m_store->library->audioOriginal(stem);
                makeDirs(QFileInfo(original).absolutePath());
                copyFileAtomic(raw, original);
            }
            m_audioMisses.remove(stem);
        }
    }

    const Json lineList = linesJson(lines);
    co_await m_store->library->writeTranscript(stem, start, lineList);
    const Json &scenes = memberOf(result, "scenes");
    const bool hasScenes = scenes.is_array() && !scenes.empty();
    Json copy = result;
    if (scenes.is_null())
        copy["scenes"] = Json::array();
    co_await m_store->putResult(stem, copy);

    // The record holds the result before the job is deleted at the service; until the
    // deletion is through, it keeps the job id so that a later pass deletes it.
    if (Rec *r = _rec(stem)) {
        r->stage = !hasScenes && !lines.isEmpty() ? kTranscribed : kDone;
        r->error.reset();
    }
    co_await _saveNow();
    co_return co_await _forget(stem);
}

QCoro::Task<std::optional<QString>> Syncer::_forget(QString stem) {
    const Rec *rec = _rec(stem);
    if (!rec)
        co_return std::nullopt;
    bool changed = false;
    if (rec->job) {
        const QString job = *rec->job;
        try {
            co_await m_cloud->deleteJob(job);
        } catch (const std::exception &e) {
            co_return cloudDownText(e); // asked again at the next pass
        }
        if (Rec *r = _rec(stem)) {
            r->job.reset();
            changed = true;
        }
    }
    const QString raw = m_store->raw(stem, false);
    if (QFile::exists(raw) && _libraryHasAudio(stem) && QFile::remove(raw))
        changed = true;
    if (changed)
        _changed();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Syncer::_settle() {
    for (const QString &stem : _stems()) {
        const Rec *rec = _rec(stem);
        if (!rec || !(rec->stage == kTranscribed || rec->stage == kDone))
            continue;
        if (!rec->job && !QFile::exists(m_store->raw(stem, false)))
            continue;
        if (auto down = co_await _forget(stem))
            co_return down;
    }
    co_return std::nullopt;
}

} // namespace vorela
