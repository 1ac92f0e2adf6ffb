// Measures the window with big libraries.
//
// Start-up: the program's start (the same startProgram as PemmoVorela, offscreen, with a
// simulated radio that finds no card and secrets in memory) in fresh processes, from just
// before the process is started to the end of the window's first painted frame, and the
// resident memory then and two seconds later, when the search index held the whole library
// (if it did within those two seconds), and the CPU of the save that ends an idle pass (with
// the window listening); synthetic libraries of heavy use (8
// recordings a day, 4 scenes each, 20-minute transcripts) of 30 and 365 days.
//
//   app_start [--days 30,365] [--runs 5] [--root /tmp/vorela-bench] [--fixture] [--no-index]
//
// --no-index removes the search file before every start (a first start: it is made from
// nothing); otherwise each start finds the one the start before left.
//
// VORELA_STALLS=<ms> in the environment names, on stderr, each event of the UI thread that took
// longer than that (what a stall was), and where the longest stall so far lay; VORELA_SHOT=<file>
// saves the window as it stands once the library is searchable.
//
// --fixture uses the fixture library instead (ordinary days: three or four scenes a day,
// short transcripts, notes and day files on disk).
//
// Browsing: one process on the 10,016-scene library (313 days): switching to another day and
// showing search results (the debounce left out), each until the window has painted it, and
// "then": the longest turn of the event loop in the idle time after it (the rest of the results,
// the rest of a transcript), the longest the window would not answer meanwhile.
//
//   app_start --browse [--runs 15] [--root /tmp/vorela-bench]

#include "app/program.h"
#include "app/vorela_app.h"
#include "core/storage/store.h"
#include "lib/measure.h"
#include "platform/qt/qt_audio_player.h"
#include "platform/qt/qt_desktop.h"
#include "support/async.h"
#include "support/card/fake_ble_central.h"
#include "support/library/fixture_library.h"
#include "support/platform/fake_credential_store.h"
#include "support/platform/fake_login_item.h"
#include "support/platform/fake_notifier.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace vorela;
using namespace vorela::bench;
using vorela::test::FakeBleCentral;
using vorela::test::FakeCredentialStore;
using vorela::test::FakeLoginItem;
using vorela::test::FakeNotifier;

namespace {

constexpr int kLines = 240;

QString libraryDir(const QString &root, int days) {
    return root + QStringLiteral("/d%1-l%2").arg(days).arg(kLines);
}

// The services the way the program makes them, with a radio, keyring, notices and login
// entry of our own.
struct BenchServices {
    FakeBleCentral central;
    FakeCredentialStore credentials;
    QtAudioPlayer audio;
    QtDesktop desktop;
    FakeNotifier notifier;
    FakeLoginItem loginItem;
    Services services() {
        return {&central, &credentials, &desktop, &audio, &notifier, &loginItem};
    }
};

std::function<std::unique_ptr<QSettings>()> frameIn(const QTemporaryDir &dir) {
    const QString file = dir.filePath(QStringLiteral("frame.ini"));
    return [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
}

// Reports once the main window has painted its first frame.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(std::function<void()> done) : m_done(std::move(done)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (!m_seen && e->type() == QEvent::Paint && qobject_cast<MainWindow *>(o)) {
            m_seen = true;
            // The children paint in the same pass; the frame is done when control is back.
            QTimer::singleShot(0, this, [this] { m_done(); });
        }
        return false;
    }

private:
    std::function<void()> m_done;
    bool m_seen = false;
};

