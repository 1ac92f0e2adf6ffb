#pragma once
// Who speaks in a recording. A transcript line may carry a third element, the label a
// transcription service gave its speaker ("A", "1"); the user can give a label a name once per
// recording, and the names are kept in the recording's result file under "speakers", an object
// from label to name. A label without a name reads "说话人 " and the label.

#include "core/storage/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace vorela {

// Speaker names of one recording, by label.
using SpeakerNames = QHash<QString, QString>;

// The key of the result file that holds the names.
inline constexpr const char *kSpeakersKey = "speakers";
// The longest name kept; a longer one is cut.
inline constexpr qsizetype kSpeakerNameChars = 20;

// The names under "speakers" of a result: members whose value is not text, and empty names,
// are left out; anything but an object gives none.
SpeakerNames speakersOf(const Json &result);
// The label of a transcript line (its third element), empty when it has none.
QString speakerLabel(const QStringList &line);
// How a label reads: its name, or "说话人 " and the label.
QString speakerName(const QString &label, const SpeakerNames &names);
// Names `label` `name` in a result (trimmed and cut to kSpeakerNameChars); an empty name takes
// the name away, so the label reads as before. Other keys and names stay as they are.
void nameSpeaker(Json &result, const QString &label, const QString &name);
// A transcript line as the model reads it: "[time] text", with "name：" before the text when
// the line has a speaker.
QString promptLine(const QStringList &line, const SpeakerNames &names);

} // namespace vorela
