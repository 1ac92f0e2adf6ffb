#pragma once
// Whole-file reads and writes. Every write goes to a sibling temporary file that is synced to
// disk and then renamed over the target, so an interrupted write (a kill, a power loss) leaves
// the old file whole. The temporary name is the target's name + kTempSuffix; a run that was
// killed between the write and the rename leaves one behind, which removeStaleTemps() takes
// away at the next start.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vorela {

// Ending of the temporary sibling of a whole-file write.
inline constexpr char16_t kTempSuffix[] = u".vorela-tmp";

// Reads a whole file; throws FileError when it cannot be opened or read.
QByteArray readFileBytes(const QString &path);
QString readFileText(const QString &path); // UTF-8

// Writes data through a temporary sibling, fsync and a rename. Throws FileError on failure.
void writeFileAtomic(const QString &path, const QByteArray &data);
inline void writeTextAtomic(const QString &path, const QString &text) {
    writeFileAtomic(path, text.toUtf8());
}

// The same, through the given temporary path (the state file uses exactly "state.json.tmp").
void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data);

// Copies a file through a temporary sibling, fsync and a rename. Throws FileError on failure.
void copyFileAtomic(const QString &from, const QString &to);

// Removes what interrupted whole-file writes left under folder (recursively): siblings ending
// in kTempSuffix, and the "name.XXXXXX" siblings of earlier versions' writes of Markdown, JSON
// and audio files. Returns the removed paths.
QStringList removeStaleTemps(const QString &folder);
// What removeStaleTemps would remove, without removing it (the walk of a big folder can run
// on another thread; the removal belongs between the writes of the thread that writes).
QStringList findStaleTemps(const QString &folder);

// Creates a folder with all missing parents; throws FileError on failure.
void makeDirs(const QString &path);

// The longest stem in UTF-8 bytes: the files named after it ("<stem>.json" and its temporary
// sibling, "<stem>.opus.part", ...) must stay within the file system's 255-byte names.
inline constexpr int kMaxStemBytes = 200;

// Throws FileError when a name taken from outside (a card file name, an inbox file name, a
// result file stem) could leave its folder: empty, ".", "..", a path separator or a NUL; or
// is longer than kMaxStemBytes.
void checkStem(const QString &stem);
bool isSafeStem(const QString &stem);

} // namespace vorela