int startChild(const QString &dataDir, double spawnedAt) {
    BenchServices services;
    QTemporaryDir frame;
    Program program;
    program.frameSettings = frameIn(frame);
    StartupOptions options;
    options.services = services.services();
    options.dataDir = dataDir;
    double firstFrame = 0;
    double cpuFirst = 0;
    qint64 rssFirst = 0;
    qint64 rssLater = 0;
    qint64 rssWarm = -1;
    double searchable = -1;
    double loadedAt = -1;
    double lastTick = -1;
    double longestStall = 0;
    double stallWarming = 0; // from the end of the saves below until searchable
    double *stallInto = &longestStall;
    double idleSave = -1;
    QTimer poll;
    FirstFrame watch([&] {
        firstFrame = monotonicMs() - spawnedAt;
        cpuFirst = threadCpuMs(); // the UI thread alone: the older results load in a worker
        rssFirst = statusKb("VmRSS:");
        // When the search index holds the whole library (made while idle after start).
        // When the older results are all in, and the longest the UI thread went without
        // handling a 5 ms timer (a stall) after the first frame.
        QObject::connect(&poll, &QTimer::timeout, qApp, [&] {
            const double now = monotonicMs();
            if (lastTick >= 0 && now - lastTick > *stallInto) {
                *stallInto = now - lastTick;
                if (qEnvironmentVariableIsSet("VORELA_STALLS"))
                    std::fprintf(stderr, "longest so far %.1f ms: from %.0f to %.0f\n",
                                 now - lastTick, lastTick, now);
            }
            lastTick = now;
            auto *root =
                program.window ? qobject_cast<VorelaApp *>(program.window->content()) : nullptr;
            if (searchable < 0 && root && root->home()->searchService()->warm())
                searchable = now - spawnedAt;
            if (loadedAt < 0 && program.core && !program.core->store->loading())
                loadedAt = now - spawnedAt;
        });
        poll.start(5);
        QTimer::singleShot(2000, qApp, [&] {
            poll.stop(); // the saves below are measured on their own, not as a stall
            rssLater = statusKb("VmRSS:");
            // The save that ends an idle pass, with every listener the window has.
            QList<double> cpu;
            if (program.core) {
                for (int i = 0; i < 5; ++i) {
                    const double c0 = cpuMs();
                    vorela::test::run(program.core->store->save());
                    cpu << cpuMs() - c0;
                }
                idleSave = median(cpu);
            }
            // Then what the program holds once the whole library is searchable (the index
            // is made a slice at a time while idle): polled until then, 60 s at most, and the
            // longest stall meanwhile.
            lastTick = -1;
            stallInto = &stallWarming;
            poll.start(5);
            auto *settled = new QTimer(qApp);
            QObject::connect(settled, &QTimer::timeout, qApp, [&, settled, since = monotonicMs()] {
                auto *root =
                    program.window ? qobject_cast<VorelaApp *>(program.window->content()) : nullptr;
                const bool warm = root && root->home()->searchService()->warm();
                if (warm || monotonicMs() - since > 60000) {
                    settled->stop();
                    poll.stop();
                    if (warm) {
                        rssWarm = statusKb("VmRSS:");
                        if (searchable < 0)
                            searchable = monotonicMs() - spawnedAt;
                    }
                    if (qEnvironmentVariableIsSet("VORELA_SHOT") && program.window)
                        program.window->grab().save(qEnvironmentVariable("VORELA_SHOT"));
                    qApp->quit();
                }
            });
            settled->start(20);
        });
    });
    startProgram(&program, options);
    QApplication::exec();
    std::printf(
        "first_frame_ms=%.1f cpu_ms=%.1f rss_first_kb=%lld rss_later_kb=%lld "
        "hwm_kb=%lld scenes=%lld searchable_ms=%.1f idle_save_cpu_ms=%.2f cpu_first_ms=%.1f "
        "loaded_ms=%.1f stall_ms=%.1f rss_warm_kb=%lld stall_warming_ms=%.1f\n",
        firstFrame, cpuMs(), rssFirst, rssLater, statusKb("VmHWM:"),
        program.core ? static_cast<long long>(program.core->store->scenes().size()) : -1,
        searchable, idleSave, cpuFirst, loadedAt, longestStall, rssWarm, stallWarming);
    std::fflush(stdout);
    std::_Exit(0); // the process's objects live until it ends, as in the program
}

