// The inbox: transcripts made elsewhere, dropped into the library's hidden folder, become
// records waiting for analysis. The app only reads and empties the folder.
#include "core/analysis/analyze.h"
#include "core/base/errors.h"
#include "core/library/library.h"
#include "core/library/recording_files.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "core/storage/sync_engine_names.h"
#include "core/sync/sync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vorela {

namespace {

// What the inbox takes at most: a transcript, and its audio.
constexpr qint64 kInboxJsonLimit = 64LL * 1024 * 1024;
constexpr qint64 kInboxAudioLimit = 1024LL * 1024 * 1024;

// Only regular files are read from the inbox: a FIFO would block the window for ever, a device
// never ends, and a link may lead anywhere. A link is followed only to a regular file inside
// the inbox itself.
void checkInboxFile(const QString &inbox, const QString &path, qint64 limit) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    QFileInfo target = info;
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        const QString root = QFileInfo(inbox).canonicalFilePath() + u'/';
        if (resolved.isEmpty() || !resolved.startsWith(root))
            throw FileError(QStringLiteral("%1 是指向收件夹外面的链接，没有读").arg(name));
        target = QFileInfo(resolved);
    }
    struct stat st {};
    if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("%1 不是普通文件，没有读").arg(name));
    if (st.st_size > limit)
        throw FileError(
            QStringLiteral("%1 太大（超过 %2 MB），没有读").arg(name).arg(limit / (1024 * 1024)));
}

// Whether a library file holds exactly the bytes of an inbox file; read in pieces, as a
// recording can be long.
bool sameBytes(const QString &inboxFile, const QString &libraryFile) {
    const QFileInfo a(inboxFile);
    const QFileInfo b(libraryFile);
    if (!a.isFile() || !b.isFile() || a.size() != b.size())
        return false;
    QFile fa(inboxFile);
    QFile fb(libraryFile);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        const QByteArray piece = fa.read(1 << 20);
        if (piece.isEmpty() || fb.read(piece.size()) != piece)
            return false;
    }
    return fa.error() == QFileDevice::NoError;
}

// How the library stands towards an inbox pair under one stem.
struct Standing {
    // Its result holds the pair's very lines, and its audio under the stem is the pair's or
    // there is none: the pair is in already, but for what a killed run did not get to.
    bool holds = false;
    // Nothing of the library goes by the stem yet, but perhaps the copy of this very audio
    // that a killed run made.
    bool free = false;
    // The library's audio under the stem is the pair's, byte for byte.
    bool audioIn = false;
};

Standing standingOf(const Store &store, const QString &stem, const Lines &lines,
                    const QString &audio, bool withAudio) {
    checkStem(stem); // a "-2" can make a stem too long
    Standing at;
    const QString converted = store.audio(stem);
    const bool hasConverted = QFileInfo::exists(converted) || QFileInfo(converted).isSymLink();
    const bool hasOriginal = QFileInfo::exists(store.library()->audioOriginal(stem));
    const bool hasResult = QFileInfo::exists(store.result(stem));
    at.audioIn = withAudio && hasConverted && sameBytes(audio, converted);
    if (hasResult && (!withAudio || at.audioIn || !(hasConverted || hasOriginal))) {
        try {
            const std::optional<Json> result = store.readResult(stem);
            at.holds =
                result && result->is_object() && linesOf(memberOf(*result, "lines")) == lines;
        } catch (const std::exception &) {
            // A result that cannot be read holds nothing, and its stem is taken.
        }
    }
    // A transcript alone is another machine's (or another card's) recording on its way in,
    // unless the library holds this pair's audio under the stem: then a killed run of this
    // machine wrote both.
    const QFileInfo transcript(store.library()->transcript(stem));
    const bool hasTranscript = transcript.exists() || transcript.isSymLink();
    at.free = !store.recs().contains(stem) && !hasResult && !hasOriginal &&
              (!hasConverted || at.audioIn) && (!hasTranscript || at.audioIn);
    return at;
}

// How an inbox pair is on disk: a pair kept in the inbox is read again once this changes.
QString markOf(const QString &json, const QString &audio) {
    QString mark;
    for (const QFileInfo &f : {QFileInfo(json), QFileInfo(audio)})
        mark +=
            f.exists()
                ? QStringLiteral("%1@%2;").arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch())
                : QStringLiteral("-;");
    return mark;
}

} // namespace

