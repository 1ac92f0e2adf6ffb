// Measures the search answered from the search file (PostingIndex over a mapped SearchFile)
// against today's in-memory SearchIndex and against ripgrep over the library folder, on the
// synthetic libraries of 313 days (10,016 scenes), 365 and 1000 days (8 recordings a day, 4
// scenes each, 20-minute transcripts). Per library: the file's build time, size, open (map and
// check) time and the match of the store's list; query CPU (median of this thread over runs)
// for the full ranked hit list, for the first screenful (12 snippets) and for every snippet;
// rg's time over the library folder on the same terms; and, in a child process that only
// loads the store and opens the file, the memory it holds (RSS split into anonymous and file
// pages: mapped pages a search touched count as file pages, which the page cache holds).
//
//   search_index [--days 313,365,1000] [--runs 9] [--root /tmp/vorela-bench-postings]

#include "core/retrieval/posting_index.h"
#include "core/retrieval/search.h"
#include "core/retrieval/search_file_builder.h"
#include "core/storage/files.h"
#include "core/storage/store.h"
#include "lib/measure.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using namespace vorela;
using namespace vorela::bench;

namespace {

struct Query {
    const char *name;
    QString text;
};
const QList<Query> &queries() {
    static const QList<Query> q = {
        {"rare term", QStringLiteral("量子计算")},
        {"absent phrase of common characters", QStringLiteral("面馆发合同")},
        {"common term", QStringLiteral("价格")},
        {"three terms", QStringLiteral("王总 合同 下周三")},
        {"one common character", QStringLiteral("的")},
    };
    return q;
}

struct Timed {
    double wallMs, cpuMs;
};
Timed timed(int runs, const std::function<void()> &f) {
    QList<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        f();
        cpu << threadCpuMs() - c0;
        wall << double(t.nsecsElapsed()) / 1e6;
    }
    return {median(wall), median(cpu)};
}

