#pragma once
// A recording's result file (its transcript lines and scenes, in the library's hidden
// folder): read whole, read for its scenes or its speaker names alone, and written with the
// scenes as they are put.

#include "core/storage/json.h"
#include "core/storage/scene.h"
#include "core/storage/speakers.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorela {

// The scenes of a result file's text, each in a map of its own; the transcript lines are
// skipped without being built. Throws FormatError when the text is no result file.
QList<Scene> readResultScenes(const QByteArray &bytes, const QString &stem);
// The decoded file; none when it does not exist.
std::optional<Json> readResultFile(const QString &file);
// The speaker names of a result file (core/storage/speakers.h); none when it does not exist.
// Reads past the transcript and the scenes, so it costs little even for a long recording.
SpeakerNames readSpeakerNames(const QString &file);

// The note a scene recorded as its own ("file"); empty when none.
QString noteFileOf(const Scene &scene);
// The scenes of a result about to be put, each in a map of its own: a scene keeps the note
// path that the earlier scene of the same id recorded, and no other. Throws FormatError for
// "scenes" that is not an array of objects.
QList<Scene> scenesToPut(const QString &stem, const Json &result, const QList<Scene> &earlier);
// Writes the result with these scenes' maps as its "scenes" (result is changed so).
void writeResultFile(const QString &file, Json &result, const QList<Scene> &scenes);

} // namespace vorela
