#include "core/library/recording_files.h"

#include "core/library/templates.h"

#include "core/storage/files.h"
#include "core/storage/result_files.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace vorela {

namespace {

// A text member of a scene map, empty when absent or of another type.
QString textIn(const Json &scene, const char *key) {
    const auto it = scene.find(key);
    return it != scene.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

QCoro::Task<> retire(std::shared_ptr<Library> lib, QList<Scene> earlier, QList<Scene> now) {
    // Paths compared as they lie in this library: an earlier scene's may have been recorded
    // by another computer.
    QSet<QString> files;
    QHash<QString, Scene> byId;
    for (const Scene &s : now) {
        files.insert(lib->notePath(textIn(*s.data, "file")));
        byId.insert(textIn(*s.data, "id"), s);
    }
    for (const Scene &e : earlier) {
        const QString id = textIn(*e.data, "id");
        const QString file = lib->notePath(textIn(*e.data, "file"));
        if (!file.isEmpty() && !files.contains(file))
            lib->removeNote(file);
        if (!e.wellTyped())
            continue;
        const auto successor = byId.constFind(id);
        const bool kept = successor != byId.constEnd() && successor->wellTyped() &&
                          successor->category() == e.category();
        if (e.category() == ideasCat().name && !(kept && !successor->body().isEmpty()))
            co_await lib->removeSections(lib->ideasFile(), id);
        if (e.category() == fieldCat().name && !e.subject().isEmpty() &&
            !(kept && successor->subject() == e.subject()))
            co_await lib->removeSections(lib->subjectFile(e.subject()), id);
    }
}

} // namespace

bool holdsStem(const Library &library, const QString &stem) {
    for (const QString &path : {library.data(stem), library.audio(stem),
                                library.audioOriginal(stem), library.transcript(stem)}) {
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

void putAudio(const Library &library, const QString &stem, const QByteArray &bytes) {
    library.checkPresent();
    const QString path = library.audio(stem);
    makeDirs(QFileInfo(path).absolutePath());
    writeFileAtomic(path, bytes);
}

void copyAudioIn(const Library &library, const QString &stem, const QString &from) {
    library.checkPresent();
    const QString path = library.audio(stem);
    makeDirs(QFileInfo(path).absolutePath());
    copyFileAtomic(from, path);
}

void keepCardOriginal(const Library &library, const QString &stem, const QString &raw) {
    library.checkPresent();
    const QString original = library.audioOriginal(stem);
    makeDirs(QFileInfo(original).absolutePath());
    copyFileAtomic(raw, original);
}

QCoro::Task<> putTranscript(std::shared_ptr<Library> library, QString stem, QString start,
                            Json lines) {
    library->checkPresent();
    co_await library->writeTranscript(stem, start, lines);
}

QCoro::Task<Json> putResultFiles(std::shared_ptr<Library> lib, QString stem, Json result,
                                 QList<Scene> earlier, QList<Scene> now) {
    lib->checkPresent();
    for (const Scene &s : now)
        if (!s.noise())
            co_await lib->writeNote(s);
    // Notes and sections of earlier scenes that are gone (a recording cut again) go before
    // the result file names the new ones, so a kill in between leaves none behind.
    co_await retire(lib, earlier, now);
    writeResultFile(lib->data(stem), result, now);
    co_return result;
}

QStringList daysTouched(const QList<Scene> &earlier, const QList<Scene> &now) {
    QStringList days;
    for (const Scene &s : now)
        if (const QString day = s.dayKey(); !days.contains(day))
            days << day;
    for (const Scene &s : earlier)
        if (const QString day = textIn(*s.data, "start").left(10);
            !day.isEmpty() && isSafeStem(day) && !days.contains(day))
            days << day;
    return days;
}

QCoro::Task<> putSharedFiles(std::shared_ptr<Library> library, QList<Scene> earlier,
                             QList<Scene> now) {
    library->checkPresent();
    for (const QString &day : daysTouched(earlier, now))
        co_await library->rebuildDay(day);
    bool ideas = false;
    QStringList subjects; // by safe name: subjects of one safe name share a file
    QStringList names;
    for (const QList<Scene> *list : {&now, &earlier}) {
        for (const Scene &s : *list) {
            if (!s.wellTyped())
                continue;
            const QString category = s.category();
            ideas = ideas || category == ideasCat().name;
            if (category != fieldCat().name || s.subject().isEmpty())
                continue;
            if (const QString name = safe(s.subject()); !names.contains(name)) {
                names << name;
                subjects << s.subject();
            }
        }
    }
    QSet<QString> gone; // scenes of the earlier cut that the new one no longer has
    for (const Scene &e : earlier)
        gone.insert(textIn(*e.data, "id"));
    for (const Scene &s : now)
        gone.remove(textIn(*s.data, "id"));
    if (ideas)
        co_await library->rebuildIdeas(gone);
    for (const QString &subject : subjects)
        co_await library->rebuildSubject(subject, gone);
}

} // namespace vorela
