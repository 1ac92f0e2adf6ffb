#pragma once
// Whole-file reads and writes. Every write goes to a sibling temporary file that is renamed
// over the target only when complete, so an interrupted write leaves the old file whole.

#include <QByteArray>
#include <QString>

namespace vorela {

// Reads a whole file; throws FileError when it cannot be opened or read.
QByteArray readFileBytes(const QString &path);
QString readFileText(const QString &path); // UTF-8

// Writes data through a temporary sibling and a rename. Throws FileError on failure.
void writeFileAtomic(const QString &path, const QByteArray &data);
inline void writeTextAtomic(const QString &path, const QString &text) {
    writeFileAtomic(path, text.toUtf8());
}

// The same, through the given temporary path (the state file uses exactly "state.json.tmp").
void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data);

// Creates a folder with all missing parents; throws FileError on failure.
void makeDirs(const QString &path);

// Throws FileError when a name taken from outside (a card file name, an inbox file name, a
// result file stem) could leave its folder: empty, ".", "..", a path separator or a NUL.
void checkStem(const QString &stem);
bool isSafeStem(const QString &stem);

} // namespace vorela