// The data folder of a library of `days` days, written once under root.
QString dataFolder(const QString &root, int days, bool fixture) {
    if (!fixture) {
        LibraryShape shape;
        shape.days = days;
        shape.linesPerRecording = kLines;
        const QString dir = libraryDir(root, days);
        cachedLibrary(dir, shape);
        // As after an earlier run of the program: the scene cache is written (a start that
        // quits within seconds would never finish the background read that writes it).
        FakeCredentialStore credentials;
        Store earlier(dir + QStringLiteral("/data"));
        vorela::test::run(earlier.load());
        return dir + QStringLiteral("/data");
    }
    const QString dir = root + QStringLiteral("/fixture-%1").arg(days);
    const QString data = dir + QStringLiteral("/data");
    if (!QFileInfo::exists(dir + QStringLiteral("/.complete"))) {
        QDir(dir).removeRecursively();
        FakeCredentialStore credentials;
        vorela::test::FixtureLibraryShape shape;
        shape.days = days;
        shape.lastDay = QDate(2026, 6, 30);
        vorela::test::run(
            vorela::test::writeFixtureLibrary(data, dir + QStringLiteral("/library"), shape));
        QFile(dir + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
    }
    return data;
}

int startParent(const QList<int> &sizes, int runs, const QString &root, bool fixture,
                bool noIndex) {
    std::printf("%6s %7s %14s %12s %14s %14s %10s %13s %13s %13s %10s %9s %16s %17s\n", "days",
                "scenes", "first frame ms", "cpu ms", "RSS then MB", "RSS +2 s MB", "peak MB",
                "searchable ms", "idle save ms", "UI cpu@frame", "loaded ms", "stall ms",
                "RSS searchable MB", "stall warming ms");
    for (int days : sizes) {
        const QString data = dataFolder(root, days, fixture);
        QList<double> frame, cpu, rss, later, peak, searchable, idle, cpuFirst, loaded, stall, warm,
            stallWarming;
        double scenes = 0;
        for (int r = 0; r < runs; ++r) {
            if (noIndex) // a first start: the search file is made from nothing
                QFile::remove(data + QStringLiteral("/search.index"));
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const double at = monotonicMs();
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), data, QString::number(at, 'f', 3)});
            p.waitForFinished(-1);
            const auto v = parseFigures(p.readAllStandardOutput());
            frame << v.value(QStringLiteral("first_frame_ms"));
            cpu << v.value(QStringLiteral("cpu_ms"));
            rss << v.value(QStringLiteral("rss_first_kb")) / 1024.0;
            later << v.value(QStringLiteral("rss_later_kb")) / 1024.0;
            peak << v.value(QStringLiteral("hwm_kb")) / 1024.0;
            searchable << v.value(QStringLiteral("searchable_ms"));
            idle << v.value(QStringLiteral("idle_save_cpu_ms"));
            cpuFirst << v.value(QStringLiteral("cpu_first_ms"));
            loaded << v.value(QStringLiteral("loaded_ms"));
            stall << v.value(QStringLiteral("stall_ms"));
            warm << v.value(QStringLiteral("rss_warm_kb")) / 1024.0;
            stallWarming << v.value(QStringLiteral("stall_warming_ms"));
            scenes = v.value(QStringLiteral("scenes"));
        }
        // Searchable: -1 when the index was not whole within a minute (to 20 ms after the
        // first two seconds).
        // Loaded: when the older results were all in (-1: not within the two seconds); stall:
        // the longest the UI thread was busy without a break in the two seconds after the first
        // frame. RSS searchable: resident memory once the index holds the whole library
        // (negative: not within a minute). Stall warming: the same longest stretch from the
        // end of the idle saves until the index holds the whole library.
        std::printf("%6d %7.0f %14.0f %12.0f %14.1f %14.1f %10.1f %13.0f %13.2f %13.0f %10.0f "
                    "%9.0f %16.1f %17.0f\n",
                    days, scenes, median(frame), median(cpu), median(rss), median(later),
                    median(peak), median(searchable), median(idle), median(cpuFirst),
                    median(loaded), median(stall), median(warm), median(stallWarming));
        std::fflush(stdout);
    }
    return 0;
}

