// Measures the rebuild of a day file from every result file on disk (Library::rebuildDay) on
// synthetic libraries of heavy use: the first rebuild of a run, which reads every result file,
// a rebuild when nothing changed (the folder listed and each file's time and size read), and
// one after a single result file changed. Medians over several fresh Library objects, as wall
// time and as CPU time of the calling thread (the UI thread's share: the listing and the
// reading run on a worker).
//
//   shared_files [--days 30,365] [--runs 5] [--root /tmp/vorela-bench]

#include "core/library/library.h"
#include "core/storage/files.h"
#include "lib/measure.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <cstdio>

using namespace vorela;
using namespace vorela::bench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<int> sizes{30, 365};
    int runs = 5;
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--days")) {
            sizes.clear();
            for (const QString &s : args[i + 1].split(u','))
                sizes << s.toInt();
        } else if (args[i] == QStringLiteral("--runs")) {
            runs = args[i + 1].toInt();
        } else if (args[i] == QStringLiteral("--root")) {
            root = args[i + 1];
        }
    }
    std::printf("%6s %7s %10s %10s %12s %12s %10s %10s\n", "days", "files", "first ms", "first cpu",
                "unchanged ms", "unchanged cpu", "one new ms", "one cpu");
    for (int days : sizes) {
        LibraryShape shape;
        shape.days = days;
        const QString dir =
            root + QStringLiteral("/d%1-l%2").arg(days).arg(shape.linesPerRecording);
        cachedLibrary(dir, shape);
        const QString libraryDir = dir + QStringLiteral("/library");
        const QString hidden = libraryDir + QStringLiteral("/.pemmo");
        QString some;
        qsizetype files = 0;
        for (QDirIterator it(hidden, {QStringLiteral("*.json")}, QDir::Files); it.hasNext();) {
            some = it.next();
            ++files;
        }
        const QString day = QStringLiteral("2024-01-01");
        QList<double> first, unchanged, oneNew, firstCpu, unchangedCpu, oneNewCpu;
        for (int r = 0; r < runs; ++r) {
            const Library lib(libraryDir);
            const auto measure = [&](QList<double> &wall, QList<double> &cpu) {
                QElapsedTimer t;
                t.start();
                const double c0 = threadCpuMs();
                vorela::test::run(lib.rebuildDay(day));
                wall << t.nsecsElapsed() / 1e6;
                cpu << threadCpuMs() - c0;
            };
            measure(first, firstCpu);
            measure(unchanged, unchangedCpu);
            // The same bytes again: a new time, so the file is read again.
            writeFileAtomic(some, readFileBytes(some));
            measure(oneNew, oneNewCpu);
        }
        std::printf("%6d %7lld %10.1f %10.1f %12.1f %12.1f %10.1f %10.1f\n", days,
                    static_cast<long long>(files), median(first), median(firstCpu),
                    median(unchanged), median(unchangedCpu), median(oneNew), median(oneNewCpu));
        std::fflush(stdout);
    }
    return 0;
}
