// Round trips of the cloud client against the fake service over loopback, against a bare
// QNetworkAccessManager request to the same server as the baseline. Prints medians.
#include "core/sync/cloud.h"
#include "support/async.h"
#include "support/servers/fake_cloud_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vorela;
using namespace vorela::test;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCoro::Task<QByteArray> bareGet(QNetworkAccessManager *net, QUrl url) {
    QNetworkReply *reply = net->get(QNetworkRequest(url));
    co_await qCoro(reply).waitForFinished();
    QByteArray body = reply->readAll();
    reply->deleteLater();
    co_return body;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    FakeCloudServer server;
    Cloud cloud(server.url());
    run(cloud.registerDevice());
    const QString id = run(cloud.upload(u"warm."_qs, "x", u"UTC"_qs));
    QNetworkAccessManager net;
    const QUrl bare(server.url() + u"/v1/recordings/"_qs + id);

    constexpr int kRounds = 300;
    std::vector<double> clientUs, bareUs;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        run(bareGet(&net, bare));
        bareUs.push_back(t.nsecsElapsed() / 1000.0);
        t.restart();
        run(cloud.job(id));
        clientUs.push_back(t.nsecsElapsed() / 1000.0);
    }
    const double c = median(clientUs), b = median(bareUs);
    std::printf("job() round trip: median %.0f us; bare QNAM GET %.0f us; ratio %.2f (%d rounds)\n",
                c, b, c / b, kRounds);

    const QByteArray recording(8 * 1024 * 1024, 'o'); // about an hour of 16 kbit/s Opus
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        run(cloud.upload(u"big."_qs, recording, u"UTC"_qs));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    const double m = median(ms);
    std::printf("upload 8 MiB: median %.1f ms (%.0f MiB/s) over 7 runs\n", m, 8 / (m / 1000));
    return 0;
}
