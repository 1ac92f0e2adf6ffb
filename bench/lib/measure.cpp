#include "lib/measure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ctime>

namespace vorela::bench {

qint64 statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &l : lines)
        if (l.startsWith(field))
            return l.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return 0;
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QHash<QString, double> parseFigures(const QByteArray &line) {
    QHash<QString, double> out;
    for (const QByteArray &kv : line.trimmed().split(' ')) {
        const qsizetype eq = kv.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromUtf8(kv.left(eq)), kv.mid(eq + 1).toDouble());
    }
    return out;
}

qint64 cachedLibrary(const QString &dir, const LibraryShape &shape) {
    const QString marker = dir + QStringLiteral("/.complete");
    if (!QFileInfo::exists(marker)) {
        QDir(dir).removeRecursively();
        const GeneratedLibrary gen = generateLibrary(dir, shape);
        QFile m(marker);
        if (m.open(QIODevice::WriteOnly))
            m.write(QByteArray::number(gen.resultBytes));
    }
    QFile m(marker);
    return m.open(QIODevice::ReadOnly) ? m.readAll().toLongLong() : 0;
}

} // namespace vorela::bench
