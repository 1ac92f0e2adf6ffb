#pragma once
// The scene cache: a derived, disposable file in the private data folder that lets start-up
// list the library without parsing every result file. It holds, per result file, the size and
// modification time the file had when it was read, its scene maps without their transcripts
// (compact JSON), and where each transcript lies in the file. The result files stay the
// truth: a file whose size or time differs, or that the cache does not know, is read again;
// one that is gone is dropped. A cache that is missing, of another version or another
// library, or damaged in any way reads as empty, and start-up rebuilds it without a word.
//
// A versioned binary snapshot (QDataStream) rather than a database: start-up needs every
// entry, in one sequential read, and nothing is ever queried by anything but the file name;
// a snapshot is one read and one atomic write, with nothing to migrate or to lock.

#include "core/storage/scene.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace vorela {

// One result file as the cache keeps it.
struct CachedResult {
    qint64 size = 0;
    qint64 mtime = 0; // ms since the epoch
    // The file's "scenes" as compact JSON, each transcript that is left on disk as null.
    QByteArray scenes;
    // Per scene: the byte offset and length of its "text" value in the file, or -1, -1 when
    // the value is kept in `scenes` (absent, short, or not lines).
    QList<std::pair<qint64, qint64>> spans;
    // The newest day (yyyy-MM-dd) its scenes start on; empty when none says.
    QString day;
    // Read from the cache file, `scenes` points into that file's bytes (mapped into memory),
    // which this keeps.
    std::shared_ptr<const void> backing;
    bool operator==(const CachedResult &o) const {
        return size == o.size && mtime == o.mtime && scenes == o.scenes && spans == o.spans &&
               day == o.day;
    }
};

using SceneCacheEntries = QHash<QString, CachedResult>; // by stem

// The name of the cache file in a private data folder.
QString sceneCacheFile(const QString &dataDir);

// The entries of the cache file made for the library folder `hiddenDir`; empty when the file
// is missing, of another version or library, or damaged.
SceneCacheEntries readSceneCache(const QString &path, const QString &hiddenDir);
// Writes the cache through a temporary file and a rename. Throws FileError.
void writeSceneCache(const QString &path, const QString &hiddenDir,
                     const SceneCacheEntries &entries);

// The size and modification time the cache compares.
qint64 fileStamp(const QFileInfo &info);

// Reads one result file: its entry, and its scenes with the transcripts left on disk. Throws
// FileError or FormatError like readResultScenes.
std::pair<CachedResult, QList<Scene>> readResultEntry(const QString &file, const QString &stem,
                                                      qint64 size, qint64 mtime);
// The scenes of an entry, with the transcripts left on disk. Throws FormatError when the
// entry's text does not read as scenes.
QList<Scene> cachedScenes(const CachedResult &entry, const QString &file, const QString &stem);

// The newest day (yyyy-MM-dd) the scenes start on; empty when none says.
QString newestDay(const QList<Scene> &scenes);

// The byte range of each "text" value of the top-level "scenes" array's objects, in order
// (-1, -1 for an element with none); none when the text is not an object with such an array
// that this scan can follow.
std::optional<QList<std::pair<qint64, qint64>>> sceneTextSpans(const QByteArray &bytes);

} // namespace vorela
