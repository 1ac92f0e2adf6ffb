// The own transcription step of a pass: with "asr"."own" on, a pulled recording goes to the
// user's own OpenAI-compatible service instead of the cloud, and nothing about it is ever
// asked of the cloud. The stages are those of the cloud's road ("pulled" → "processing" while
// the request runs → "transcribed"), and the same promise holds: the raw file goes only once
// the library holds the card's original as the playable audio and the result is saved, so a
// kill at any moment loses nothing (a record left "processing" without a job is sent again).
#include "core/base/errors.h"
#include "core/base/thread_join.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/stages.h"
#include "core/storage/store.h"
#include "core/sync/asr.h"
#include "core/sync/sync.h"

#include <QCoro/QCoroThread>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace vorela {

namespace {

constexpr auto kStartFormat = "yyyy-MM-ddTHH:mm:ss";

// Whether a record is one the own service takes: pulled and not at the cloud.
bool waitsForTranscript(const Rec &rec) {
    if (rec.job)
        return false;
    return rec.stage == Stage::Pulled || rec.stage == Stage::Error ||
           rec.stage == Stage::Processing;
}

} // namespace

QByteArray Syncer::_asrFingerprint() const {
    Json what = _settings().asr();
    what["key"] = jstr(_settings().asrKey().value_or(QString()));
    return QCryptographicHash::hash(dumpCompact(what), QCryptographicHash::Sha256);
}