// Runs f, then lets the home screen rebuild and the window paint; wall and CPU ms, taken when
// the window's paint of the change is done, as the event loop runs it (the posted events
// before it, in their order; what queues behind the paint is not counted).
struct Timing {
    double wall;
    double cpu;
    double after; // the longest event in the idle time that follows (ms)
};

// Paints the window when its paint request comes and notes the time right after it.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *window, QElapsedTimer *clock, double cpu0)
        : m_window(window), m_clock(clock), m_cpu0(cpu0) {
        window->installEventFilter(this);
    }
    ~PaintWatch() override { m_window->removeEventFilter(this); }
    std::optional<Timing> done;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o != m_window || e->type() != QEvent::UpdateRequest || done)
            return false;
        m_window->removeEventFilter(this);
        QCoreApplication::sendEvent(m_window, e);
        done = Timing{double(m_clock->nsecsElapsed()) / 1e6, cpuMs() - m_cpu0, 0};
        return true;
    }

private:
    QWidget *m_window;
    QElapsedTimer *m_clock;
    double m_cpu0;
};

template <typename F> Timing painted(Home *home, QWidget *window, F f) {
    bool rebuilt = false;
    const QMetaObject::Connection c =
        QObject::connect(home, &Home::rebuilt, home, [&rebuilt] { rebuilt = true; });
    QElapsedTimer t;
    t.start();
    const double c0 = cpuMs();
    f();
    while (!rebuilt)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
    Timing done{};
    {
        PaintWatch watch(window, &t, c0);
        while (!watch.done && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watch.done) {
            done = *watch.done;
        } else { // nothing asked for a paint
            window->repaint();
            done = Timing{double(t.nsecsElapsed()) / 1e6, cpuMs() - c0, 0};
        }
    }
    // Work left for later (the rest of a transcript, the rest of the results) runs before the
    // next measured step, as it would before the user's next click; its longest turn of the
    // event loop (one pass over what is due, as the loop runs it between input events) is the
    // longest the window would not answer meanwhile.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 150) {
        const qint64 before = idle.nsecsElapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        done.after = std::max(done.after, double(idle.nsecsElapsed() - before) / 1e6);
    }
    return done;
}

int browse(int runs, const QString &root) {
    BenchServices services;
    LibraryShape shape;
    shape.days = 313;
    shape.linesPerRecording = kLines;
    const QString dir = libraryDir(root, shape.days);
    cachedLibrary(dir, shape);

    QTemporaryDir frame;
    Program program;
    program.frameSettings = frameIn(frame);
    StartupOptions options;
    options.services = services.services();
    options.dataDir = dir + QStringLiteral("/data");
    options.startSync = false;
    vorela::test::run(startProgram(&program, options));
    auto *root_ = qobject_cast<VorelaApp *>(program.window->content());
    Home *home = root_->home();
    QWidget *window = program.window;
    home->setSearchDelay(0);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    std::printf("resident memory after start %.1f MB\n", double(statusKb("VmRSS:")) / 1024);
    // The search index is made while idle after start: how long until it is ready, and the
    // longest stretch the event loop was held by one slice.
    {
        home->searchService()->warmTimer()->setInterval(0);
        QElapsedTimer t;
        t.start();
        double longest = 0;
        while (!home->searchService()->warm()) {
            const qint64 before = t.nsecsElapsed();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, double(t.nsecsElapsed() - before) / 1e6);
        }
        std::printf("search index made while idle in %.0f ms, longest slice %.1f ms; "
                    "resident memory %.1f MB\n",
                    double(t.nsecsElapsed()) / 1e6, longest, double(statusKb("VmRSS:")) / 1024);
    }
    const SceneGroups days = program.core->store->days();
    std::printf("%lld scenes, %lld days\n",
                static_cast<long long>(program.core->store->scenes().size()),
                static_cast<long long>(days.size()));

    QList<double> wall, cpu, after;
    for (int i = 0; i < runs; ++i) {
        const QString day = days[(i * 37 + 11) % days.size()].first;
        const Timing t = painted(home, window, [&] { home->pickDay(day); });
        wall << t.wall;
        cpu << t.cpu;
        after << t.after;
    }
    std::printf("%-28s %10s %10s %10s\n", "", "wall ms", "cpu ms", "then ms");
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "switch day", median(wall), median(cpu),
                median(after));

    const auto search = [&](const char *label, const QString &query) {
        QList<double> w, c, a;
        Timing first{};
        for (int i = 0; i < runs; ++i) {
            const Timing t = painted(home, window, [&] { home->typeSearch(query); });
            if (i == 0)
                first = t;
            w << t.wall;
            c << t.cpu;
            a << t.after;
            painted(home, window, [&] { home->clearSearch(); });
        }
        std::printf("%-28s %10.1f %10.1f %10.1f   (first %.1f / %.1f)\n", label, median(w),
                    median(c), median(a), first.wall, first.cpu);
    };
    search("search, rare term", QStringLiteral("复购率"));
    search("search, common term", QStringLiteral("客户"));
    search("search, three terms", QStringLiteral("王总 合同 下周"));
    std::printf("resident memory %.1f MB (peak %.1f MB)\n", double(statusKb("VmRSS:")) / 1024,
                double(statusKb("VmHWM:")) / 1024);
    std::fflush(stdout);
    std::_Exit(0);
}

