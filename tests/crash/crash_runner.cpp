#include "crash_runner.h"

#include "crash_trace.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>

namespace vorela::test {

namespace {

// The program's pid: the process itself, or strace's child when it runs under strace.
qint64 programPid(const QProcess &process, bool traced) {
    const qint64 pid = process.processId();
    if (!traced || pid <= 0)
        return pid;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}

void signalProgram(const QProcess &process, bool traced, int sig) {
    if (const qint64 pid = programPid(process, traced); pid > 0)
        ::kill(pid_t(pid), sig);
    if (traced && sig == SIGKILL)
        ::kill(pid_t(process.processId()), SIGKILL);
}

bool waitEnded(QProcess &process, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < ms)
        pump(20);
    return process.state() == QProcess::NotRunning;
}

QString tail(const QString &file, int bytes = 1500) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    f.seek(std::max<qint64>(0, size - bytes));
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString KillAt::describe() const {
    switch (kind) {
    case Kind::Never:
        return QStringLiteral("undisturbed");
    case Kind::Time:
        return QStringLiteral("kill after %1 ms").arg(ms);
    case Kind::Call:
        return QStringLiteral("kill before %1 #%2: %3").arg(syscall).arg(nth).arg(label);
    }
    return {};
}

QStringList Runner::appArgs(const Sandbox &sandbox) const {
    return {QStringLiteral("--card"),          sandbox.card(),
            QStringLiteral("--secrets"),       sandbox.secrets(),
            QStringLiteral("--pass-interval"), QString::number(m_config.passIntervalMs)};
}

QString Runner::checkSecondStart(const Sandbox &sandbox) {
    QProcess second;
    second.setProcessEnvironment(sandbox.environment(m_config.cacheDir));
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(sandbox.root + QStringLiteral("/logs/second-start.log"));
    second.start(m_config.app, appArgs(sandbox));
    if (!second.waitForStarted(10000))
        return QStringLiteral("the second start did not start");
    if (!waitEnded(second, 15000)) {
        second.kill();
        second.waitForFinished(5000);
        return QStringLiteral("a second start on the same data folder kept running");
    }
    if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0)
        return QStringLiteral("the second start ended with %1")
            .arg(second.exitStatus() == QProcess::NormalExit
                     ? QStringLiteral("code %1").arg(second.exitCode())
                     : QStringLiteral("a crash"));
    return {};
}

Launch Runner::launch(const Sandbox &sandbox, const KillAt &kill, const QString &traceFile,
                      bool secondStart) {
    const bool traced = !traceFile.isEmpty();
    const QString log = sandbox.root + QStringLiteral("/logs/launch-%1.log").arg(++m_launches);
    QDir().mkpath(sandbox.root + QStringLiteral("/logs"));
    QProcess process;
    process.setProcessEnvironment(sandbox.environment(m_config.cacheDir));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(log);
    if (traced) {
        const bool atCall = kill.kind == KillAt::Kind::Call;
        process.start(m_config.strace, straceArgs(traceFile, atCall ? kill.syscall : QString(),
                                                  kill.nth, m_config.app, appArgs(sandbox)));
    } else {
        process.start(m_config.app, appArgs(sandbox));
    }

    Launch out;
    QElapsedTimer clock;
    clock.start();
    if (!process.waitForStarted(10000)) {
        out.end = Launch::End::Exited;
        out.log = QStringLiteral("could not start: ") + process.errorString();
        return out;
    }
    // Done counts once this start has saved the state file: a restart is judged after its
    // first pass, not in the instant before it has done anything. A restart that finds every
    // recording done already has nothing to save (a save that would write the same text writes
    // nothing): it is judged once a few passes had their time.
    const bool doneAtStart = progressOf(sandbox).done();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const auto savedSinceStart = [&sandbox, started] {
        return QFileInfo(sandbox.stateFile()).lastModified().toUTC() > started;
    };
    QString lastSummary;
    qint64 lastMove = 0;
    for (;;) {
        pump(40);
        const qint64 now = clock.elapsed();
        out.progress = progressOf(sandbox);
        if (process.state() == QProcess::NotRunning) {
            out.end = Launch::End::Exited;
            break;
        }
        if (out.progress.done() &&
            (savedSinceStart() || (doneAtStart && now >= 3 * qint64(m_config.passIntervalMs)))) {
            // Closed as a user closes the window.
            signalProgram(process, traced, SIGTERM);
            if (!waitEnded(process, 15000)) {
                signalProgram(process, traced, SIGKILL);
                waitEnded(process, 5000);
                out.log = QStringLiteral("did not end when asked to; killed. ");
            }
            out.end = Launch::End::Done;
            break;
        }
        if (kill.kind == KillAt::Kind::Time && now >= kill.ms) {
            signalProgram(process, traced, SIGKILL);
            waitEnded(process, 10000);
            out.end = Launch::End::Killed;
            break;
        }
        if (secondStart && !out.checkedSecondStart && !out.progress.recs.isEmpty()) {
            out.checkedSecondStart = true;
            out.secondStart = checkSecondStart(sandbox);
        }
        const QString summary = out.progress.summary();
        if (summary != lastSummary) {
            lastSummary = summary;
            lastMove = now;
        }
        if (now - lastMove > m_config.stallMs || now > m_config.timeLimitMs) {
            signalProgram(process, traced, SIGKILL);
            waitEnded(process, 10000);
            out.end = Launch::End::Stuck;
            break;
        }
    }
    out.ms = clock.elapsed();
    if (traced) {
        // The planned kill may also come while the program closes after it was done (a last
        // save, the window's frame, the lock): then it was killed all the same.
        const TraceEnd end = traceEnd(traceFile, sandbox.root);
        if (end.killed && kill.kind == KillAt::Kind::Call && out.end != Launch::End::Stuck)
            out.end = Launch::End::Killed;
        if (end.killed)
            out.hit = end.call;
    }
    out.log += tail(log);
    if (out.checkedSecondStart && out.secondStart.isEmpty() &&
        !tail(log, 1 << 20).contains(QStringLiteral("shown again by a later start")))
        out.secondStart = QStringLiteral("the running program was not asked to show itself");
    return out;
}

} // namespace vorela::test
