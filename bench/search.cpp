// Measures search over synthetic stores of about 1,000 and 10,000 scenes (20-minute
// transcripts from the synthetic library): milliseconds per query, median of several runs,
// for the plain scan that folds every field on each call (searchScenes) and for the index
// that keeps the folded fields (SearchIndex), and ("screen") the time to the first screenful
// the search column shows (the leading hits found, a screenful of snippets made); plus the
// index build and buildAskMessages.
//
//   search [--runs 7] [--root /tmp/vorela-bench-search]

#include "core/retrieval/search.h"
#include "core/retrieval/ask.h"
#include "core/storage/store.h"
#include "core/storage/transcripts.h"
#include "lib/synthetic_library.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace vorela;

namespace {

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Median wall-clock milliseconds of f; the median CPU milliseconds of this thread go to
// lastCpuMs (the machine may be shared, so both are printed).
double lastCpuMs = 0;
double timeMs(int runs, const std::function<void()> &f) {
    QList<double> v;
    QList<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        f();
        cpu << threadCpuMs() - c0;
        v << t.nsecsElapsed() / 1e6;
    }
    lastCpuMs = median(cpu);
    return median(v);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 7;
    bool indexOnly = false; // for profiling: skip the plain scan and the ask prompt
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench-search");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--root"))
            root = args[i + 1];
    }
    indexOnly = args.contains(QStringLiteral("--index-only"));

    struct Query {
        const char *name;
        QString text;
    };
    const QList<Query> queries = {
        {"rare term (3 scenes)", QStringLiteral("量子计算")},
        {"absent phrase of common characters", QStringLiteral("面馆发合同")},
        {"common term", QStringLiteral("价格")},
        {"three terms", QStringLiteral("王总 合同 下周三")},
    };

    for (const int days : {32, 313}) {
        const QString dir = root + QStringLiteral("/days-%1").arg(days);
        bench::LibraryShape shape;
        shape.days = days;
        if (!QFileInfo::exists(dir + QStringLiteral("/data/state.json")))
            bench::generateLibrary(dir, shape);
        Store store(dir + QStringLiteral("/data"));
        vorela::test::run(store.load());
        QList<Scene> scenes = store.scenes();
        // A rare term spoken in three scenes.
        for (qsizetype k : {qsizetype(1), scenes.size() / 2, scenes.size() - 2}) {
            scenes[k].map() = wholeScene(scenes[k].map()); // the transcript read back from disk
            Json &text = scenes[k].map()["text"];
            text.push_back(Json::array({"12:00:00", "我们聊到了量子计算的事"}));
        }
        qsizetype chars = 0;
        for (const Scene &s : scenes)
            for (const auto &f : _fields(s))
                chars += f.second.size();

        std::printf("\n== %lld scenes (%d days), %.1f M searchable UTF-16 units\n",
                    static_cast<long long>(scenes.size()), days, chars / 1e6);
        SearchIndex index;
        const double buildMs = timeMs(3, [&] { index = SearchIndex(scenes); });
        std::printf("index build: %.1f ms (CPU %.1f ms)\n", buildMs, lastCpuMs);
        {
            // One result rewritten: its four scenes get fresh maps.
            QList<Scene> changed = scenes;
            for (qsizetype k = 0; k < 4; ++k)
                changed[k] = Scene(Json(changed[k].map()), changed[k].stem);
            SearchIndex copy = index;
            const double updateMs = timeMs(1, [&] { copy.update(changed); });
            std::printf("index update after one result changed: %.1f ms (CPU %.1f ms)\n", updateMs,
                        lastCpuMs);
        }
        std::printf("%-38s %6s %8s %8s %9s %9s %7s %8s\n", "query", "hits", "scan", "scanCPU",
                    "index", "indexCPU", "ratio", "screen");
        for (const Query &q : queries) {
            qsizetype hits = 0;
            const double scan = indexOnly ? 0 : timeMs(std::max(3, runs / 2), [&] {
                hits = searchScenes(scenes, q.text).size();
            });
            const double scanCpu = lastCpuMs;
            qsizetype hits2 = 0;
            const double indexed = timeMs(runs, [&] { hits2 = index.search(q.text).size(); });
            const double indexedCpu = lastCpuMs;
            if (indexOnly)
                hits = hits2;
            if (hits != hits2)
                std::printf("MISMATCH: %lld vs %lld\n", static_cast<long long>(hits),
                            static_cast<long long>(hits2));
            // What the search column needs before its first paint: the leading hits found
            // (more than a screenful) and the snippets of a screenful of rows.
            const double screen = timeMs(runs, [&] {
                SearchResults results(index, q.text);
                results.ensure(40);
                for (qsizetype i = 0; i < std::min<qsizetype>(12, results.certain()); ++i)
                    (void)results.hit(i);
            });
            std::printf("%-38s %6lld %8.1f %8.1f %9.2f %9.2f %6.0fx %8.2f\n", q.name,
                        static_cast<long long>(hits), scan, scanCpu, indexed, indexedCpu,
                        scanCpu / std::max(indexedCpu, 1e-3), screen);
        }

        if (indexOnly)
            continue;
        // The ask prompt for a scene of the newest day, with that day in view.
        const auto daysView = store.days();
        const QList<Scene> dayList = daysView.first().second;
        QList<Turn> history;
        for (int i = 0; i < 6; ++i)
            history.append({QString(800, u'问'), QString(3000, u'答')});
        qsizetype systemLength = 0;
        const double askMs = timeMs(runs, [&] {
            const Json m =
                buildAskMessages(scenes, dayList.first(), history, QStringLiteral("这段说了什么"),
                                 dayList, QStringLiteral("简洁"));
            systemLength = qsizetype(m[0]["content"].get_ref<const std::string &>().size());
        });
        std::printf("buildAskMessages: %.1f ms (CPU %.1f ms; system message %lld UTF-8 bytes)\n",
                    askMs, lastCpuMs, static_cast<long long>(systemLength));
    }
    return 0;
}
