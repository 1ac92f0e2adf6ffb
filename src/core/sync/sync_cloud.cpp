// The cloud steps of a pass: pulled recordings go up, finished transcripts come down with
// their audio, and the service's copy is deleted once the library holds everything. A record
// never loses its last copy of the audio on the way, and one record's trouble with the service
// stays on that record.
#include "core/analysis/analyze.h"
#include "core/base/errors.h"
#include "core/base/http.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/stages.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"

#include <QFile>
#include <QFileInfo>

namespace vorela {

namespace {
// A job's "status" as the cloud service's replies write it.
constexpr QLatin1StringView kJobDone("done");
constexpr QLatin1StringView kJobFailed("error");
} // namespace

QCoro::Task<std::optional<QString>> Syncer::_upload() {
    for (const QString &stem : _stems()) {
        Rec *rec = _rec(stem);
        // A record "processing" without a job was at the own transcription service when the
        // app ended.
        if (!rec ||
            !(rec->stage == Stage::Pulled ||
              ((rec->stage == Stage::Error || rec->stage == Stage::Processing) && !rec->job)))
            continue;
        if (m_yielded.contains(stem))
            continue; // another computer took it over: it goes up from there
        // With the own service on, nothing more goes to the cloud.
        if (_settings().ownAsr())
            co_return std::nullopt;
        const QString raw = m_store->raw(stem, false);
        if (!QFile::exists(raw))
            continue;
        rec->stage = Stage::Uploading;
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
                r->stage = Stage::Processing;
                r->error.reset();
            } else {
                r->stage = Stage::Pulled;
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
    co_await _saveReported();
}

void Syncer::_jobLost(const QString &stem, const QString &why) {
    Rec *rec = _rec(stem);
    if (!rec)
        return;
    rec->job.reset();
    rec->progress = 0;
    if (QFile::exists(m_store->raw(stem, false))) {
        rec->stage = Stage::Pulled;
        rec->error = QStringLiteral("云端找不到这段录音的转写任务了（") + why +
                     QStringLiteral("），重新上传");
    } else {
        rec->stage = Stage::Error;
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
        if (!rec || rec->stage != Stage::Processing || !rec->job)
            continue;
        if (m_yielded.contains(stem))
            continue; // its result comes from the computer that took it over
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

        if (status == kJobDone) {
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
        if (status == kJobFailed) {
            if (Rec *r = _rec(stem)) {
                r->stage = Stage::Error;
                // The service's words, never its JSON.
                const Json &err = memberOf(reply, "error");
                const QString words = serviceReason(errorWords(err), {m_cloud->token()});
                if (err.is_null())
                    r->error.reset();
                else if (words.isEmpty())
                    r->error = QStringLiteral("云端没转成文字，也没说原因");
                else
                    r->error = words;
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
    const std::shared_ptr<Library> library = m_store->library(); // where the audio is missing
    if (!QFileInfo::exists(m_store->audio(stem))) {
        const Rec *rec = _rec(stem);
        const qint64 original = rec ? rec->size : 0;
        try {
            const QByteArray audio = co_await m_cloud->audio(job, original);
            putAudio(*library, stem, audio);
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
            if (QFileInfo::exists(raw))
                keepCardOriginal(*m_store->library(), stem, raw);
            m_audioMisses.remove(stem);
        }
    }

    const Json lineList = linesJson(lines);
    co_await putTranscript(m_store->library(), stem, start, lineList);
    const Json &scenes = memberOf(result, "scenes");
    const bool hasScenes = scenes.is_array() && !scenes.empty();
    Json copy = result;
    if (scenes.is_null())
        copy["scenes"] = Json::array();
    co_await m_store->putResult(stem, copy);

    // The record holds the result before the job is deleted at the service; until the
    // deletion is through, it keeps the job id so that a later pass deletes it.
    if (Rec *r = _rec(stem)) {
        r->stage = !hasScenes && !lines.isEmpty() ? Stage::Transcribed : Stage::Done;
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
        if (!rec || !(rec->stage == Stage::Transcribed || rec->stage == Stage::Done))
            continue;
        if (!rec->job && !QFile::exists(m_store->raw(stem, false)))
            continue;
        if (auto down = co_await _forget(stem))
            co_return down;
    }
    co_return std::nullopt;
}

} // namespace vorela
