// The engine's side of a library shared by several computers through a file-sync engine: what
// the others write is taken in as it lands, the engine's conflict copies of a recording are
// said (and never loaded or deleted), and the claims on card recordings decide which computer
// pulls, uploads and analyses each one.
#include "core/base/errors.h"
#include "core/base/thread_join.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/stages.h"
#include "core/storage/store.h"
#include "core/storage/sync_engine_names.h"
#include "core/sync/claims.h"
#include "core/sync/sync.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace vorela {

// --- what the others wrote --------------------------------------------------------------

bool Syncer::_watchLibrary() {
    const QString dir = m_store->library() ? m_store->library()->hiddenDir() : QString();
    if (!dir.isEmpty() && dir == m_watched && m_watcher->directories().contains(dir))
        return false;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { _takeInLater(); });
    }
    if (!m_watched.isEmpty())
        m_watcher->removePath(m_watched);
    m_watched.clear();
    // Where the folder cannot be watched (no such folder yet, a file system without change
    // reports), every pass reads it instead.
    if (!dir.isEmpty() && QFileInfo(dir).isDir() && m_watcher->addPath(dir))
        m_watched = dir;
    return !m_watched.isEmpty();
}

void Syncer::_takeInLater() {
    // Something still lands: the shared files wait for the quiet after it.
    if (m_sharedTimer && m_sharedTimer->isActive())
        m_sharedTimer->start();
    if (m_takeInQueued)
        return;
    m_takeInQueued = true;
    QTimer::singleShot(m_limits.takeInDelay, this, [this] {
        m_takeInQueued = false;
        takeInOthers();
    });
}

QCoro::Task<> Syncer::takeInOthers() {
    // One reading at a time; a change while it reads is read right after, and this call
    // returns once that reading is done.
    if (m_takingIn) {
        m_takeInAgain = true;
        co_await qCoro(this, &Syncer::takenIn);
        co_return;
    }
    m_takingIn = true;
    QPointer<Syncer> self(this);
    do {
        m_takeInAgain = false;
        Store::TakenIn taken = co_await m_store->takeInResults();
        if (!self)
            co_return;
        if (taken.changed) {
            m_sharedEarlier += taken.earlier;
            m_sharedNow += taken.now;
            _deriveSharedLater();
        }
        // Derived now when no quiet is asked for, or when an earlier try failed.
        if ((m_sharedEarlier.size() + m_sharedNow.size()) > 0 &&
            !(m_sharedTimer && m_sharedTimer->isActive()))
            co_await _deriveShared();
        if (!self)
            co_return;
        co_await _findConflicts();
        if (!self)
            co_return;
    } while (m_takeInAgain);
    m_takingIn = false;
    emit takenIn();
}

void Syncer::_deriveSharedLater() {
    if (!m_sharedTimer) {
        m_sharedTimer = new QTimer(this);
        m_sharedTimer->setSingleShot(true);
        connect(m_sharedTimer, &QTimer::timeout, this, [this] { _deriveShared(); });
    }
    // With no quiet asked for, takeInOthers derives them right away.
    if (m_limits.sharedQuiet.count() > 0) {
        m_sharedTimer->setInterval(m_limits.sharedQuiet);
        m_sharedTimer->start();
    }
}

QCoro::Task<> Syncer::_deriveShared() {
    const std::shared_ptr<Library> lib = m_store->library();
    const QList<Scene> earlier = std::exchange(m_sharedEarlier, {});
    const QList<Scene> now = std::exchange(m_sharedNow, {});
    if (!lib || (earlier.isEmpty() && now.isEmpty()))
        co_return;
    QPointer<Syncer> self(this);
    std::optional<QString> failure;
    try {
        co_await putSharedFiles(lib, earlier, now);
    } catch (const std::exception &e) {
        failure =
            QStringLiteral("另一台电脑整理好的录音没能写进每日文件，稍后自动再试：") + errorText(e);
    }
    if (!self || !failure)
        co_return;
    // Tried again at the next reading of the hidden folder (the watch's or a pass's).
    m_sharedEarlier = earlier + m_sharedEarlier;
    m_sharedNow = now + m_sharedNow;
    m_state.message = failure;
    _notify();
}

