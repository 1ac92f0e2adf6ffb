#include "core/storage/scene_loading.h"

#include "core/storage/files.h"
#include "core/storage/sync_engine_names.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSet>

#include <algorithm>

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

LoadedResults loadResultFiles(const QList<ResultFile> &files, const std::atomic_bool *cancelled) {
    LoadedResults out;
    for (ResultFile f : files) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        if (!f.checked && !checkResultFile(f))
            continue;
        if (f.cached) {
            try {
                out.scenes.put(f.stem, cachedScenes(*f.cached, f.file, f.stem));
                out.entries.insert(f.stem, *f.cached);
                continue;
            } catch (const std::exception &) {
                // Read from the file instead.
            }
        }
        try {
            auto [entry, scenes] = readResultEntry(f.file, f.stem, f.size, f.mtime);
            out.scenes.put(f.stem, std::move(scenes));
            out.entries.insert(f.stem, std::move(entry));
            out.readFiles = true;
            ++out.parsed;
        } catch (const std::exception &) {
            // A result that cannot be read contributes no scenes.
        }
    }
    return out;
}

} // namespace vorela
