#pragma once
// Builds a synthetic library for benchmarks: `days` calendar days, `recordingsPerDay`
// recordings a day, each with a transcript of `linesPerRecording` Chinese lines cut into
// `scenesPerRecording` scenes (with notes' bodies, people, actions and reminders), written as
// result files, plus a state file whose records point at them. Deterministic for a seed.

#include <QString>

namespace vorela::bench {

struct LibraryShape {
    int days = 30;
    int recordingsPerDay = 8;
    int scenesPerRecording = 4;
    int linesPerRecording = 240; // about 20 minutes at one line per 5 seconds
    unsigned seed = 7;
};

struct GeneratedLibrary {
    QString dataDir; // holds state.json
    QString libraryDir;
    qint64 resultBytes = 0;
    int resultFiles = 0;
    int scenes = 0;
};

// Writes into `root` (created when missing): root + "/data" and root + "/library".
GeneratedLibrary generateLibrary(const QString &root, const LibraryShape &shape);

} // namespace vorela::bench
