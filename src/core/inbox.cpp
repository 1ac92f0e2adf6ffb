// The inbox: transcripts made elsewhere, dropped into the library's hidden folder, become
// records waiting for analysis. The app only reads and empties the folder.
#include "core/analyze.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/library.h"
#include "core/store.h"
#include "core/sync.h"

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

} // namespace

QCoro::Task<bool> Syncer::_importOne(QString stem, QString json, QString audio) {
    const QString inbox = QFileInfo(json).absolutePath();
    checkInboxFile(inbox, json, kInboxJsonLimit);
    const Json obj = parseJson(readFileBytes(json));
    if (!obj.is_object())
        throw FormatError(QStringLiteral("内容不是 JSON 对象"));
    const Lines lines = linesOf(memberOf(obj, "lines"));
    if (lines.isEmpty())
        co_return false;
    if (QFileInfo(audio).exists() || QFileInfo(audio).isSymLink()) {
        checkInboxFile(inbox, audio, kInboxAudioLimit);
        const QString target = m_store->audio(stem);
        makeDirs(QFileInfo(target).absolutePath());
        copyFileAtomic(audio, target);
    }
    const QString start = asText(memberOf(obj, "start"));
    const Json lineList = linesJson(lines);
    co_await m_store->library->writeTranscript(stem, start, lineList);
    Json result = obj;
    result["scenes"] = Json::array();
    co_await m_store->putResult(stem, result);
    co_return true;
}

bool Syncer::_interruptedImport(const QString &stem, const QString &json) const {
    // A stem without a record whose result file holds the very lines of the inbox file: an
    // import that a killed run wrote but did not get to record.
    try {
        checkInboxFile(QFileInfo(json).absolutePath(), json, kInboxJsonLimit);
        const Json obj = parseJson(readFileBytes(json));
        const std::optional<Json> result = m_store->readResult(stem);
        if (!obj.is_object() || !result || !result->is_object())
            return false;
        const Lines lines = linesOf(memberOf(obj, "lines"));
        return !lines.isEmpty() && linesOf(memberOf(*result, "lines")) == lines;
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<> Syncer::importInbox() {
    const std::shared_ptr<Library> library = m_store->library;
    if (!library)
        co_return;
    const QString inbox = library->path() + QStringLiteral("/.pemmo/inbox");
    if (!QFileInfo(inbox).isDir())
        co_return;
    const QStringList names =
        QDir(inbox).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".json")))
            continue;
        const QString stem = name.chopped(5);
        const QString json = inbox + u'/' + name;
        const QString audio = inbox + u'/' + stem + QStringLiteral(".m4a");
        try {
            checkStem(stem); // the stem names files in other folders
            bool take = false;
            if (!m_store->recs.contains(stem)) {
                if (!QFile::exists(m_store->result(stem)))
                    take = co_await _importOne(stem, json, audio);
                else
                    take = _interruptedImport(stem, json);
            }
            if (take) {
                // The record is on disk before the inbox copy goes: a kill in between leaves
                // the inbox file, which the next pass recognises (its result file holds the
                // same lines) and finishes.
                Rec rec;
                rec.stem = stem;
                rec.size = 0;
                rec.stage = QStringLiteral("transcribed");
                rec.deletedOnCard = true; // on no card, so never deleted from one
                m_store->recs.put(rec);
                co_await m_store->save();
            }
            // The audio goes first: a JSON file left alone is recognised again next time.
            if (QFile::exists(audio))
                QFile::remove(audio);
            QFile::remove(json);
        } catch (const std::exception &e) {
            m_state.message = QStringLiteral("收外面放进来的录音没成功（") + stem +
                              QStringLiteral("）：") + errorText(e);
        }
        m_store->save();
        _notify();
    }
}

} // namespace vorela
