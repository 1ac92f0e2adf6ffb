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

namespace vorela {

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
            if (!m_store->recs.contains(stem) && !QFile::exists(m_store->result(stem))) {
                const Json obj = parseJson(readFileBytes(json));
                if (!obj.is_object())
                    throw FormatError(QStringLiteral("内容不是 JSON 对象"));
                const Lines lines = linesOf(memberOf(obj, "lines"));
                if (!lines.isEmpty()) {
                    if (QFile::exists(audio)) {
                        const QString target = m_store->audio(stem);
                        makeDirs(QFileInfo(target).absolutePath());
                        writeFileAtomic(target, readFileBytes(audio));
                    }
                    const QString start = asText(memberOf(obj, "start"));
                    const Json lineList = linesJson(lines);
                    co_await library->writeTranscript(stem, start, lineList);
                    Json result = obj;
                    result["scenes"] = Json::array();
                    co_await m_store->putResult(stem, result);
                    Rec rec;
                    rec.stem = stem;
                    rec.size = 0;
                    rec.stage = QStringLiteral("transcribed");
                    rec.deletedOnCard = true; // on no card, so never deleted from one
                    m_store->recs.put(rec);
                }
            }
            QFile::remove(json);
            if (QFile::exists(audio))
                QFile::remove(audio);
        } catch (const std::exception &e) {
            m_state.message = QStringLiteral("收外面放进来的录音没成功（") + stem +
                              QStringLiteral("）：") + errorText(e);
        }
        m_store->save();
        _notify();
    }
}

} // namespace vorela
