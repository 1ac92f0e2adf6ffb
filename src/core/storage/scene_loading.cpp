#include "core/storage/scene_loading.h"

#include "core/storage/files.h"
#include "core/storage/sync_engine_names.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace vorela {

QList<ResultFile> listResultFiles(const QString &hiddenDir, const SceneCacheEntries &cached) {
    QList<ResultFile> out;
    // Names only, sorted as QDir::Name sorts them (plain, case-sensitive): a sorted listing
    // through QDir costs several times as much on a folder of thousands of files.
    QStringList names;
    for (QDirIterator it(hiddenDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        names.append(it.fileName());
    }
    std::sort(names.begin(), names.end());
    out.reserve(names.size());
    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".json")) || isSyncEngineFile(name))
            continue;
        ResultFile r;
        r.stem = name.chopped(5);
        if (!isSafeStem(r.stem))
            continue;
        r.file = hiddenDir + u'/' + name;
        if (const auto it = cached.constFind(r.stem); it != cached.constEnd())
            r.cached = *it;
        else if (!checkResultFile(r))
            continue;
        out.append(std::move(r));
    }
    return out;
}

bool checkResultFile(ResultFile &file) {
    const QFileInfo info(file.file);
    file.checked = true;
    if (!info.isFile())
        return false;
    file.size = info.size();
    file.mtime = fileStamp(info);
    if (file.cached && (file.cached->size != file.size || file.cached->mtime != file.mtime))
        file.cached.reset();
    return true;
}

QString fileDay(const ResultFile &file) {
    if (file.cached && !file.cached->day.isEmpty())
        return file.cached->day;
    return QDateTime::fromMSecsSinceEpoch(file.mtime).date().toString(Qt::ISODate);
}

std::pair<QList<ResultFile>, QList<ResultFile>> splitNewestDays(const QList<ResultFile> &files,
                                                                int days, int maxUnknown) {
    QList<QString> dayOf;
    dayOf.reserve(files.size());
    QSet<QString> seen;
    QStringList allDays;
    for (const ResultFile &f : files) {
        dayOf.append(fileDay(f));
        if (!seen.contains(dayOf.back())) {
            seen.insert(dayOf.back());
            allDays.append(dayOf.back());
        }
    }
    std::sort(allDays.begin(), allDays.end(), std::greater<>());
    const QSet<QString> newest(allDays.begin(),
                               allDays.begin() + std::min<qsizetype>(days, allDays.size()));
    // Of the files the cache does not know, only the most recently written go first.
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < files.size(); ++i)
        if (!files[i].cached && newest.contains(dayOf[i]))
            unknown.append(i);
    std::stable_sort(unknown.begin(), unknown.end(), [&files](qsizetype a, qsizetype b) {
        return files[a].mtime > files[b].mtime;
    });
    const QSet<qsizetype> unknownFirst(
        unknown.begin(),
        unknown.begin() + std::min<qsizetype>(std::max(maxUnknown, 0), unknown.size()));
    std::pair<QList<ResultFile>, QList<ResultFile>> out;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const bool first = files[i].cached ? newest.contains(dayOf[i]) : unknownFirst.contains(i);
        (first ? out.first : out.second).append(files[i]);
    }
    return out;
}

namespace {

// What one file read gives, or nothing when it cannot be read.
struct ReadFile {
    QString stem;
    QList<Scene> scenes;
    CachedResult entry;
    bool parsed = false;
    std::vector<SceneDigest> digests; // per scene, when asked for
};

std::optional<ReadFile> readFile(ResultFile f) {
    if (!f.checked && !checkResultFile(f))
        return std::nullopt;
    if (f.cached) {
        try {
            ReadFile out{f.stem, cachedScenes(*f.cached, f.file, f.stem), *f.cached, false, {}};
            return out;
        } catch (const std::exception &) {
            // Read from the file instead.
        }
    }
    try {
        auto [entry, scenes] = readResultEntry(f.file, f.stem, f.size, f.mtime);
        return ReadFile{f.stem, std::move(scenes), std::move(entry), true, {}};
    } catch (const std::exception &) {
        // A result that cannot be read contributes no scenes.
        return std::nullopt;
    }
}

std::optional<ReadFile> readOne(const ResultFile &f, const SceneDigester *digest) {
    std::optional<ReadFile> read = readFile(f);
    if (read && digest) {
        read->digests.reserve(size_t(read->scenes.size()));
        for (const Scene &scene : std::as_const(read->scenes))
            read->digests.push_back((*digest)(scene));
    }
    return read;
}

void take(LoadedResults &out, ReadFile read) {
    for (size_t i = 0; i < read.digests.size(); ++i)
        out.digests.insert(read.scenes.at(qsizetype(i)).data.get(), std::move(read.digests[i]));
    out.scenes.put(read.stem, std::move(read.scenes));
    out.entries.insert(read.stem, std::move(read.entry));
    if (read.parsed) {
        out.readFiles = true;
        ++out.parsed;
    }
}

} // namespace

LoadedResults loadResultFiles(const QList<ResultFile> &files, const std::atomic_bool *cancelled,
                              int threads, const SceneDigester *digest) {
    LoadedResults out;
    const auto stop = [cancelled] {
        return cancelled && cancelled->load(std::memory_order_relaxed);
    };
    // Files are handed out in runs, each thread taking the next run when done with one (a
    // file the cache does not know costs many times a cached one); the runs are then put in
    // the files' order, so the result is the same for any number of threads.
    threads = int(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(files.size(), 1)));
    const qsizetype runSize = std::clamp<qsizetype>(files.size() / (8 * threads), 1, 32);
    const qsizetype runs = (files.size() + runSize - 1) / runSize;
    if (threads <= 1) {
        for (const ResultFile &f : files) {
            if (stop())
                break;
            if (auto read = readOne(f, digest))
                take(out, std::move(*read));
        }
        return out;
    }
    std::vector<std::vector<ReadFile>> done(static_cast<size_t>(runs));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype run; (run = next.fetch_add(1)) < runs;) {
            const qsizetype end = std::min(files.size(), (run + 1) * runSize);
            for (qsizetype i = run * runSize; i < end; ++i) {
                if (stop())
                    return;
                if (auto read = readOne(files.at(i), digest))
                    done[size_t(run)].push_back(std::move(*read));
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
    if (stop())
        return out;
    for (std::vector<ReadFile> &run : done)
        for (ReadFile &read : run)
            take(out, std::move(read));
    return out;
}

int olderResultThreads() {
    return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

} // namespace vorela
