// vorela-twin-test: one library on two computers, kept in step by Syncthing. Two real
// Syncthing instances on loopback share the library folder of two sandbox HOMEs; the real
// program (vorela-crash-app) runs on each, against one cloud and one model served from this
// process. The user's week, as it is tried:
//
//   1. the first day: A's card is synced, then B's (the other program keeps running);
//   2. both programs restart;
//   3. the second day: A's card; then, while A is offline, B's card (both cards hold a
//      REC0007) and the user's own paragraph typed into 甲公司.md on B, and A analyses a
//      甲公司 recording again (both changes are scanned before the two meet again, so they
//      surely overlap: no timing decides the outcome);
//   4. A's library is moved to another folder (the program and Syncthing pointed there);
//   5. the long version repeats a new analysis against a hand edit, and 2, for more rounds,
//      the machines taking turns.
//
// Then it counts what a user would find (conflict copies, lost entries and sections, the
// user's paragraph, phantom and missing scenes, the subject list the model saw, note links,
// both REC0007 audios, temporaries that travelled) and prints the table.
//
//   vorela-twin-test --app PATH --mcp PATH [--long] [--rounds N] [--work DIR] [--keep]
//   VORELA_TWIN_LONG=1      the long version
//   VORELA_TWIN_ASSERT=1    exit 1 unless every count is zero (=0: print only; unset: the
//                           default, kAssertByDefault below)
//
// Exit code: 0 passed (or printed only), 1 a count is not zero while asserting, 2 the test
// itself could not run, 77 syncthing is not installed (skipped).
#include "twin_machine.h"
#include "twin_syncthing.h"
#include "twin_tally.h"
#include "twin_world.h"

#include "core/library/library.h"
#include "core/storage/files.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vorela;
using namespace vorela::test;

