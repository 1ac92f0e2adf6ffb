// vorela-crash-test: "a kill at any moment loses nothing". Runs the real program
// (vorela-crash-app) on a fresh sandbox HOME against a cloud and a model served from this
// process: once undisturbed (the reference), then once per kill point, killed with SIGKILL
// before a chosen file operation (under strace) or at a random moment, restarted until every
// recording is done, and checked against the reference.
//
//   vorela-crash-test             the short version (ctest): a few chosen kill points and
//                                 two random moments
//   vorela-crash-test --long      every file operation of a run, and random moments
//   --random N    random moments (short: 2, long: 12)    --seed S    their seed
//   --kills K     kills per random run (each restart killed again)
//   --points 3,17 only these kill points of the long list
//   --keep        keep every sandbox (failed ones are always kept)
//   --own         the recordings go to the user's own transcription service, not the cloud
//   --work DIR    where the sandboxes go      --app PATH   the program under test
//
// Exit code: 0 when every run passed, 1 when a run failed, 2 when the test itself could not
// run (the undisturbed run did not finish, or two undisturbed runs differ).
#include "crash_checks.h"
#include "crash_runner.h"
#include "crash_trace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

using namespace vorela;
using namespace vorela::test;

namespace {

void say(const QString &text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QString seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

struct Options {
    bool longRun = false;
    int random = 2;
    quint32 seed = 1;
    int kills = 1;
    QList<int> points;
    bool keep = false;
    QString work;
    QString app;
    bool own = false; // the recordings go to the user's own transcription service
};

struct Scenario {
    int number = 0;
    KillAt kill;
};

struct Outcome {
    Scenario scenario;
    bool reached = true; // the kill came before the run was done
    int restarts = 0;
    qint64 ms = 0;
    QString hit;
    QList<Finding> findings;
    QStringList notes;
};

class Driver {
public:
    Driver(Options options, RunConfig config, QString root)
        : m_options(std::move(options)), m_runner(std::move(config)), m_root(std::move(root)),
          m_random(m_options.seed) {}

    // The undisturbed runs: the reference, and a traced one that lists the file operations.
    bool prepare(QList<Outcome> *outcomes);
    QList<Scenario> plan();
    Outcome run(const Scenario &scenario);
    qint64 referenceMs() const { return m_referenceMs; }
    const QList<FileCall> &calls() const { return m_calls; }

private:
    QString newKey() {
        return QStringLiteral("sk-crash-%1").arg(m_random.generate64(), 16, 16, QChar(u'0'));
    }
    // Every run works in the same place (result files name their notes by absolute path, so
    // the libraries compare byte for byte); a run's sandbox is moved aside or removed after.
    QString box() const { return m_root + QStringLiteral("/box"); }
    void setAside(const Sandbox &sandbox, const QString &name, bool keep) const {
        if (keep)
            QDir().rename(sandbox.root, m_root + u'/' + name);
        else
            QDir(sandbox.root).removeRecursively();
    }
    int randomMoment() {
        return int(m_random.bounded(quint32(std::max<qint64>(1, m_referenceMs))));
    }
    void absorb(const Launch &launch, Outcome &out) const;

    Options m_options;
    Runner m_runner;
    QString m_root;
    QRandomGenerator m_random;
    Reference m_reference;
    qint64 m_referenceMs = 0;
    QList<FileCall> m_calls; // of the main thread
    bool m_traceable = false;
};

void Driver::absorb(const Launch &launch, Outcome &out) const {
    if (launch.end == Launch::End::Exited)
        out.findings.append({fault::kExited, QStringLiteral("the program ended on its own: ") +
                                                 launch.log.right(400)});
    if (launch.end == Launch::End::Stuck)
        out.findings.append(
            {fault::kStuck, QStringLiteral("no progress after %1: %2%3")
                                .arg(seconds(launch.ms), launch.progress.summary(),
                                     launch.log.isEmpty()
                                         ? QString()
                                         : QStringLiteral("; it said: ") + launch.log.right(300))});
}

bool Driver::prepare(QList<Outcome> *outcomes) {
    // The reference, with a second start on the same folder while it runs.
    {
        CrashWorld world(newKey(), m_options.own);
        const Sandbox sandbox = Sandbox::make(box(), world);
        const Launch launch = m_runner.launch(sandbox, KillAt::never(), {}, true);
        if (launch.end != Launch::End::Done) {
            say(QStringLiteral("The undisturbed run did not finish (%1): %2\n%3")
                    .arg(seconds(launch.ms), launch.progress.summary(), launch.log));
            setAside(sandbox, QStringLiteral("undisturbed"), true);
            return false;
        }
        m_referenceMs = launch.ms;
        // A run that stops moving for longer than a whole undisturbed run takes is stuck
        // (never less than a few passes, so a slow moment under load is no failure).
        m_runner.setStallMs(int(std::max<qint64>(6000, launch.ms * 3 / 2)));
        m_reference = referenceOf(sandbox, world);
        Outcome self;
        self.ms = launch.ms;
        if (!launch.secondStart.isEmpty())
            self.findings.append({fault::kTwice, launch.secondStart});
        self.findings += checkRun(sandbox, m_reference, world, &self.notes);
        say(QStringLiteral("undisturbed run: %1, %2 library files%3")
                .arg(seconds(launch.ms))
                .arg(m_reference.library.size())
                .arg(launch.checkedSecondStart && launch.secondStart.isEmpty()
                         ? QStringLiteral("; a second start handed over and ended")
                         : QString()));
        if (!self.findings.isEmpty()) {
            self.scenario.kill = KillAt::never();
            outcomes->append(self);
        }
        // Kept for a look at what an undisturbed run leaves.
        setAside(sandbox, QStringLiteral("undisturbed"), true);
    }

    // The same run under strace: its file operations are the kill points, and its library
    // must equal the reference (or the test's own world is not deterministic).
    m_traceable = straceWorks(m_runner.config().strace);
    if (!m_traceable) {
        say(QStringLiteral("strace is missing or may not trace here: only random moments."));
        return true;
    }
    CrashWorld world(newKey(), m_options.own);
    const Sandbox sandbox = Sandbox::make(box(), world);
    const QString trace = sandbox.root + QStringLiteral("/trace.txt");
    const Launch launch = m_runner.launch(sandbox, KillAt::never(), trace);
    if (launch.end != Launch::End::Done) {
        say(QStringLiteral("The traced undisturbed run did not finish (%1): %2\n%3")
                .arg(seconds(launch.ms), launch.progress.summary(), launch.log));
        setAside(sandbox, QStringLiteral("traced"), true);
        return false;
    }
    const QStringList differences = treeDifferences(m_reference.library, libraryOf(sandbox, world));
    if (!differences.isEmpty()) {
        say(QStringLiteral("Two undisturbed runs left different libraries; the comparison "
                           "would mean nothing:\n  ") +
            differences.join(QStringLiteral("\n  ")));
        setAside(sandbox, QStringLiteral("traced"), true);
        return false;
    }
    int others = 0;
    for (const FileCall &c : readTrace(trace, sandbox.root)) {
        if (c.mainThread)
            m_calls << c;
        else
            ++others;
    }
    say(QStringLiteral("traced run: %1, %2 file operations in the main thread%3")
            .arg(seconds(launch.ms))
            .arg(m_calls.size())
            .arg(others ? QStringLiteral(" (%1 in other threads, not killed at)").arg(others)
                        : QString()));
    setAside(sandbox, QStringLiteral("traced"), true);
    return true;
}

QList<Scenario> Driver::plan() {
    QList<Scenario> out;
    const auto at = [this](const FileCall &c) { return KillAt::before(c.syscall, c.nth, c.label); };
    if (m_options.longRun || !m_options.points.isEmpty()) {
        for (int i = 0; i < m_calls.size(); ++i)
            if (m_options.points.isEmpty() || m_options.points.contains(i + 1))
                out.append({i + 1, at(m_calls[i])});
    } else if (m_traceable) {
        // The short version: the moments where a step hands over to the next.
        const auto first = [this](const std::function<bool(const FileCall &)> &pred, int from = 0) {
            for (int i = from; i < m_calls.size(); ++i)
                if (pred(m_calls[i]))
                    return i;
            return -1;
        };
        const auto has = [](const FileCall &c, const char *text) {
            return c.label.contains(QString::fromUtf8(text));
        };
        QList<int> chosen;
        // The inbox: its audio removed after its result was written, and the state save
        // that follows (the record of the imported recording).
        const int inbox = first([&](const FileCall &c) {
            return c.syscall.startsWith(u"unlink") && has(c, ".pemmo/inbox/") && has(c, ".m4a");
        });
        chosen << inbox;
        if (inbox >= 0)
            chosen << first([&](const FileCall &c) { return has(c, "data/state.json.tmp"); },
                            inbox + 1);
        // A finished download moved into place.
        chosen << first([&](const FileCall &c) { return has(c, ".opus.part"); });
        // A day file that is already there replaced by its new version.
        static const QRegularExpression dayCommit(
            QStringLiteral("^rename\\(\"[^\"]+\", \"(library/每日/[^\"]+\\.md)\""));
        QSet<QString> daysWritten;
        chosen << first([&](const FileCall &c) {
            const QRegularExpressionMatch m = dayCommit.match(c.label);
            if (!m.hasMatch())
                return false;
            if (daysWritten.contains(m.captured(1)))
                return true;
            daysWritten.insert(m.captured(1));
            return false;
        });
        // The raw recording removed once its transcript was collected.
        chosen << first([&](const FileCall &c) {
            return c.syscall.startsWith(u"unlink") && has(c, "data/raw/") && !has(c, ".part");
        });
        for (int i : chosen)
            if (i >= 0 && std::none_of(out.begin(), out.end(),
                                       [i](const Scenario &s) { return s.number == i + 1; }))
                out.append({i + 1, at(m_calls[i])});
    }
    if (m_options.points.isEmpty()) {
        const int randomRuns = m_traceable ? m_options.random : std::max(m_options.random, 6);
        for (int i = 0; i < randomRuns; ++i)
            out.append({int(m_calls.size()) + i + 1, KillAt::after(randomMoment())});
    }
    return out;
}

Outcome Driver::run(const Scenario &scenario) {
    Outcome out;
    out.scenario = scenario;
    QElapsedTimer clock;
    clock.start();
    CrashWorld world(newKey(), m_options.own);
    const Sandbox sandbox = Sandbox::make(box(), world);
    const bool atCall = scenario.kill.kind == KillAt::Kind::Call;
    const Launch first = m_runner.launch(
        sandbox, scenario.kill, atCall ? sandbox.root + QStringLiteral("/trace.txt") : QString());
    out.hit = first.hit;
    bool done = first.end == Launch::End::Done;
    out.reached = !done;
    absorb(first, out);
    int killsLeft = m_options.kills - 1;
    bool stuck = first.end == Launch::End::Stuck;
    while (!done && !stuck && out.restarts < 6) {
        KillAt next = KillAt::never();
        if (scenario.kill.kind == KillAt::Kind::Time && killsLeft > 0) {
            next = KillAt::after(randomMoment());
            --killsLeft;
        }
        const Launch again = m_runner.launch(sandbox, next);
        ++out.restarts;
        done = again.end == Launch::End::Done;
        stuck = again.end == Launch::End::Stuck;
        absorb(again, out);
    }
    // A stuck run is checked too, for what its state file and files say; what its library
    // lacks or its cloud still holds follows from being stuck, so those are left out.
    const QList<Finding> found = checkRun(sandbox, m_reference, world, &out.notes);
    for (const Finding &f : found)
        if (done || f.kind == fault::kRecords || f.kind == fault::kState ||
            f.kind == fault::kSecret)
            out.findings.append(f);
    out.ms = clock.elapsed();
    setAside(sandbox, QStringLiteral("run-%1").arg(scenario.number, 3, 10, QChar(u'0')),
             m_options.keep || !out.findings.isEmpty());
    return out;
}

QString outcomeLine(const Outcome &o, int total) {
    QString head = QStringLiteral("[%1/%2] %3")
                       .arg(o.scenario.number)
                       .arg(total)
                       .arg(o.scenario.kill.describe());
    if (!o.hit.isEmpty() && o.scenario.kill.kind == KillAt::Kind::Call &&
        o.hit != o.scenario.kill.label)
        head += QStringLiteral(" (hit: %1)").arg(o.hit);
    if (!o.reached)
        return head + QStringLiteral(": done before the kill (%1)").arg(seconds(o.ms));
    QString line =
        head + QStringLiteral(": %1 after %2 restart%3 (%4)")
                   .arg(o.findings.isEmpty() ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                   .arg(o.restarts)
                   .arg(o.restarts == 1 ? QString() : QStringLiteral("s"))
                   .arg(seconds(o.ms));
    QHash<QString, int> shownOfKind;
    for (const Finding &f : o.findings) {
        const int n = ++shownOfKind[f.kind];
        if (n <= 4)
            line += QStringLiteral("\n      %1: %2").arg(f.kind, f.detail.left(400));
        else if (n == 5)
            line += QStringLiteral("\n      %1: … and more").arg(f.kind);
    }
    for (const QString &n : o.notes)
        line += QStringLiteral("\n      note: ") + n;
    return line;
}

int summarise(const QList<Outcome> &outcomes, const Driver &driver, qint64 totalMs,
              const QString &root, bool kept) {
    int atCalls = 0, atTimes = 0, reached = 0, failed = 0, twice = 0;
    QMap<QString, QStringList> byKind;
    for (const Outcome &o : outcomes) {
        if (o.scenario.kill.kind == KillAt::Kind::Call)
            ++atCalls;
        else if (o.scenario.kill.kind == KillAt::Kind::Time)
            ++atTimes;
        if (o.reached && o.scenario.kill.kind != KillAt::Kind::Never)
            ++reached;
        if (!o.findings.isEmpty())
            ++failed;
        twice += int(o.notes.size());
        QMap<QString, QStringList> kinds;
        for (const Finding &f : o.findings)
            kinds[f.kind] << f.detail;
        for (auto it = kinds.constBegin(); it != kinds.constEnd(); ++it)
            byKind[it.key()] << QStringLiteral("#%1 %2 — %3")
                                    .arg(o.scenario.number)
                                    .arg(o.scenario.kill.describe(),
                                         it.value().join(QStringLiteral("; ")).left(300));
    }
    say(QString());
    say(QStringLiteral("Crash test: %1 kill points at file operations (of %2 in a run), %3 at "
                       "random moments; %4 killed the program before it was done.")
            .arg(atCalls)
            .arg(driver.calls().size())
            .arg(atTimes)
            .arg(reached));
    say(QStringLiteral("Runs failed: %1 of %2. Undisturbed run %3; all of it took %4.")
            .arg(failed)
            .arg(outcomes.size())
            .arg(seconds(driver.referenceMs()), seconds(totalMs)));
    if (twice)
        say(QStringLiteral("Notes: %1 upload(s) made twice because the kill came while an "
                           "upload was on the way (the service has no way to find it again).")
                .arg(twice));
    if (!byKind.isEmpty()) {
        say(QStringLiteral("Failures by kind:"));
        for (auto it = byKind.constBegin(); it != byKind.constEnd(); ++it) {
            say(QStringLiteral("  %1 (%2 runs):").arg(it.key()).arg(it.value().size()));
            for (const QString &line : it.value())
                say(QStringLiteral("    ") + line);
        }
    }
    if (kept)
        say(QStringLiteral("Sandboxes kept in ") + root);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorela-crash-test"));
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("Kills the program at file operations and random moments and checks "
                       "that a restart finishes every recording with nothing lost."));
    args.addHelpOption();
    const QCommandLineOption longRun(QStringLiteral("long"),
                                     QStringLiteral("Every file operation of a run."));
    const QCommandLineOption random(QStringLiteral("random"),
                                    QStringLiteral("Runs killed at random moments."),
                                    QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the moments."),
                                  QStringLiteral("S"));
    const QCommandLineOption kills(QStringLiteral("kills"), QStringLiteral("Kills per random run."),
                                   QStringLiteral("K"));
    const QCommandLineOption points(QStringLiteral("points"),
                                    QStringLiteral("Only these kill points of the long list."),
                                    QStringLiteral("LIST"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep every sandbox."));
    const QCommandLineOption work(QStringLiteral("work"), QStringLiteral("Where the sandboxes go."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption appPath(QStringLiteral("app"), QStringLiteral("The program to test."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption own(
        QStringLiteral("own"),
        QStringLiteral("The recordings go to the user's own transcription service."));
    for (const auto &o : {longRun, random, seed, kills, points, keep, work, appPath, own})
        args.addOption(o);
    args.process(app);

    Options options;
    options.longRun = args.isSet(longRun);
    options.random = args.isSet(random) ? args.value(random).toInt() : (options.longRun ? 12 : 2);
    options.seed = args.isSet(seed)  ? args.value(seed).toUInt()
                   : options.longRun ? QRandomGenerator::global()->generate()
                                     : 1;
    options.kills = std::max(1, args.isSet(kills) ? args.value(kills).toInt() : 1);
    for (const QString &p : args.value(points).split(u',', Qt::SkipEmptyParts))
        options.points << p.toInt();
    options.keep = args.isSet(keep);
    options.own = args.isSet(own);
    options.app = args.isSet(appPath) ? args.value(appPath)
                                      : QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/vorela-crash-app");
    if (!QFileInfo(options.app).isExecutable()) {
        say(QStringLiteral("The program under test is missing: ") + options.app);
        return 2;
    }

    QTemporaryDir scratch(args.isSet(work)
                              ? args.value(work) + QStringLiteral("/crash-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/vorela-crash-XXXXXX"));
    if (!scratch.isValid()) {
        say(QStringLiteral("No work folder: ") + scratch.errorString());
        return 2;
    }
    scratch.setAutoRemove(false);
    const QString root = scratch.path();
    RunConfig config;
    config.app = options.app;
    config.strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    config.cacheDir = root + QStringLiteral("/cache");
    QDir().mkpath(config.cacheDir);

    QElapsedTimer clock;
    clock.start();
    say(QStringLiteral("Work folder %1, seed %2.").arg(root).arg(options.seed));
    Driver driver(options, config, root);
    QList<Outcome> outcomes;
    if (!driver.prepare(&outcomes)) {
        say(QStringLiteral("Sandboxes kept in ") + root);
        return 2;
    }
    const QList<Scenario> scenarios = driver.plan();
    int total = int(driver.calls().size());
    for (const Scenario &s : scenarios)
        total = std::max(total, s.number);
    for (const Scenario &s : scenarios) {
        outcomes.append(driver.run(s));
        say(outcomeLine(outcomes.last(), total));
    }
    const bool failures = std::any_of(outcomes.begin(), outcomes.end(),
                                      [](const Outcome &o) { return !o.findings.isEmpty(); });
    const bool kept = options.keep || failures;
    const int rc = summarise(outcomes, driver, clock.elapsed(), root, kept);
    if (!kept)
        QDir(root).removeRecursively();
    return rc;
}