QCoro::Task<bool> Syncer::_importOne(QString stem, QString json, QString audio) {
    checkStem(stem); // the stem names files in other folders
    const QString inbox = QFileInfo(json).absolutePath();
    checkInboxFile(inbox, json, kInboxJsonLimit);
    const Json obj = parseJson(readFileBytes(json));
    if (!obj.is_object())
        throw FormatError(QStringLiteral("内容不是 JSON 对象"));
    const bool withAudio = QFileInfo(audio).exists() || QFileInfo(audio).isSymLink();
    if (withAudio)
        checkInboxFile(inbox, audio, kInboxAudioLimit);
    const Lines lines = linesOf(memberOf(obj, "lines"));
    if (lines.isEmpty()) {
        if (withAudio)
            co_return false; // the audio would have nowhere to go: both stay
        QFile::remove(json); // nothing of the user's is in it
        co_return true;
    }

    // Its own stem, or the next free one when the library has something else by that name.
    // A stem whose result holds these very lines is this pair, taken in by a run that was
    // killed before the inbox was emptied (or dropped again): it is finished there, never
    // taken in twice.
    Standing at;
    const QString as = _nextStem(stem, [&](const QString &candidate) {
        at = standingOf(*m_store, candidate, lines, audio, withAudio);
        return at.holds || at.free;
    });
    if (withAudio && !at.audioIn) {
        copyAudioIn(*m_store->library(), as, audio);
    }
    if (!at.holds) {
        const QString start = asText(memberOf(obj, "start"));
        co_await putTranscript(m_store->library(), as, start, linesJson(lines));
        Json result = obj;
        result["scenes"] = Json::array();
        co_await m_store->putResult(as, result);
    }
    if (!_rec(as)) {
        // The record is on disk before the inbox copy goes: a kill in between leaves the
        // inbox pair, which the next pass recognises (the result holds the same lines).
        Rec rec;
        rec.stem = as;
        rec.size = 0;
        rec.stage = Stage::Transcribed;
        rec.deletedOnCard = true; // on no card, so never deleted from one
        m_store->putRecord(rec);
        co_await m_store->save();
    }
    // The audio goes only once the library holds it, and before the transcript: a transcript
    // left alone is recognised again next time.
    if (withAudio) {
        const QFileInfo held(m_store->audio(as));
        if (!held.isFile() || held.size() != QFileInfo(audio).size())
            throw FileError(QStringLiteral("资料文件夹里还没有这段录音，先留在收件夹里"));
        if (!QFile::remove(audio))
            throw FileError(QStringLiteral("%1 已经收进来了，但删不掉，先留着")
                                .arg(QFileInfo(audio).fileName()));
    }
    QFile::remove(json);
    co_return true;
}

QCoro::Task<> Syncer::importInbox() {
    const std::shared_ptr<Library> library = m_store->library();
    if (!library)
        co_return;
    const QString inbox = library->path() + QStringLiteral("/.pemmo/inbox");
    if (!QFileInfo(inbox).isDir())
        co_return;
    const QStringList names =
        QDir(inbox).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".json")) || isSyncEngineFile(name))
            continue;
        const QString stem = name.chopped(5);
        const QString json = inbox + u'/' + name;
        const QString audio = inbox + u'/' + stem + QStringLiteral(".m4a");
        // A pair kept for want of a line is told once, not at every pass: its message would
        // cover every other one.
        const QString mark = markOf(json, audio);
        if (m_inboxKept.value(name) == mark)
            continue;
        m_inboxKept.remove(name);
        const QString failed =
            QStringLiteral("收外面放进来的录音没成功（") + stem + QStringLiteral("）：");
        try {
            if (!co_await _importOne(stem, json, audio)) {
                m_inboxKept.insert(name, mark);
                m_state.message = failed + QStringLiteral("里面一句话也没有，录音先留在收件夹里");
            }
        } catch (const std::exception &e) {
            m_state.message = failed + errorText(e);
        }
        _save();
        _notify();
    }
}

} // namespace vorela
