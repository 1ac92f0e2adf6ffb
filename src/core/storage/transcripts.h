#pragma once
// Transcripts left on disk. A scene listed from the scene cache holds, in place of its
// "text" (the transcript lines, most of a result file's bytes), a placeholder that says where
// that value lies in the result file: the file, its size and modification time then, and the
// byte range of the value. Scene::text() reads the lines from there when they are asked for;
// the lists and the search never hold them all.
//
// The placeholder is a JSON binary value, which no JSON text can produce, so it is never
// mistaken for a value read from a file. It sits at the key's own place in the map, so a map
// made whole again (wholeScene) keeps the file's key order. A map with a placeholder must not
// be written anywhere as it is: whatever writes scene maps makes them whole first.

#include "core/storage/json.h"

#include <QString>
#include <optional>

namespace vorela {

// Where one scene's "text" value lies in its result file.
struct TranscriptSpan {
    QString file;    // the result file
    qint64 size = 0; // its size and modification time (ms) when the range was taken
    qint64 mtime = 0;
    qint64 offset = 0; // the value's bytes: [offset, offset + length)
    qint64 length = 0;
    int scene = 0; // the scene's position in the file's "scenes"
};

Json transcriptPlaceholder(const TranscriptSpan &span);
// Whether v is a placeholder; its span when it is.
bool isTranscriptPlaceholder(const Json &v);
std::optional<TranscriptSpan> placeholderSpan(const Json &v);

// The "text" value a placeholder stands for: read from its range when the file is as it was,
// else from the file's scene of the same "id" (at the same position first). Null when the
// file or the scene is gone or cannot be read.
Json loadTranscript(const Json &placeholder, const std::string &sceneId);

// A copy of a scene map with its transcript read back in place of a placeholder.
Json wholeScene(const Json &map);
// The same for every scene map in a result's "scenes", in place.
void makeScenesWhole(Json &result);

} // namespace vorela
