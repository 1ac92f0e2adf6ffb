#pragma once
// Every file of one recording in the library is written here: its audio (the converted one,
// or the card's original in its place), its transcript, and for each result put the notes,
// the result file, the sections of the ideas and subject files it no longer holds and the day
// files. The Store puts results through it; the sync engine and the inbox write the audio and
// the transcript. The Library gives where each file lies and the form of each.
//
// Each write goes through a temporary file and a rename; a failure stops at the file that
// could not be written and reaches the caller, and what was written before it stays.

#include "core/library/library.h"
#include "core/storage/json.h"
#include "core/storage/scene.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorela {

// Whether the library holds a file of a recording by this stem: its result file, converted
// or original audio, or transcript, whoever wrote it (another machine sharing the library,
// another card). Such a stem is taken for a recording this machine has no record of.
bool holdsStem(const Library &library, const QString &stem);

// Each write below first checks that the library's folder is there (Library::checkPresent):
// a library that vanished meanwhile is never made again by the folders a write creates.

// The converted audio from the service, replacing an earlier one.
void putAudio(const Library &library, const QString &stem, const QByteArray &bytes);
// An audio file copied in as the recording's converted audio (the inbox's).
void copyAudioIn(const Library &library, const QString &stem, const QString &from);
// The card's original recording kept in place of converted audio that never came.
void keepCardOriginal(const Library &library, const QString &stem, const QString &raw);
// The transcript's Markdown.
QCoro::Task<> putTranscript(std::shared_ptr<Library> library, QString stem, QString start,
                            Json lines);

// The files of a result whose scenes go from `earlier` (as the result file recorded them) to
// `now` (scenesToPut): the notes of the new scenes (noise has none), then the removal of what
// earlier scenes wrote and the new ones no longer hold (their notes, only this app's, and
// their sections in the ideas and subject files), then the result file itself, which so never
// names a note that is gone. The shared files follow (putSharedFiles). Returns the result as
// written (its scenes carry "file").
QCoro::Task<Json> putResultFiles(std::shared_ptr<Library> library, QString stem, Json result,
                                 QList<Scene> earlier, QList<Scene> now);
// The days a result touches: those of its new scenes, and of earlier ones that may have left
// a day, without repeats, in that order.
QStringList daysTouched(const QList<Scene> &earlier, const QList<Scene> &now);
// The files a result shares with others, rebuilt after its result file is written: the day
// files of the days it touches, the ideas file when a scene of it is or was a reflection, and
// the subject files of its field visits, then and now. Each is derived from every result file
// in the library as it is on disk at its turn (Library::rebuildDay and the others).
QCoro::Task<> putSharedFiles(std::shared_ptr<Library> library, QList<Scene> earlier,
                             QList<Scene> now);

} // namespace vorela
