// Pulls a 20 MB file from the simulated card (244-byte data packets, MTU 247) through the
// whole client path (BleLink, CardClient, file sink) and feeds the same byte stream to a bare
// StreamParser. Prints MB/s and CPU milliseconds per MB, medians of several runs, and the
// ratio to a fast real BLE link (~0.2 MB/s). The client figure includes the simulated card's
// own work (framing and checksums on the card side).
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "support/async.h"
#include "support/card/fake_ble_central.h"
#include "support/card/simulated_card.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vorela;
using namespace vorela::test;

namespace {

constexpr int kSize = 20 * 1000 * 1000;
constexpr int kRuns = 5;
constexpr double kRealLinkMBps = 0.2;

struct Figures {
    double mbps;
    double cpuMsPerMB;
};

double cpuMs() {
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

Figures clientRun(const QByteArray &data, const QString &sink) {
    FakeBleCentral central;
    SimulatedCard card(&central);
    card.setMtu(247);
    card.setDataChunk(244);
    card.addFile(QStringLiteral("BENCH.opus"), data);
    BleLinkLimits fast;
    fast.scanCheck = std::chrono::milliseconds(1);
    CardClient client(run(BleLink::find(&central, card.deviceId(), fast)));
    QFile::remove(sink);
    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    run(client.download({QStringLiteral("BENCH.opus"), quint32(kSize), 0}, sink, {}));
    const double secs = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuMs() - cpu0;
    run(client.close());
    if (QFileInfo(sink).size() != kSize)
        std::fprintf(stderr, "download incomplete\n");
    return {kSize / 1e6 / secs, cpu / (kSize / 1e6)};
}

Figures parserRun(const QList<QByteArray> &notifications) {
    StreamParser parser;
    qint64 bytes = 0;
    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    for (const QByteArray &n : notifications) {
        for (const Packet &p : parser.feed(n))
            bytes += p.bodyView().size();
    }
    const double secs = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuMs() - cpu0;
    if (bytes != kSize)
        std::fprintf(stderr, "parser lost bytes\n");
    return {kSize / 1e6 / secs, cpu / (kSize / 1e6)};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QByteArray data = content();
    QTemporaryDir dir;

    // The stream the card sends: data frames of 244 bytes, cut into 244-byte notifications.
    QByteArray stream;
    Encoder enc;
    for (int off = 0; off < kSize; off += 244)
        stream += enc.pack(cmdSimple(2, 4) + data.mid(off, 244));
    QList<QByteArray> notifications;
    for (qsizetype off = 0; off < stream.size(); off += 244)
        notifications.append(stream.mid(off, 244));

    std::vector<double> cMbps, cCpu, pMbps, pCpu;
    for (int i = 0; i < kRuns; ++i) {
        const Figures c = clientRun(data, dir.filePath(QStringLiteral("bench.part")));
        const Figures p = parserRun(notifications);
        cMbps.push_back(c.mbps);
        cCpu.push_back(c.cpuMsPerMB);
        pMbps.push_back(p.mbps);
        pCpu.push_back(p.cpuMsPerMB);
    }
    std::printf("card download, 20 MB, 244-byte packets, median of %d runs\n", kRuns);
    std::printf("  client path : %8.1f MB/s  %7.2f ms CPU/MB  %7.0fx a 0.2 MB/s link\n",
                median(cMbps), median(cCpu), median(cMbps) / kRealLinkMBps);
    std::printf("  parser alone: %8.1f MB/s  %7.2f ms CPU/MB  %7.0fx a 0.2 MB/s link\n",
                median(pMbps), median(pCpu), median(pMbps) / kRealLinkMBps);
    std::printf("  CPU share at 0.2 MB/s: client %.2f%%, parser %.3f%%\n",
                median(cCpu) * kRealLinkMBps / 10.0, median(pCpu) * kRealLinkMBps / 10.0);
    return 0;
}