QCoro::Task<> Syncer::_offThread(std::function<void()> work) {
    std::exception_ptr failure;
    m_worker.reset(QThread::create([work = std::move(work), &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    co_await StartAndJoin(m_worker.get());
    m_worker.reset();
    if (failure)
        std::rethrow_exception(failure);
}

bool Syncer::canRetranscribe(const QString &stem) const {
    if (!m_store->library() || !isSafeStem(stem) || !m_asr->configured())
        return false;
    return QFileInfo::exists(m_store->library()->audioOriginal(stem));
}

QCoro::Task<> Syncer::retranscribe(QString stem) {
    if (!_rec(stem)) {
        Rec fresh;
        fresh.stem = stem;
        fresh.stage = Stage::Done;
        fresh.deletedOnCard = true;
        m_store->putRecord(fresh);
    }
    m_retranscribe.insert(stem);
    _changed();
    co_await run(false);
}

QCoro::Task<> Syncer::_transcribeOwn() {
    // Raw files of recordings transcribed before a kill took their removal with them.
    if (const std::shared_ptr<Library> library = m_store->library())
        for (const auto &r : m_store->recs()) {
            if (r->job || !(r->stage == Stage::Transcribed || r->stage == Stage::Done) ||
                !isSafeStem(r->stem))
                continue;
            const QString raw = m_store->raw(r->stem, false);
            if (QFile::exists(raw) && QFileInfo::exists(library->audioOriginal(r->stem)))
                QFile::remove(raw);
        }
    // A recording asked to be transcribed again when the app ended (its raw file long gone,
    // the original in the library) is asked again; without the original it is as it was.
    for (const auto &r : m_store->recs())
        if (r->stage == Stage::Processing && !r->job && isSafeStem(r->stem) &&
            !QFile::exists(m_store->raw(r->stem, false))) {
            if (canRetranscribe(r->stem)) {
                m_retranscribe.insert(r->stem);
            } else {
                r->stage = Stage::Done;
                _changed();
            }
        }
    // Asked again: the ones the user pressed "重新转写" on, then the pulled ones.
    QStringList again(m_retranscribe.begin(), m_retranscribe.end());
    std::sort(again.begin(), again.end());
    QStringList pulled;
    if (_settings().ownAsr())
        for (const QString &stem : _stems())
            if (const Rec *rec = _rec(stem);
                rec && waitsForTranscript(*rec) && !m_yielded.contains(stem))
                pulled << stem; // one another computer took over is transcribed there
    if (again.isEmpty() && pulled.isEmpty())
        co_return;

    // A refused key or a wrong address waits until the settings change; then every record
    // it held up is tried at once. Meanwhile the others wait with it, and say why.
    const auto markWaiting = [this, &pulled] {
        bool marked = false;
        for (const QString &stem : std::as_const(pulled))
            if (Rec *r = _rec(stem); r && waitsForTranscript(*r) && !r->error) {
                r->error = m_refusedAsrText;
                marked = true;
            }
        if (marked)
            _changed();
    };
    if (m_refusedAsr) {
        if (*m_refusedAsr == _asrFingerprint()) {
            markWaiting();
            co_return;
        }
        m_refusedAsr.reset();
    }
    QPointer<Syncer> self(this);
    // A key that could not be read is waited for: sent without it, the service would refuse
    // and the recordings would wait for the user instead.
    if (m_store->secretUnread(Store::kAsrKeySecret) &&
        _settings().asrKey().value_or(QString()).isEmpty()) {
        co_await m_store->rereadSecrets();
        if (!self)
            co_return;
        if (m_store->secretUnread(Store::kAsrKeySecret)) {
            const QString why = (m_store->secretsInFile() ? QStringLiteral("本机的密钥文件读不出来")
                                                          : QStringLiteral("系统钥匙串没回话")) +
                                QStringLiteral("，转写服务的 API key 还没读到：稍后自动再试");
            bool marked = false;
            for (const QString &stem : std::as_const(pulled))
                if (Rec *r = _rec(stem); r && r->error != why) {
                    r->error = why;
                    marked = true;
                }
            if (marked)
                _changed();
            co_return;
        }
    }
    for (const QString &stem : std::as_const(again)) {
        m_retranscribe.remove(stem);
        const bool goOn = co_await _transcribeOne(stem, true);
        if (!self || !goOn)
            co_return;
    }
    for (const QString &stem : std::as_const(pulled)) {
        const Rec *rec = _rec(stem);
        if (!rec || !waitsForTranscript(*rec))
            continue;
        const QString raw = m_store->raw(stem, false);
        if (!QFile::exists(raw))
            continue; // the raw file has disappeared: the record stays as it is
        const bool goOn = co_await _transcribeOne(stem, false);
        if (!self)
            co_return;
        if (!goOn) {
            markWaiting();
            co_return;
        }
    }
}

QCoro::Task<bool> Syncer::_transcribeOne(QString stem, bool fromLibrary) {
    QPointer<Syncer> self(this);
    const std::shared_ptr<Library> library = m_store->library();
    if (!library)
        co_return true;
    const QString raw = m_store->raw(stem, false);
    const QString original = library->audioOriginal(stem);
    const QString source = fromLibrary ? original : raw;
    const Rec *before = _rec(stem);
    if (!before || !QFile::exists(source))
        co_return true;
    // Where a failure leaves the record: a recording asked again when the app ended goes
    // back to its notes, not to another try at every pass.
    const Stage was = before->stage == Stage::Processing ? Stage::Done : before->stage;
    const qint64 tag = before->tag;
    const QDateTime fileTime = QFileInfo(source).lastModified();
    std::optional<Json> earlier;
    if (fromLibrary) {
        try {
            earlier = m_store->readResult(stem);
        } catch (const std::exception &) {
            // Written again whole below.
        }
    }

    if (Rec *r = _rec(stem)) {
        r->stage = Stage::Processing;
        r->progress = 0;
    }
    _changed();

    std::optional<QString> failure;
    bool holdsUp = false;
    Json result;
    try {
        // A recording of hours is tens of MB: read and cut off the UI thread.
        auto plan = std::make_shared<AsrPlan>();
        const qint64 pieceBytes = m_asr->limits().pieceBytes;
        // Named first: g++ 12 can destroy a temporary inside a co_await expression twice.
        std::function<void()> read = [plan, source, pieceBytes] {
            *plan = AsrPlan::of(readFileBytes(source), pieceBytes);
        };
        co_await _offThread(std::move(read));
        if (!self)
            co_return false;

        // The start as the earlier transcript had it, when it is asked again; otherwise the
        // first rule that gives one. The raw file's time is when the download ended.
        RecordingStart start = recordingStart(plan->info, quint32(tag), fileTime);
        QString startText = start.at.toString(QString::fromLatin1(kStartFormat));
        QString rule = start.ruleName();
        if (earlier) {
            const QString had = asText(memberOf(*earlier, "start"));
            const Json &asrKey = memberOf(*earlier, "asr");
            if (!had.isEmpty()) {
                const QDateTime at = QDateTime::fromString(had, Qt::ISODate);
                if (at.isValid()) {
                    start.at = at;
                    startText = had;
                    if (asrKey.is_object() && memberOf(asrKey, "startFrom").is_string())
                        rule = asText(memberOf(asrKey, "startFrom"));
                    else
                        rule = QStringLiteral("result");
                }
            }
        }
        AsrPlan planned = std::move(*plan);
        const QDateTime startAt = start.at;
        AsrTranscript transcript =
            co_await m_asr->transcribePlanned(stem, std::move(planned), startAt);
        if (!self)
            co_return false;

        // The library holds the card's original as the playable audio before anything
        // else, so the raw file can go once the result is saved.
        if (!fromLibrary) {
            std::function<void()> keep = [library, stem, raw] {
                keepCardOriginal(*library, stem, raw);
            };
            co_await _offThread(std::move(keep));
        }
        if (!self)
            co_return false;
        co_await putTranscript(library, stem, startText, transcript.lines);

        result = earlier && earlier->is_object() ? *earlier : Json::object();
        result["start"] = jstr(startText);
        result["lines"] = transcript.lines;
        result["asr"] = Json{{"base", toStd(transcript.base)},
                             {"model", toStd(transcript.model)},
                             {"startFrom", toStd(rule)}};
        if (!result.contains("scenes") || !result["scenes"].is_array())
            result["scenes"] = Json::array();
        co_await m_store->putResult(stem, result);
    } catch (const OpusFormatError &e) {
        failure = QStringLiteral("这段录音读不出来，转写不了：") + e.message();
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        if (Asr::refusedKey(e) || Asr::waitsForSettings(e)) {
            holdsUp = true;
            failure = text;
        } else if (Asr::retryable(e)) {
            failure = text; // it says that it is tried again
        } else {
            failure = Asr::retryPrefix() + text;
        }
    }
    if (!self)
        co_return false;

    Rec *r = _rec(stem);
    if (!r)
        co_return true;
    if (failure) {
        // Nothing is deleted: the record waits where it was for the next pass.
        r->stage = fromLibrary ? was : Stage::Pulled;
        r->error = failure;
        if (holdsUp) {
            m_refusedAsr = _asrFingerprint();
            m_refusedAsrText = *failure;
        }
        _changed();
        co_return !holdsUp;
    }
    const bool hasLines = !memberOf(result, "lines").empty();
    r->stage = hasLines ? Stage::Transcribed : Stage::Done;
    r->error.reset();
    r->tried = 0;
    co_await _saveNow();
    if (!self)
        co_return false;
    // The record says "transcribed" on disk and the library holds the audio: only now the
    // raw file goes.
    if (!fromLibrary && QFileInfo::exists(original))
        QFile::remove(raw);
    _changed();
    co_return true;
}

} // namespace vorela
