// The 20 MB card pull through the real Qt Bluetooth stack: QtBleCentral, Qt's BlueZ D-Bus
// backend, a private system bus and the fake BlueZ with the simulated card behind it; next to
// it, as the baseline of the same run, the same pull through the fake central. Prints MB/s
// and CPU milliseconds per MB of the app's side, medians of several runs.
//
// The fake BlueZ answers on a thread of this process, so the app's CPU is the process's
// minus that thread's. Qt D-Bus reads and writes both ends of the bus on one shared thread,
// whose work is counted on the app's side: the figure is an upper bound. dbus-daemon runs
// in its own process and is not counted.
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "lib/measure.h"
#include "platform/qt/qt_ble_central.h"
#include "support/async.h"
#include "support/card/fake_ble_central.h"
#include "support/card/fake_bluez.h"
#include "support/card/simulated_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace vorela;
using namespace vorela::test;
using vorela::bench::median;

namespace {

constexpr int kSize = 20 * 1000 * 1000;
constexpr int kRuns = 3;

struct Figures {
    double mbps = 0;
    double cpuMsPerMB = 0;
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QByteArray content() {
    QByteArray b(kSize, Qt::Uninitialized);
    quint32 x = 1;
    for (int i = 0; i < kSize; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// One pull of the card's file through central into sink; cardCpu gives the CPU the card's
// side used meanwhile (0 when it runs on the app's thread).
Figures pull(BleCentral *central, const QString &id, const QString &sink,
             const std::function<double()> &cardCpu) {
    BleLinkLimits fast;
    fast.scanCheck = std::chrono::milliseconds(5);
    CardClient client(run(BleLink::find(central, id, fast)));
    QFile::remove(sink);
    QElapsedTimer wall;
    const double cpu0 = processCpuMs(), card0 = cardCpu();
    wall.start();
    run(client.download({QStringLiteral("BENCH.opus"), quint32(kSize), 0}, sink, {}));
    const double secs = wall.nsecsElapsed() / 1e9;
    const double cpu = processCpuMs() - cpu0 - (cardCpu() - card0);
    run(client.close());
    if (QFileInfo(sink).size() != kSize)
        std::fprintf(stderr, "download incomplete\n");
    return {kSize / 1e6 / secs, cpu / (kSize / 1e6)};
}

void prepare(SimulatedCard &card, const QByteArray &data) {
    card.setMtu(247);
    card.setDataChunk(244);
    card.addFile(QStringLiteral("BENCH.opus"), data);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QByteArray data = content();
    QTemporaryDir dir;
    const QString sink = dir.filePath(QStringLiteral("bench.part"));

    QList<double> fMbps, fCpu, qMbps, qCpu;
    {
        FakeBleCentral central;
        SimulatedCard card(&central);
        prepare(card, data);
        for (int i = 0; i < kRuns; ++i) {
            const Figures f = pull(&central, card.deviceId(), sink, [] { return 0.0; });
            fMbps.push_back(f.mbps);
            fCpu.push_back(f.cpuMsPerMB);
        }
    }
    {
        FakeBleCentral hub;
        SimulatedCard card(&hub);
        prepare(card, data);
        const QString id = card.deviceId();
        FakeBluez bluez(&hub, {&card});
        QString error;
        if (!bluez.start(&error)) {
            std::fprintf(stderr, "fake BlueZ: %s\n", error.toUtf8().constData());
            return 1;
        }
        QtBleCentral central;
        const auto radioCpu = [&bluez] {
            double ms = 0;
            bluez.onRadio([&ms] { ms = threadCpuMs(); });
            return ms;
        };
        for (int i = 0; i < kRuns; ++i) {
            const Figures q = pull(&central, id, sink, radioCpu);
            qMbps.push_back(q.mbps);
            qCpu.push_back(q.cpuMsPerMB);
        }
    }
    std::printf("card download, 20 MB, 244-byte notifications, median of %d runs\n", kRuns);
    std::printf("  fake central          : %8.2f MB/s  %7.2f ms CPU/MB (card included)\n",
                median(fMbps), median(fCpu));
    std::printf("  Qt Bluetooth + BlueZ  : %8.2f MB/s  %7.2f ms CPU/MB (app side)\n", median(qMbps),
                median(qCpu));
    std::printf("  ratio Qt stack / fake : %8.2fx speed, %6.2fx CPU per MB\n",
                median(qMbps) / median(fMbps), median(qCpu) / median(fCpu));
    std::printf("  CPU share at 0.2 MB/s through the Qt stack: %.1f%% of a core\n",
                median(qCpu) * 0.2 / 10.0);
    return 0;
}