QCoro::Task<> Syncer::_findConflicts() {
    const std::shared_ptr<Library> lib = m_store->library();
    if (!lib)
        co_return;
    // The result files and the audio: the copies that may hold a recording. Copies of the
    // shared Markdown files are the user's to merge and hold no recording of their own.
    const QString root = QDir(lib->path()).absolutePath();
    const QString audioDir = QFileInfo(lib->audio(QStringLiteral("x"))).absolutePath();
    const std::pair<QString, bool> folders[] = {{lib->hiddenDir(), true}, {audioDir, false}};
    // Listed on a worker: a big library holds tens of thousands of files in each.
    auto found = std::make_shared<std::pair<QStringList, QStringList>>(); // recordings, paths
    if (m_conflictWalk)
        co_return;
    m_conflictWalk.reset(QThread::create([found, folders] {
        for (const auto &[folder, results] : folders) {
            const QStringList names =
                QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QString &name : names) {
                const std::optional<QString> original = conflictCopyOf(name);
                if (!original || (results && !original->endsWith(QStringLiteral(".json"))))
                    continue;
                const QString stem = QFileInfo(*original).completeBaseName();
                if (!isSafeStem(stem))
                    continue;
                found->first << stem;
                found->second << folder + u'/' + name;
            }
        }
    }));
    QPointer<Syncer> self(this);
    co_await StartAndJoin(m_conflictWalk.get());
    if (!self)
        co_return;
    m_conflictWalk.reset();
    if (m_store->library() != lib)
        co_return;
    const QStringList &recordings = found->first;
    const QStringList &paths = found->second;
    int fresh = 0;
    std::optional<SyncConflictNote> first;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (m_conflictsSaid.contains(paths[i]))
            continue;
        m_conflictsSaid.insert(paths[i]);
        if (fresh++ == 0) {
            const QString where = QDir(root).relativeFilePath(paths[i]);
            first = SyncConflictNote{
                QStringLiteral("另一台电脑改过同一段录音 %1，两份都留着：另一份在“%2”，"
                               "没有读进来，也不会删")
                    .arg(recordings[i], where),
                paths[i]};
        }
    }
    if (first) {
        if (fresh > 1)
            first->text += QStringLiteral("（另有 %1 份同样的副本）").arg(fresh - 1);
        m_state.conflict = first;
        _notify();
    } else if (m_state.conflict && !QFileInfo::exists(m_state.conflict->path)) {
        // The user moved it away or took it in: nothing more to say.
        m_state.conflict.reset();
        _notify();
    }
}

void Syncer::dismissConflict() {
    if (!m_state.conflict)
        return;
    m_state.conflict.reset();
    _notify();
}

// --- claims on card recordings -----------------------------------------------------------

QString Syncer::_machine() {
    if (const auto id = _settings().machine(); id && !id->isEmpty())
        return *id;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _settings().setMachine(id);
    return id;
}

QList<Claim> Syncer::_readClaims() const {
    if (!m_store->library())
        return {};
    return readClaims(m_store->library()->hiddenDir());
}

