// The analysis stage of a pass: transcribed recordings are cut into scenes and noted; a
// failed analysis waits before it is tried again. Also the two ways to analyse again.
#include "core/analysis/analyze.h"
#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/storage/stages.h"
#include "core/storage/store.h"
#include "core/sync/sync.h"

#include <QCryptographicHash>
#include <algorithm>

namespace vorela {

namespace {

// Scenes that came ready-made from the cloud carry no note; scenes made here always do.
bool needsNotes(const Json &result) {
    const Json &scenes = memberOf(result, "scenes");
    if (!scenes.is_array() || scenes.empty())
        return false;
    for (const Json &s : scenes) {
        if (!s.is_object() || s.contains("body"))
            return false;
    }
    const Json &lines = memberOf(result, "lines");
    return lines.is_array() && !lines.empty();
}
} // namespace

QByteArray Syncer::_modelFingerprint() const {
    // The model settings and, for the relay, the device token it signs with: a change of
    // either may be what the service wanted. Kept as a digest, never as the key itself.
    QByteArray what = dumpCompact(_settings().llm());
    if (!m_llm->own())
        what += '\n' + m_cloud->token().toUtf8();
    return QCryptographicHash::hash(what, QCryptographicHash::Sha256);
}

bool Syncer::_waitForKey() {
    bool marked = false;
    for (const auto &r : m_store->recs())
        if (r->stage == Stage::Transcribed && !r->error) {
            r->error = Llm::keyRefusedText();
            marked = true;
        }
    return marked;
}

QCoro::Task<> Syncer::_analyze() {
    const qint64 now = nowMs();
    const qint64 gap = m_limits.analysisRetry.count();
    // A refused key is not offered again at every pass: the recordings wait (and say why)
    // until the model settings change, and are then tried at once.
    if (m_refusedModel) {
        if (*m_refusedModel == _modelFingerprint()) {
            if (_waitForKey()) {
                _save();
                _notify();
            }
            co_return;
        }
        m_refusedModel.reset();
        for (const auto &r : m_store->recs())
            if (r->stage == Stage::Transcribed && r->error == Llm::keyRefusedText())
                r->tried = 0;
    }
    QStringList chosen;
    for (const auto &r : m_store->recs()) {
        // One that another computer took over is its to analyse.
        if (r->stage == Stage::Transcribed && now - r->tried > gap && !m_yielded.contains(r->stem))
            chosen << r->stem;
    }

    for (const QString &stem : chosen) {
        if (!_rec(stem))
            continue;
        // A result file that cannot be read holds up only its own record, which is tried
        // again on the same rule as a failed analysis.
        std::optional<Json> result;
        try {
            result = m_store->readResult(stem);
        } catch (const std::exception &e) {
            if (Rec *r = _rec(stem)) {
                r->tried = now;
                r->error = QStringLiteral("整理没成功，稍后自动再试：") + errorText(e);
            }
            _save();
            _notify();
            continue;
        }
        Rec *rec = _rec(stem);
        if (!result) {
            rec->stage = Stage::Done;
            continue;
        }
        rec->stage = Stage::Analyzing;
        rec->progress = 0;
        _save();
        _notify();

        // Held for the whole run, even if the library is switched meanwhile.
        const std::shared_ptr<Library> library = m_store->library();
        QString failure;
        bool failed = false;
        bool refused = false;
        int dropped = 0;
        int uncut = 0;
        try {
            Analyzer analyzer = Analyzer::of(library.get(), m_llm.get(), m_limits.analyzer);
            const Analyzer::Progress onProgress = [this, stem](int index, int count) {
                if (Rec *r = _rec(stem))
                    r->progress = count == 0 ? 0 : qint64(index) * 100 / count;
                _notify();
            };
            Json scenes = co_await analyzer.run(stem, *result, onProgress);
            dropped = analyzer.dropped();
            uncut = analyzer.uncut();
            (*result)["scenes"] = std::move(scenes);
            co_await m_store->putResult(stem, *result);
        } catch (const std::exception &e) {
            failed = true;
            refused = Llm::refusedKey(e);
            failure = errorText(e);
        }
        if (Rec *r = _rec(stem)) {
            if (failed) {
                r->stage = Stage::Transcribed;
                r->tried = now;
                // A refused key is not tried again by itself: the text says what to do.
                r->error =
                    refused ? failure : QStringLiteral("整理没成功，稍后自动再试：") + failure;
            } else {
                r->stage = Stage::Done;
                r->error.reset();
                QStringList shortfall;
                if (uncut > 0)
                    shortfall << QStringLiteral("录音太长，最后 %1 句没有整理成场景").arg(uncut);
                if (dropped > 0)
                    shortfall << QStringLiteral(
                                     "模型切出的场景太多，只整理了前 %1 个，其余 %2 个没整理")
                                     .arg(m_limits.analyzer.maxScenes)
                                     .arg(dropped);
                if (!shortfall.isEmpty())
                    r->error = shortfall.join(QStringLiteral("；"));
            }
        }
        if (refused) {
            // The rest would be refused too: they wait with this one.
            m_refusedModel = _modelFingerprint();
            _waitForKey();
        }
        _save();
        _notify();
        if (refused)
            break;
    }
}

void Syncer::startupCheck() {
    for (const auto &r : m_store->recs()) {
        if (r->stage != Stage::Done)
            continue;
        // The scenes loaded from the same file just before: when there are none, or one of
        // them has its note, the record stays as it is without reading the file again (on a
        // big library that read would hold up the first frame for seconds).
        if (m_store->byStem().find(r->stem) && !m_store->byStem().lacksNotes(r->stem))
            continue;
        std::optional<Json> result;
        try {
            result = m_store->readResult(r->stem);
        } catch (const std::exception &) {
            continue; // an unreadable result is left for the user; start-up goes on
        }
        if (result && needsNotes(*result))
            r->stage = Stage::Transcribed;
    }
}

QCoro::Task<> Syncer::reanalyze(QString stem) {
    Rec *rec = _rec(stem);
    if (!rec) {
        Rec fresh;
        fresh.stem = stem;
        fresh.size = 0;
        fresh.stage = Stage::Transcribed;
        fresh.deletedOnCard = true;
        rec = &m_store->putRecord(fresh);
    }
    rec->stage = Stage::Transcribed;
    rec->tried = 0;
    _changed();
    co_await run(false);
}

} // namespace vorela
