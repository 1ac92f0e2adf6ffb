// Measures Store::load on synthetic libraries of heavy use (8 recordings a day, 4 scenes
// each, 20-minute transcripts) for 30, 365 and 1000 days: the median load time over several
// fresh processes, the peak resident memory (VmHWM) that loading adds, and the time of one
// screen rebuild's views (scenes + days + byCategory).
//
//   library_load [--days 30,365,1000] [--runs 5] [--lines 240] [--root /tmp/vorela-bench]
//                [--quick]
//   library_load --child <dataDir> [quick]   (one measurement; used by the parent)
//
// --quick measures the newest-first load the program does: until load() returns with the
// newest days in (the older results still being read in the background).

#include "core/storage/store.h"
#include "lib/measure.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace vorela;
using namespace vorela::bench;

namespace {

int child(const QString &dataDir, bool quick) {
    const qint64 before = statusKb("VmHWM:");
    Store store(dataDir);
    QElapsedTimer t;
    t.start();
    // The calling thread's CPU: a newest-first load goes on in a worker meanwhile.
    const double cpu0 = threadCpuMs();
    vorela::test::run(store.load(quick ? std::optional(QuickStart{}) : std::nullopt));
    const double loadMs = t.nsecsElapsed() / 1e6;
    const double loadCpuMs = threadCpuMs() - cpu0;
    const qint64 after = statusKb("VmHWM:");
    QList<double> views, viewsCpu;
    qsizetype listed = 0;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        const double c0 = cpuMs();
        listed = store.scenes().size();
        const auto days = store.days();
        const auto cats = store.byCategory();
        views << t.nsecsElapsed() / 1e6;
        viewsCpu << cpuMs() - c0;
    }
    std::printf("load_ms=%.1f load_cpu_ms=%.1f hwm_before_kb=%lld hwm_after_kb=%lld scenes=%lld "
                "views_ms=%.1f views_cpu_ms=%.1f\n",
                loadMs, loadCpuMs, before, after, static_cast<long long>(listed), median(views),
                median(viewsCpu));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QStringLiteral("--child"))
        return child(args[2], args.size() >= 4 && args[3] == QStringLiteral("quick"));
    const bool quick = args.contains(QStringLiteral("--quick"));

    QList<int> sizes{30, 365, 1000};
    int runs = 5;
    int lines = 240;
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--quick")) {
            --i;
        } else if (args[i] == QStringLiteral("--days")) {
            sizes.clear();
            for (const QString &s : args[i + 1].split(u','))
                sizes << s.toInt();
        } else if (args[i] == QStringLiteral("--runs")) {
            runs = args[i + 1].toInt();
        } else if (args[i] == QStringLiteral("--lines")) {
            lines = args[i + 1].toInt();
        } else if (args[i] == QStringLiteral("--root")) {
            root = args[i + 1];
        }
    }

    // Wall time depends on what else the machine runs; CPU time is the steadier figure.
    std::printf("%6s %7s %9s %11s %11s %10s %10s %10s %10s\n", "days", "scenes", "data MB",
                "load ms", "load cpu", "peak MB", "growth MB", "views ms", "views cpu");
    double baseLoad = 0;
    for (int days : sizes) {
        bench::LibraryShape shape;
        shape.days = days;
        shape.linesPerRecording = lines;
        const QString dir = root + QStringLiteral("/d%1-l%2").arg(days).arg(lines);
        const qint64 bytes = cachedLibrary(dir, shape);
        QList<double> load, cpu, peak, growth, views, viewsCpu;
        double scenes = 0;
        for (int r = 0; r < runs; ++r) {
            QProcess p;
            QStringList childArgs{QStringLiteral("--child"), dir + QStringLiteral("/data")};
            if (quick)
                childArgs << QStringLiteral("quick");
            p.start(QCoreApplication::applicationFilePath(), childArgs);
            p.waitForFinished(-1);
            const auto v = parseFigures(p.readAllStandardOutput());
            load << v.value(QStringLiteral("load_ms"));
            cpu << v.value(QStringLiteral("load_cpu_ms"));
            peak << v.value(QStringLiteral("hwm_after_kb")) / 1024.0;
            growth << (v.value(QStringLiteral("hwm_after_kb")) -
                       v.value(QStringLiteral("hwm_before_kb"))) /
                          1024.0;
            views << v.value(QStringLiteral("views_ms"));
            viewsCpu << v.value(QStringLiteral("views_cpu_ms"));
            scenes = v.value(QStringLiteral("scenes"));
        }
        if (baseLoad == 0)
            baseLoad = median(cpu);
        std::printf(
            "%6d %7.0f %9.1f %11.1f %11.1f %10.1f %10.1f %10.1f %10.1f   (cpu x%.1f of first)\n",
            days, scenes, bytes / 1048576.0, median(load), median(cpu), median(peak),
            median(growth), median(views), median(viewsCpu), median(cpu) / baseLoad);
        std::fflush(stdout);
    }
    return 0;
}
