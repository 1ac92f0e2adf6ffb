#pragma once
// Small measuring helpers shared by the benchmark programs.

#include "lib/synthetic_library.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace vorela::bench {

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when unreadable.
qint64 statusKb(const char *field);
// CPU time of this process in milliseconds.
double cpuMs();
// CPU time of the calling thread in milliseconds (the UI thread's share, without workers).
double threadCpuMs();
// Monotonic clock in milliseconds, comparable between processes of one machine.
double monotonicMs();
double median(QList<double> v);
// "key=value key=value" as printed by a child process.
QHash<QString, double> parseFigures(const QByteArray &line);

// A synthetic library under dir, generated once and reused while dir/.complete exists;
// returns the size of its result files in bytes.
qint64 cachedLibrary(const QString &dir, const LibraryShape &shape);

} // namespace vorela::bench