Syncer::CardTake Syncer::_takeCardFile(const RemoteFile &file, const QList<Claim> &claims) {
    const QString own = _stemFor(file);
    // A recording this computer has already pulled is its own, whatever the claims say now (one
    // taken over meanwhile is left alone by the later steps, see _yielded).
    if (const Rec *rec = _rec(own);
        rec && rec->stage != Stage::Card && rec->stage != Stage::Pulling)
        return {own, true};
    const CardFileId id = cardFileId(boundName(), file);
    const qint64 now = nowMs();
    const qint64 stale = m_limits.claimStale.count();
    const QString me = _machine();
    if (const std::optional<Claim> holder = holderOf(claims, id, now, stale)) {
        if (!isSafeStem(holder->stem))
            return {own, false}; // never a path; and never this computer's to take
        if (holder->machine == me)
            return {holder->stem, true};
        if (!holder->done)
            return {own, false}; // being taken in there
        // Finished there: done here under the same stem, so that nothing pulls, uploads or
        // analyses it again (and a card set to delete finished recordings deletes it once
        // the library holds its audio).
        Rec *mine = _rec(holder->stem);
        if (!mine) {
            Rec rec;
            rec.stem = holder->stem;
            rec.size = file.size;
            rec.stage = Stage::Done;
            m_store->putRecord(rec);
        } else if (mine->size != qint64(file.size)) {
            return {own, false}; // that stem is another recording here: nothing to record
        } else if (mine->stage == Stage::Card || mine->stage == Stage::Pulling) {
            mine->stage = Stage::Done;
            mine->error.reset();
        }
        // A record this computer began under a name of its own, before the other's claim
        // reached it, has nothing the library lacks: it goes, with the bytes it had pulled.
        if (own != holder->stem) {
            if (const Rec *stray = _rec(own);
                stray && stray->size == qint64(file.size) &&
                (stray->stage == Stage::Card || stray->stage == Stage::Pulling)) {
                QFile::remove(m_store->raw(own, true));
                m_store->removeRecord(own);
            }
        }
        return {holder->stem, true};
    }
    // No computer holds it: this one claims it before pulling. A stale claim (its computer
    // has been away past the limit) is taken over under its stem, so that the recording
    // keeps one name in the library; otherwise the card's name, or the next free one when a
    // claim of another recording has it.
    QString stem;
    for (const Claim &c : claims)
        if (c.file == id && c.machine != me && isSafeStem(c.stem)) {
            const Rec *there = _rec(c.stem);
            if (!there || there->size == qint64(file.size))
                stem = c.stem;
        }
    if (stem.isEmpty()) {
        const auto claimedByOther = [&](const QString &candidate) {
            for (const Claim &c : claims)
                if (c.stem == candidate && !(c.file == id))
                    return true;
            return false;
        };
        stem = claimedByOther(own)
                   ? _nextStem(file.stem(),
                               [&](const QString &candidate) {
                                   return !_rec(candidate) && !claimedByOther(candidate);
                               })
                   : own;
    }
    if (m_store->library()) {
        try {
            writeClaim(m_store->library()->hiddenDir(), Claim{stem, me, now, now, false, id});
        } catch (const std::exception &) {
            // A library that cannot take the claim cannot take the recording either; the pull
            // goes on and says so where it fails.
        }
    }
    return {stem, true};
}

QSet<QString> Syncer::_yielded(const QList<Claim> &claims) {
    QSet<QString> out;
    // Without an id yet, no claim is this computer's.
    const QString me = _settings().machine().value_or(QString());
    const qint64 now = nowMs();
    const qint64 stale = m_limits.claimStale.count();
    bool changed = false;
    for (const Claim &c : claims) {
        if (!isSafeStem(c.stem))
            continue;
        const std::optional<Claim> holder = holderOf(claims, c.file, now, stale);
        if (!holder || holder->machine == me)
            continue;
        // A record of this computer that another one holds: under this computer's own claim,
        // which the other's came before; or under the other's claim of the same stem, which
        // took this computer's over (then only a claim on this computer's card names it).
        const bool mine = c.machine == me;
        if (!mine && !(c == *holder && c.file.card == boundName()))
            continue;
        Rec *rec = _rec(c.stem);
        if (!rec || rec->size != c.file.size || rec->stage == Stage::Done)
            continue;
        if (holder->done) {
            // The other computer finished it: the library holds it. A job of ours at the
            // service is deleted, and the raw file once the library holds the audio.
            rec->stage = Stage::Done;
            rec->error.reset();
            changed = true;
            continue;
        }
        out.insert(c.stem);
    }
    if (changed)
        _save();
    return out;
}

void Syncer::_tendClaims() {
    if (!m_store->library())
        return;
    const QString hidden = m_store->library()->hiddenDir();
    const QString me = _settings().machine().value_or(QString());
    if (me.isEmpty())
        return; // no claim made yet
    const qint64 now = nowMs();
    const qint64 renew = m_limits.claimStale.count() / 4;
    for (Claim c : readClaims(hidden)) {
        if (c.machine != me || c.done)
            continue;
        const Rec *rec = _rec(c.stem);
        if (!rec || rec->size != c.file.size)
            continue;
        if (rec->stage == Stage::Done)
            c.done = true;
        else if (now - c.time < renew)
            continue;
        c.time = now;
        try {
            writeClaim(hidden, c);
        } catch (const std::exception &) {
            // Renewed at the next pass.
        }
    }
}

} // namespace vorela
