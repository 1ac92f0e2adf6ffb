#pragma once
// A populated library on disk, as the app itself would have written it after weeks of use:
// recordings of ordinary working days (stand-ups, negotiations with minutes, field visits to
// the same companies again and again, lectures, calls, a reflection in the evening, noise),
// each with its transcript, result file and notes, the day files, the subject and ideas
// files, a few drafts, and a state file that lists every recording as done. Used by UI tests,
// by benchmarks and to try the app by hand (bench program `make_library`). Deterministic for
// a seed and a last day.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

namespace vorela::test {

struct FixtureLibraryShape {
    int days = 30;                        // calendar days ending at `lastDay`
    QDate lastDay = QDate::currentDate(); // the newest day with recordings
    unsigned seed = 1;
    bool drafts = true;
};

struct FixtureLibrary {
    QString dataDir;    // the private data folder (holds state.json)
    QString libraryDir; // the library
    int days = 0;       // days with at least one recording
    int recordings = 0;
    int scenes = 0;
};

// Writes the library into libraryDir and its state file into dataDir (both created when
// missing; existing files of the same names are replaced). The state names the library and
// keeps recordings on the card ("deleteAfter" off); no card is bound.
QCoro::Task<FixtureLibrary> writeFixtureLibrary(QString dataDir, QString libraryDir,
                                                FixtureLibraryShape shape = {});

} // namespace vorela::test
