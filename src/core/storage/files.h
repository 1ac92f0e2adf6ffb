#pragma once
// Whole-file reads and writes. Every write goes to a temporary file that is synced to disk and
// then renamed over the target, so an interrupted write (a kill, a power loss) leaves the old
// file whole. A run that was killed between the write and the rename leaves the temporary
// behind, which removeStaleTemps() takes away at the next start.
//
// Where the temporary lies: for a file of a library (a folder holding ".pemmo", the file at
// most a few folders below it), in the library's own temporaries folder ".pemmo/tmp", named
// "<machine tag>.<pid>.<random>" + kTempSuffix; a file-sync engine sharing the library is told
// to leave that folder alone (the library's ".stignore"), and a machine takes away only its
// own leftovers there, never another machine's write in progress. Anywhere else (the private
// data folder), the target's sibling: its name + kTempSuffix.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vorela {

// Ending of the temporary sibling of a whole-file write.
inline constexpr char16_t kTempSuffix[] = u".vorela-tmp";

// A library's folder of temporaries, below its root.
inline constexpr char16_t kLibraryTempDir[] = u".pemmo/tmp";

// This machine's mark in the names of its temporaries in a library: its host name (letters,
// digits, "-" and "_" only) and a short digest of the system's machine id, so two machines
// that share a host name still differ. The same in every process of this machine.
QString machineTag();

// The largest file read whole by default (state, result and audio files); past it a read fails.
inline constexpr qint64 kReadLimit = 512LL * 1024 * 1024;
// The largest Markdown file of the library read whole (templates, the style and button files,
// drafts, notes, the ideas and subject files).
inline constexpr qint64 kLibraryTextLimit = 32LL * 1024 * 1024;

// Reads a whole regular file of at most limit bytes; throws FileError when it cannot be opened
// or read, is not a regular file (a FIFO or a device is never waited on) or is too big.
QByteArray readFileBytes(const QString &path, qint64 limit = kReadLimit);
QString readFileText(const QString &path, qint64 limit = kReadLimit); // UTF-8

// The same for a file that must stay inside root (the library): the path, after every link,
// must be a regular file below root. For what is read on an agent's or the user's behalf from
// a folder that others can write into.
QByteArray readInsideBytes(const QString &root, const QString &path,
                           qint64 limit = kLibraryTextLimit);
QString readInsideText(const QString &root, const QString &path, qint64 limit = kLibraryTextLimit);
// Whether path, after every link, is a regular file below root (what readInsideBytes would read).
bool isRegularInside(const QString &root, const QString &path);

// Writes data through a temporary (see above), fsync and a rename. Throws FileError on failure.
// The temporary is made afresh (a stale one is removed, a link there is never followed), and a
// target that is a link leading out of its folder is refused: the write never lands elsewhere.
void writeFileAtomic(const QString &path, const QByteArray &data);
inline void writeTextAtomic(const QString &path, const QString &text) {
    writeFileAtomic(path, text.toUtf8());
}

// The same, through the given temporary path (the state file uses exactly "state.json.tmp").
void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data);

// Copies a file through a temporary (see above), fsync and a rename. Throws FileError on failure.
void copyFileAtomic(const QString &from, const QString &to);

// Removes what interrupted whole-file writes of this app left in the given folders: regular
// files or links whose names end in kTempSuffix, the only names these writes use. In a
// library's ".pemmo/tmp" only this machine's own, of a process that is no longer running (or
// of this one): another machine's may be a write in progress that a sync engine carried over.
// Only the folders themselves are looked at, not what lies below them, unless recursive (for
// the app's private folder). Returns the removed paths.
QStringList removeStaleTemps(const QStringList &folders, bool recursive = false);
// What removeStaleTemps would remove, without removing it (the walk of a big folder can run
// on another thread; the removal belongs between the writes of the thread that writes).
QStringList findStaleTemps(const QStringList &folders, bool recursive = false);

// Throws FileError when a path holds a NUL: the file system would take only the part before
// it, a file other than the one named.
void checkPath(const QString &path);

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