namespace {

QElapsedTimer g_clock;

void say(const QString &text) {
    std::fprintf(stdout, "[%5.1f s] %s\n", double(g_clock.elapsed()) / 1000.0,
                 text.toUtf8().constData());
    std::fflush(stdout);
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(const QString &why) {
    if (!why.isEmpty())
        throw Failure(why.toStdString());
}

// Whether the counts are asserted when VORELA_TWIN_ASSERT is not set (=0 only prints).
constexpr bool kAssertByDefault = true;

bool envOn(const char *name, bool fallback = false) {
    if (!qEnvironmentVariableIsSet(name))
        return fallback;
    const QByteArray v = qgetenv(name);
    return !v.isEmpty() && v != "0";
}

class Scenario {
public:
    Scenario(QString root, Programs programs, QString syncthing)
        : m_root(std::move(root)), m_world(QStringLiteral("sk-twin-0123456789abcdef")),
          m_a(QStringLiteral("A"), 0, m_root + QStringLiteral("/A"), programs),
          m_b(QStringLiteral("B"), 1, m_root + QStringLiteral("/B"), programs),
          m_sa(syncthing, m_root + QStringLiteral("/A/syncthing"), QStringLiteral("A")),
          m_sb(syncthing, m_root + QStringLiteral("/B/syncthing"), QStringLiteral("B")) {}

    void run(int rounds);
    QList<TallyRow> count();
    void shutDown() {
        m_a.stop();
        m_b.stop();
        m_sa.stop();
        m_sb.stop();
    }

private:
    void tick() {
        if (++m_ticks % 10 == 0) { // the engines' events, before their buffers wrap
            m_sa.collectEvents();
            m_sb.collectEvents();
        }
    }
    std::function<void()> ticker() {
        return [this] { tick(); };
    }
    void settleBoth(const QString &after) {
        check(settle(m_sa, m_sb));
        say(QStringLiteral("in sync after ") + after);
    }
    // A machine syncs its card: the program restarted on it (the card is read at start) and
    // run until every recording is done.
    void syncCard(Machine &m, int round) {
        m.stop();
        m.putOnCard(round);
        m.start();
        check(m.waitDone(60000, ticker()));
        say(QStringLiteral("%1 finished its card of day %2").arg(m.name()).arg(round + 1));
    }
    void restartBoth() {
        m_a.stop();
        m_b.stop();
        m_a.start();
        m_b.start();
        m_a.idlePasses(3, ticker());
        say(QStringLiteral("both programs restarted"));
    }
    // What a running window shows once the other machine's work has arrived: every scene
    // of every recording handed in so far, after a pass or two to take them in.
    void snapshot(Machine &m, const QString &where) {
        m.idlePasses(2, ticker());
        QSet<QString> expected;
        for (const TwinRecording &r : twinRecordings())
            if ((r.machine == 0 ? m_a : m_b).roundsHandedIn() > r.round)
                for (const DemoScene &s : r.script.scenes)
                    expected.insert(s.title);
        m_shown.append({where, m.windowScenes(), expected});
    }
    // While the two machines cannot see each other: `meanwhile` on the other machine (its
    // card synced, say), the user's paragraph typed into the subject file there, and a new
    // analysis of `stem` here; then they meet again.
    void reanalyseWhileEdited(Machine &analyses, Syncthing &offline, Machine &edits,
                              const QString &stem, int round,
                              const std::function<void()> &meanwhile = {});

    QString m_root;
    TwinWorld m_world;
    Machine m_a, m_b;
    Syncthing m_sa, m_sb;
    int m_ticks = 0;
    QList<Shown> m_shown;
};

void Scenario::reanalyseWhileEdited(Machine &analyses, Syncthing &offline, Machine &edits,
                                    const QString &stem, int round,
                                    const std::function<void()> &meanwhile) {
    Syncthing &other = &offline == &m_sa ? m_sb : m_sa;
    analyses.stop();
    // The two machines lose sight of each other; both go on scanning what changes.
    offline.setPeerPaused(other, true);
    if (meanwhile)
        meanwhile();
    // The user types a paragraph of their own at the end of the subject file.
    const QString file = Library(edits.library()).subjectFile(kSubject);
    QFile f(file);
    if (!f.open(QIODevice::Append))
        throw Failure("could not edit the subject file");
    const QString paragraph =
        round == 0 ? kUserParagraph : QStringLiteral("第%1次补充：门店要的是培训。").arg(round);
    f.write((u"\n"_qs + paragraph + u"\n"_qs).toUtf8());
    f.close();
    analyses.markForAnalysis(stem);
    const int cutsBefore = m_world.cutRequests();
    analyses.start();
    check(analyses.waitDone(60000, ticker()));
    if (m_world.cutRequests() == cutsBefore)
        throw Failure("the new analysis never asked the model");
    // Both changes are in their machine's index before the two see each other again.
    check(m_sa.waitScanned());
    check(m_sb.waitScanned());
    offline.setPeerPaused(other, false);
    say(QStringLiteral("%1 analysed %2 again while the user edited %3.md on %4")
            .arg(analyses.name(), stem, kSubject, edits.name()));
    settleBoth(QStringLiteral("the new analysis and the edit"));
}

void Scenario::run(int rounds) {
    for (Machine *m : {&m_a, &m_b})
        m->make(m_world);
    m_sa.generate();
    m_sb.generate();
    for (int attempt = 1;; ++attempt) {
        try {
            m_sa.configure(m_sb, m_a.library());
            m_sb.configure(m_sa, m_b.library());
            m_sa.start();
            m_sb.start();
            break;
        } catch (const std::exception &e) {
            m_sa.stop();
            m_sb.stop();
            if (attempt == 3)
                throw;
            say(QStringLiteral("Syncthing did not start (%1); again on other ports")
                    .arg(QString::fromUtf8(e.what())));
            m_sa.pickPorts();
            m_sb.pickPorts();
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (!(m_sa.connectedTo(m_sb) && m_sb.connectedTo(m_sa))) {
        if (clock.elapsed() > 30000)
            throw Failure("the two Syncthing instances did not connect: " +
                          m_sa.logTail().toStdString());
        pumpFor(200);
    }
    say(QStringLiteral("Syncthing A (%1) and B (%2) connected on 127.0.0.1")
            .arg(m_sa.syncPort())
            .arg(m_sb.syncPort()));
    settleBoth(QStringLiteral("start"));

    // The first day: A's card, then B's while A's program keeps running.
    syncCard(m_a, 0);
    settleBoth(QStringLiteral("A's first day"));
    syncCard(m_b, 0);
    settleBoth(QStringLiteral("B's first day"));
    restartBoth();
    settleBoth(QStringLiteral("the restarts"));
    // The second day; B's card also names a file REC0007.
    syncCard(m_a, 1);
    settleBoth(QStringLiteral("A's second day"));
    snapshot(m_b, QStringLiteral("B's window after A's second day"));
    // A is offline (a laptop on the road) while B syncs its card of the second day and the
    // user edits 甲公司.md there; A analyses one of its 甲公司 recordings again meanwhile.
    reanalyseWhileEdited(m_a, m_sa, m_b, QStringLiteral("REC0005"), 0,
                         [this] { syncCard(m_b, 1); });
    snapshot(m_a, QStringLiteral("A's window once B's second day arrived"));

    // A's library moves; Syncthing is pointed at the new place, as is the program.
    m_a.stop();
    m_sa.setFolder(Json{{"paused", true}});
    const QString moved = m_a.box().home() + QStringLiteral("/同步/阿禾录音卡");
    m_a.moveLibrary(moved);
    m_sa.setFolder(Json{{"path", toStd(moved)}, {"paused", false}});
    m_a.start();
    m_a.idlePasses(3, ticker());
    say(QStringLiteral("A's library moved to ") + moved);
    settleBoth(QStringLiteral("the move"));

    for (int round = 1; round < rounds; ++round) {
        const bool onA = round % 2 == 0;
        reanalyseWhileEdited(onA ? m_a : m_b, onA ? m_sa : m_sb, onA ? m_b : m_a,
                             onA ? QStringLiteral("REC0001") : QStringLiteral("REC0003"), round);
        restartBoth();
        settleBoth(QStringLiteral("round %1's restarts").arg(round + 1));
    }
    // Both running: each window has had a pass to take in what arrived last, and the shared
    // files of what it took in have been derived once the folder was quiet (3 s).
    m_a.idlePasses(7, ticker());
}

QList<TallyRow> Scenario::count() {
    TallyInput in;
    in.machines = {&m_a, &m_b};
    in.shown = m_shown;
    in.shown.append({QStringLiteral("A's window at the end"), m_a.windowScenes(), {}});
    in.shown.append({QStringLiteral("B's window at the end"), m_b.windowScenes(), {}});
    m_a.stop();
    m_b.stop();
    check(settle(m_sa, m_sb));
    m_sa.collectEvents();
    m_sb.collectEvents();
    const QString from = twinRecordings().first().day.toString(Qt::ISODate);
    const QString to = twinRecordings().last().day.toString(Qt::ISODate);
    in.shown.append({QStringLiteral("vorela-mcp on A"), m_a.mcpScenes(from, to), {}});
    in.shown.append({QStringLiteral("vorela-mcp on B"), m_b.mcpScenes(from, to), {}});
    in.engines = {&m_sa, &m_sb};
    say(QStringLiteral("Syncthing brought %1 changes to A and %2 to B")
            .arg(m_sa.pulled().size())
            .arg(m_sb.pulled().size()));
    in.uploads = m_world.uploads();
    in.conflictSubjectPrompts = m_world.conflictSubjectPrompts();
    in.conflictSubjectSamples = m_world.conflictSubjectSamples();
    return tally(in);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    g_clock.start();
    QCommandLineParser args;
    args.addHelpOption();
    const QCommandLineOption appOpt(QStringLiteral("app"), QStringLiteral("vorela-crash-app"),
                                    QStringLiteral("PATH"));
    const QCommandLineOption mcpOpt(QStringLiteral("mcp"), QStringLiteral("vorela-mcp"),
                                    QStringLiteral("PATH"));
    const QCommandLineOption longOpt(QStringLiteral("long"), QStringLiteral("more rounds"));
    const QCommandLineOption roundsOpt(QStringLiteral("rounds"), QStringLiteral("rounds"),
                                       QStringLiteral("N"));
    const QCommandLineOption workOpt(
        QStringLiteral("work"), QStringLiteral("where the sandboxes go"), QStringLiteral("DIR"));
    const QCommandLineOption keepOpt(QStringLiteral("keep"), QStringLiteral("keep the sandboxes"));
    for (const auto &o : {appOpt, mcpOpt, longOpt, roundsOpt, workOpt, keepOpt})
        args.addOption(o);
    args.process(app);

    const auto syncthing = Syncthing::program();
    if (!syncthing) {
        std::fprintf(stdout, "SKIPPED: syncthing is not installed (scripts/setup installs "
                             "Debian's package); the two-machine test needs it.\n");
        return 77;
    }
    if (!args.isSet(appOpt) || !args.isSet(mcpOpt)) {
        std::fprintf(stderr, "vorela-twin-test: --app and --mcp are needed\n");
        return 2;
    }
    const bool longRun = args.isSet(longOpt) || envOn("VORELA_TWIN_LONG");
    const int rounds =
        args.isSet(roundsOpt) ? std::max(1, args.value(roundsOpt).toInt()) : (longRun ? 6 : 1);
    const bool asserting = envOn("VORELA_TWIN_ASSERT", kAssertByDefault);

    QTemporaryDir temp(args.isSet(workOpt) ? args.value(workOpt) + QStringLiteral("/twin-XXXXXX")
                                           : QDir::tempPath() + QStringLiteral("/twin-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "vorela-twin-test: no work folder\n");
        return 2;
    }
    Programs programs;
    programs.app = args.value(appOpt);
    programs.mcp = args.value(mcpOpt);
    programs.cacheDir = temp.path() + QStringLiteral("/cache");
    QDir().mkpath(programs.cacheDir);

    say(QStringLiteral("%1 version, %2 round(s), in %3")
            .arg(longRun ? u"long"_qs : u"short"_qs)
            .arg(rounds)
            .arg(temp.path()));
    Scenario scenario(temp.path(), programs, *syncthing);
    QList<TallyRow> rows;
    try {
        scenario.run(rounds);
        rows = scenario.count();
    } catch (const std::exception &e) {
        scenario.shutDown();
        temp.setAutoRemove(false);
        std::fprintf(stdout, "The test could not run: %s\nSandboxes kept in %s\n", e.what(),
                     temp.path().toUtf8().constData());
        return 2;
    }
    scenario.shutDown();

    std::fprintf(stdout, "\n%s\n", tableOf(rows).toUtf8().constData());
    int bad = 0;
    for (const TallyRow &r : rows)
        bad += r.bad != 0;
    if (args.isSet(keepOpt) || (bad && asserting)) {
        temp.setAutoRemove(false);
        std::fprintf(stdout, "Sandboxes kept in %s\n", temp.path().toUtf8().constData());
    }
    if (bad == 0) {
        std::fprintf(stdout, "Every count is zero.\n");
        return 0;
    }
    if (!asserting) {
        std::fprintf(stdout,
                     "%d of %zu counts are not zero; not asserted (VORELA_TWIN_ASSERT=1 "
                     "makes them fail the test).\n",
                     bad, size_t(rows.size()));
        return 0;
    }
    std::fprintf(stdout, "FAILED: %d of %zu counts are not zero.\n", bad, size_t(rows.size()));
    return 1;
}
