#include "crash_trace.h"

#include "core/storage/files.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

namespace vorela::test {

namespace {

// strace writes the bytes of a path outside printable ASCII as \ooo or \xhh escapes.
QString unescape(const QString &text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char n = in[++i];
        if (n >= '0' && n <= '7') {
            int v = 0, k = 0;
            for (; k < 3 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++k, ++i)
                v = v * 8 + (in[i] - '0');
            --i;
            out += char(v);
        } else if (n == 'x' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else if (n == 'n') {
            out += '\n';
        } else if (n == 't') {
            out += '\t';
        } else {
            out += n; // \\ and \"
        }
    }
    return QString::fromUtf8(out);
}

QString shorten(QString args, const QString &root) {
    args = unescape(args);
    args.remove(QStringLiteral("AT_FDCWD, "));
    const QList<QPair<QString, QString>> places = {
        {root + QStringLiteral("/home/Documents/阿禾录音卡/"), QStringLiteral("library/")},
        {root + QStringLiteral("/home/.local/share/vorela/"), QStringLiteral("data/")},
        {root + QStringLiteral("/home/"), QStringLiteral("home/")},
        {root + QStringLiteral("/card/"), QStringLiteral("card/")},
        {root + u'/', QString()},
    };
    for (const auto &[from, to] : places)
        args.replace(from, to);
    // A temporary sibling's random part differs from run to run.
    static const QRegularExpression sibling(QStringLiteral("\\.[A-Za-z0-9]{6}\""));
    args.replace(sibling, QStringLiteral(".XXXXXX\""));
    return args;
}

struct Line {
    qint64 pid = 0;
    QString syscall;
    QString args;
    bool entry = false; // a call's first line (whole, or "<unfinished ...>")
    QString result;     // "?" for a call that a kill cut off; empty when unfinished
    QString tail;       // "+++ killed by SIGKILL +++" and the like
};

Line parse(const QString &text) {
    static const QRegularExpression whole(
        QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\((.*)\\)\\s+=\\s+(.*)$"));
    static const QRegularExpression unfinished(
        QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\((.*?),?\\s*<unfinished \\.\\.\\.>$"));
    static const QRegularExpression tail(QStringLiteral("^(\\d+)\\s+(\\+\\+\\+.*\\+\\+\\+)$"));
    Line l;
    for (const QRegularExpression *re : {&whole, &unfinished}) {
        const QRegularExpressionMatch m = re->match(text);
        if (!m.hasMatch())
            continue;
        l.pid = m.captured(1).toLongLong();
        l.syscall = m.captured(2);
        l.args = m.captured(3);
        l.result = re == &whole ? m.captured(4).trimmed() : QString();
        l.entry = true;
        return l;
    }
    QRegularExpressionMatch m;
    m = tail.match(text);
    if (m.hasMatch()) {
        l.pid = m.captured(1).toLongLong();
        l.tail = m.captured(2);
    }
    return l;
}

QList<Line> lines(const QString &traceFile) {
    QList<Line> out;
    QFile f(traceFile);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n'))
        if (!raw.isEmpty())
            out << parse(QString::fromUtf8(raw));
    return out;
}

// The program's main thread: the one that ran execve.
qint64 mainPid(const QList<Line> &all) {
    for (const Line &l : all)
        if (l.entry && l.syscall == u"execve")
            return l.pid;
    return all.isEmpty() ? 0 : all.first().pid;
}

} // namespace

const QStringList &fileCalls() {
    static const QStringList calls{QStringLiteral("rename"),    QStringLiteral("renameat"),
                                   QStringLiteral("renameat2"), QStringLiteral("link"),
                                   QStringLiteral("linkat"),    QStringLiteral("unlink"),
                                   QStringLiteral("unlinkat")};
    return calls;
}

QStringList straceArgs(const QString &traceFile, const QString &killCall, int nth,
                       const QString &program, const QStringList &args) {
    QStringList out{QStringLiteral("-f"), QStringLiteral("-qq"),
                    QStringLiteral("-e"), QStringLiteral("signal=none"),
                    QStringLiteral("-o"), traceFile,
                    QStringLiteral("-e"), QStringLiteral("trace=execve,") + fileCalls().join(u',')};
    if (!killCall.isEmpty())
        out << QStringLiteral("-e")
            << QStringLiteral("inject=%1:signal=KILL:when=%2").arg(killCall).arg(nth);
    out << QStringLiteral("--") << program << args;
    return out;
}

bool straceWorks(const QString &strace) {
    if (strace.isEmpty())
        return false;
    QProcess p;
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                     QStringLiteral("/dev/null"), QStringLiteral("true")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QList<FileCall> readTrace(const QString &traceFile, const QString &sandboxRoot) {
    const QList<Line> all = lines(traceFile);
    const qint64 main = mainPid(all);
    QHash<QPair<qint64, QString>, int> seen;
    QList<FileCall> out;
    for (const Line &l : all) {
        if (!l.entry || !fileCalls().contains(l.syscall))
            continue;
        FileCall c;
        c.pid = l.pid;
        c.mainThread = l.pid == main;
        c.syscall = l.syscall;
        c.nth = ++seen[{l.pid, l.syscall}];
        c.label = l.syscall + u'(' + shorten(l.args, sandboxRoot) + u')';
        out << c;
    }
    return out;
}

TraceEnd traceEnd(const QString &traceFile, const QString &sandboxRoot) {
    const QList<Line> all = lines(traceFile);
    const qint64 main = mainPid(all);
    TraceEnd end;
    // A call cut off by the kill never returns: its result shows as "?" and it is the
    // thread's last line (strace writes no exit line when it follows its tracee's SIGKILL).
    for (const Line &l : all) {
        if (l.pid != main || !l.entry)
            continue;
        end.killed = fileCalls().contains(l.syscall) && l.result == u"?";
        end.call = end.killed ? l.syscall + u'(' + shorten(l.args, sandboxRoot) + u')' : QString();
    }
    return end;
}

} // namespace vorela::test