// rg over the folder for the terms (any of them: rg has no "all terms in one scene"), wall
// and CPU (user + system of the child, all its threads) in milliseconds.
Timed rg(const QString &folder, const QStringList &terms) {
    std::vector<std::string> args = {"rg", "--hidden", "--no-ignore", "-F", "-c", "--no-messages"};
    for (const QString &t : terms) {
        args.push_back("-e");
        args.push_back(t.toStdString());
    }
    args.push_back(folder.toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return {-1, -1};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return {double(t.nsecsElapsed()) / 1e6, cpu};
}

// The child: loads the store, opens the file, runs every query once; prints its memory.
int child(const QString &data, const QString &indexFile) {
    Store store(data);
    vorela::test::run(store.load());
    const QList<Scene> scenes = store.scenes();
    const QString hidden = store.library()->hiddenDir();
    const qint64 rssLoaded = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    PostingIndex index;
    index.setFile(SearchFile::open(indexFile, hidden));
    index.adopt(scenes);
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 rssOpen = statusKb("VmRSS:");
    for (const Query &q : queries()) {
        const PostingResults r = index.search(q.text);
        for (qsizetype i = 0; i < std::min<qsizetype>(12, r.size()); ++i)
            (void)r.snippet(i);
    }
    std::printf("waiting=%lld openMs=%.1f rssLoaded=%lld rssOpen=%lld rssQueried=%lld "
                "anon=%lld file=%lld\n",
                static_cast<long long>(index.waiting()), openMs, static_cast<long long>(rssLoaded),
                static_cast<long long>(rssOpen), static_cast<long long>(statusKb("VmRSS:")),
                static_cast<long long>(statusKb("RssAnon:")),
                static_cast<long long>(statusKb("RssFile:")));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--child"))
        return child(args[2], args[3]);
    int runs = 9;
    QList<int> sizes = {313, 365, 1000};
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench-postings");
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--root"))
            root = args[i + 1];
        else if (args[i] == QStringLiteral("--days")) {
            sizes.clear();
            for (const QString &d : args[i + 1].split(u','))
                sizes << d.toInt();
        }
    }

    for (const int days : sizes) {
        LibraryShape shape;
        shape.days = days;
        const QString dir = root + QStringLiteral("/d%1").arg(days);
        const qint64 resultBytes = cachedLibrary(dir, shape);
        const QString data = dir + QStringLiteral("/data");
        const QString library = dir + QStringLiteral("/library");
        const QString indexFile = searchFileName(data);
        Store store(data);
        vorela::test::run(store.load());
        const QList<Scene> scenes = store.scenes();
        const QString hidden = store.library()->hiddenDir();
        std::printf("\n== %d days: %lld scenes, result files %.0f MB\n", days,
                    static_cast<long long>(scenes.size()), double(resultBytes) / 1e6);

        // The file made from nothing (every scene folded, its transcript read from disk).
        QFile::remove(indexFile);
        PostingIndex fresh;
        fresh.adopt(scenes);
        QByteArray bytes;
        const Timed build = timed(1, [&] { bytes = buildSearchFile(fresh.rewrite(hidden)); });
        writeFileAtomic(indexFile, bytes);
        bytes = {};
        std::printf("build from nothing: %.0f ms (CPU %.0f ms); file %.1f MB\n", build.wallMs,
                    build.cpuMs, double(QFileInfo(indexFile).size()) / 1e6);

        std::shared_ptr<const SearchFile> file;
        const Timed open = timed(runs, [&] { file = SearchFile::open(indexFile, hidden); });
        PostingIndex index;
        const Timed setFile = timed(runs, [&] {
            index = PostingIndex();
            index.setFile(file);
        });
        const Timed match = timed(runs, [&] {
            index = PostingIndex();
            index.setFile(file);
            index.adopt(scenes);
        });
        const Timed keys = timed(runs, [&] {
            quint64 sum = 0;
            for (const Scene &s : scenes)
                sum += searchKeyOf(s);
            if (sum == 42)
                std::printf(" ");
        });
        std::printf("open (map and check): %.1f ms (CPU %.1f); take the file and the store's "
                    "list: %.1f ms (CPU %.1f: the file's keys %.1f, the scenes' keys %.1f); "
                    "waiting %lld; %lld grams\n",
                    open.wallMs, open.cpuMs, match.wallMs, match.cpuMs, setFile.cpuMs, keys.cpuMs,
                    static_cast<long long>(index.waiting()),
                    static_cast<long long>(file ? file->grams() : 0));

        // One result rewritten: its scenes get fresh maps; the next file folds only those.
        {
            QList<Scene> changed = scenes;
            for (qsizetype k = 0; k < 4; ++k) {
                Json map = changed[k].map();
                map["title"] = "改过的标题";
                changed[k] = Scene(std::move(map), changed[k].stem);
            }
            PostingIndex next = index;
            next.adopt(changed);
            const Timed update = timed(1, [&] { bytes = buildSearchFile(next.rewrite(hidden)); });
            std::printf("next file after one result changed (%lld folded): %.0f ms (CPU %.0f)\n",
                        static_cast<long long>(next.waiting()), update.wallMs, update.cpuMs);
            bytes = {};
        }

        // Memory of a process that loads the store and opens the file.
        QProcess proc;
        proc.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--child"), data, indexFile});
        proc.waitForFinished(600000);
        const QHash<QString, double> mem = parseFigures(proc.readAllStandardOutput());
        std::printf(
            "child: RSS loaded %.0f MB, after open %.0f MB (open %.1f ms), after queries "
            "%.0f MB (anon %.0f, file pages %.0f)\n",
            mem.value(QStringLiteral("rssLoaded")) / 1024,
            mem.value(QStringLiteral("rssOpen")) / 1024, mem.value(QStringLiteral("openMs")),
            mem.value(QStringLiteral("rssQueried")) / 1024,
            mem.value(QStringLiteral("anon")) / 1024, mem.value(QStringLiteral("file")) / 1024);

        SearchIndex old;
        const Timed oldBuild = timed(1, [&] { old = SearchIndex(scenes); });
        std::printf("SearchIndex build (today, in memory): %.0f ms (CPU %.0f)\n", oldBuild.wallMs,
                    oldBuild.cpuMs);
        std::printf("%-36s %6s %9s %9s %9s %9s %9s %8s %8s %7s %7s\n", "query (CPU ms)", "hits",
                    "old:list", "old:all", "new:list", "new:12", "new:all", "rg wall", "rg CPU",
                    "old/new", "rg/new");
        for (const Query &q : queries()) {
            qsizetype oldHits = 0, newHits = 0;
            const Timed oldList = timed(runs, [&] {
                SearchResults r(old, q.text);
                r.ensure(std::numeric_limits<qsizetype>::max());
                oldHits = r.certain();
            });
            const Timed oldAll = timed(std::max(3, runs / 3), [&] { (void)old.search(q.text); });
            const Timed newList = timed(runs, [&] { newHits = index.search(q.text).size(); });
            const Timed newScreen = timed(runs, [&] {
                const PostingResults r = index.search(q.text);
                for (qsizetype i = 0; i < std::min<qsizetype>(12, r.size()); ++i)
                    (void)r.snippet(i);
            });
            const Timed newAll =
                timed(std::max(3, runs / 3), [&] { (void)index.search(q.text).all(); });
            QList<double> rgWall, rgCpu;
            for (int i = 0; i < std::max(3, runs / 3); ++i) {
                const Timed t = rg(library, searchTerms(q.text));
                rgWall << t.wallMs;
                rgCpu << t.cpuMs;
            }
            if (oldHits != newHits)
                std::printf("MISMATCH: %lld vs %lld\n", static_cast<long long>(oldHits),
                            static_cast<long long>(newHits));
            std::printf("%-36s %6lld %9.2f %9.2f %9.2f %9.2f %9.2f %8.1f %8.1f %6.0fx %6.0fx\n",
                        q.name, static_cast<long long>(newHits), oldList.cpuMs, oldAll.cpuMs,
                        newList.cpuMs, newScreen.cpuMs, newAll.cpuMs, median(rgWall), median(rgCpu),
                        oldList.cpuMs / std::max(newList.cpuMs, 1e-3),
                        median(rgWall) / std::max(newList.cpuMs, 1e-3));
        }
    }
    return 0;
}