// With VORELA_STALLS=<ms> in the environment, each event of the UI thread's own loop that
// takes longer than that is named on stderr (its receiver, the receiver's parent, the event
// type, the UI thread's CPU time in it): what a stall in the figures above was.
class StallTracer : public QApplication {
public:
    StallTracer(int &argc, char **argv)
        : QApplication(argc, argv), m_limitMs(qEnvironmentVariableIntValue("VORELA_STALLS")) {}
    bool notify(QObject *receiver, QEvent *event) override {
        if (m_limitMs <= 0 || m_depth > 0)
            return QApplication::notify(receiver, event);
        const double at = monotonicMs();
        const double cpu = threadCpuMs();
        const int type = event->type();
        QByteArray name = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            name += " " + receiver->objectName().toUtf8();
        const QByteArray parent = receiver->parent()
                                      ? QByteArray(receiver->parent()->metaObject()->className())
                                      : QByteArray();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double took = monotonicMs() - at;
        if (took > m_limitMs)
            std::fprintf(stderr, "stall %.1f ms (cpu %.1f ms): event %d to %s (in %s) at %.0f\n",
                         took, threadCpuMs() - cpu, type, name.constData(), parent.constData(), at);
        return done;
    }

private:
    int m_limitMs;
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StallTracer app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vorela"));
    QCoreApplication::setApplicationName(QStringLiteral("vorela-bench"));
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QStringLiteral("--child"))
        return startChild(args[2], args[3].toDouble());

    QList<int> sizes{30, 365};
    int runs = 0;
    bool browsing = false;
    bool fixture = false;
    bool noIndex = false;
    QString root = QDir::tempPath() + QStringLiteral("/vorela-bench");
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--browse")) {
            browsing = true;
        } else if (args[i] == QStringLiteral("--fixture")) {
            fixture = true;
        } else if (args[i] == QStringLiteral("--no-index")) {
            noIndex = true;
        } else if (i + 1 < args.size() && args[i] == QStringLiteral("--days")) {
            sizes.clear();
            for (const QString &s : args[++i].split(u','))
                sizes << s.toInt();
        } else if (i + 1 < args.size() && args[i] == QStringLiteral("--runs")) {
            runs = args[++i].toInt();
        } else if (i + 1 < args.size() && args[i] == QStringLiteral("--root")) {
            root = args[++i];
        }
    }
    if (browsing)
        return browse(runs > 0 ? runs : 15, root);
    return startParent(sizes, runs > 0 ? runs : 5, root, fixture, noIndex);
}
