#pragma once
// The program's file operations as strace sees them, and the strace command lines that
// list them or kill the program at one of them (strace -e inject=<call>:signal=KILL:when=N
// kills a thread on entering its N-th such call, before the call does anything).

#include <QList>
#include <QString>
#include <QStringList>

namespace vorela::test {

// The calls a kill can precede: every rename, link and unlink, which is where a whole-file
// write, a download, the inbox import or a cleanup changes what is on disk.
const QStringList &fileCalls();

// One file operation of a traced run.
struct FileCall {
    qint64 pid = 0;
    bool mainThread = false;
    QString syscall;
    int nth = 0;   // the how-many-th call of this syscall in its thread, from 1
    QString label; // the call with the sandbox's folders shortened: library/, data/, home/, card/
};

// strace's arguments for a run of `program args` that lists the file operations into
// traceFile and, when killCall is not empty, kills the program on entering the nth call of
// killCall in a thread.
QStringList straceArgs(const QString &traceFile, const QString &killCall, int nth,
                       const QString &program, const QStringList &args);

// Whether strace can trace and kill here (it is installed and ptrace is allowed).
bool straceWorks(const QString &strace);

// The file operations of a traced run, in the order they happened.
QList<FileCall> readTrace(const QString &traceFile, const QString &sandboxRoot);

// How the main thread of a traced run ended: whether a planned kill cut off one of its file
// calls, and which.
struct TraceEnd {
    bool killed = false;
    QString call; // label of the call cut off
};
TraceEnd traceEnd(const QString &traceFile, const QString &sandboxRoot);

} // namespace vorela::test
