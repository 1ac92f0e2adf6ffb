#include "twin_syncthing.h"

#include "core/storage/files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

namespace vorela::test {

void pumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

QString xmlEscaped(const QString &text) {
    return text.toHtmlEscaped();
}

} // namespace

std::optional<QString> Syncthing::program() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("syncthing"));
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

quint16 Syncthing::freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    return probe.serverPort();
}

Syncthing::Syncthing(QString program, QString home, QString name)
    : m_program(std::move(program)), m_home(std::move(home)), m_name(std::move(name)) {}

Syncthing::~Syncthing() {
    stop();
}

void Syncthing::generate() {
    QDir().mkpath(m_home);
    QProcess gen;
    gen.setProcessChannelMode(QProcess::MergedChannels);
    gen.start(m_program,
              {QStringLiteral("generate"), QStringLiteral("--home=") + m_home,
               QStringLiteral("--no-default-folder"), QStringLiteral("--skip-port-probing")});
    if (!gen.waitForFinished(30000) || gen.exitCode() != 0)
        throw std::runtime_error("syncthing generate failed: " + gen.readAll().toStdString());
    static const QRegularExpression id(QStringLiteral("Device ID: ([A-Z0-9-]{63})"));
    const QRegularExpressionMatch m = id.match(QString::fromUtf8(gen.readAll()));
    if (!m.hasMatch())
        throw std::runtime_error("syncthing generate printed no device id");
    m_deviceId = m.captured(1);
    pickPorts();
}

void Syncthing::pickPorts() {
    m_guiPort = freePort();
    m_syncPort = freePort();
    m_apiKey = QStringLiteral("twin-%1-%2").arg(m_name).arg(m_guiPort);
}

void Syncthing::configure(const Syncthing &peer, const QString &path) {
    QDir().mkpath(path + QStringLiteral("/.stfolder"));
    const QString device =
        QStringLiteral("    <device id=\"%1\" name=\"%2\" compression=\"metadata\" "
                       "introducer=\"false\">\n      <address>%3</address>\n"
                       "      <paused>false</paused>\n      <autoAcceptFolders>false"
                       "</autoAcceptFolders>\n    </device>\n");
    QString xml = QStringLiteral("<configuration version=\"36\">\n");
    xml += QStringLiteral(
               "    <folder id=\"%1\" label=\"阿禾录音卡\" path=\"%2\" type=\"sendreceive\" "
               "rescanIntervalS=\"3600\" fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\" "
               "ignorePerms=\"false\" autoNormalize=\"true\">\n"
               "      <filesystemType>basic</filesystemType>\n"
               "      <device id=\"%3\"></device>\n      <device id=\"%4\"></device>\n"
               "      <minDiskFree unit=\"%\">0</minDiskFree>\n"
               "      <maxConflicts>-1</maxConflicts>\n"
               "      <markerName>.stfolder</markerName>\n    </folder>\n")
               .arg(kFolderId, xmlEscaped(path), m_deviceId, peer.m_deviceId);
    xml += device.arg(m_deviceId, m_name, QStringLiteral("dynamic"));
    xml += device.arg(peer.m_deviceId, peer.m_name,
                      QStringLiteral("tcp://127.0.0.1:%1").arg(peer.m_syncPort));
    xml += QStringLiteral("    <gui enabled=\"true\" tls=\"false\" debugging=\"false\">\n"
                          "      <address>127.0.0.1:%1</address>\n      <apikey>%2</apikey>\n"
                          "      <insecureSkipHostcheck>false</insecureSkipHostcheck>\n"
                          "    </gui>\n")
               .arg(m_guiPort)
               .arg(m_apiKey);
    xml += QStringLiteral("    <options>\n"
                          "      <listenAddress>tcp://127.0.0.1:%1</listenAddress>\n"
                          "      <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
                          "      <localAnnounceEnabled>false</localAnnounceEnabled>\n"
                          "      <relaysEnabled>false</relaysEnabled>\n"
                          "      <natEnabled>false</natEnabled>\n"
                          "      <announceLANAddresses>false</announceLANAddresses>\n"
                          "      <stunKeepaliveStartS>0</stunKeepaliveStartS>\n"
                          "      <urAccepted>-1</urAccepted>\n"
                          "      <crashReportingEnabled>false</crashReportingEnabled>\n"
                          "      <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
                          "      <startBrowser>false</startBrowser>\n"
                          "      <reconnectionIntervalS>1</reconnectionIntervalS>\n"
                          "      <minHomeDiskFree unit=\"%\">0</minHomeDiskFree>\n"
                          "      <setLowPriority>false</setLowPriority>\n"
                          "    </options>\n</configuration>\n")
               .arg(m_syncPort);
    writeFileAtomic(m_home + QStringLiteral("/config.xml"), xml.toUtf8());
}

void Syncthing::start() {
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
    env.insert(QStringLiteral("STNORESTART"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), m_home);
    env.remove(QStringLiteral("all_proxy"));
    env.remove(QStringLiteral("http_proxy"));
    env.remove(QStringLiteral("https_proxy"));
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(m_home + QStringLiteral("/syncthing.log"), QIODevice::Append);
    m_process->setStandardErrorFile(m_home + QStringLiteral("/syncthing.log"), QIODevice::Append);
    m_process->start(m_program, {QStringLiteral("serve"), QStringLiteral("--home=") + m_home,
                                 QStringLiteral("--no-browser"), QStringLiteral("--no-restart"),
                                 QStringLiteral("--no-upgrade")});
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("syncthing did not start");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (m_process->state() == QProcess::NotRunning)
            throw std::runtime_error("syncthing ended: " + logTail().toStdString());
        if (rest("GET", QStringLiteral("/rest/system/ping"), {}, 1000))
            return;
        pumpFor(100);
    }
    throw std::runtime_error("syncthing's REST API did not answer");
}

void Syncthing::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString Syncthing::logTail() const {
    QFile f(m_home + QStringLiteral("/syncthing.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(1500));
}

std::optional<Json> Syncthing::rest(const QByteArray &verb, const QString &path,
                                    const QByteArray &body, int timeoutMs) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(m_guiPort) + path);
    QNetworkRequest request(url);
    request.setRawHeader("X-API-Key", m_apiKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_net.sendCustomRequest(request, verb, body), [](QNetworkReply *r) { r->deleteLater(); });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    const QByteArray bytes = reply->readAll();
    if (bytes.trimmed().isEmpty())
        return Json::object();
    const Json doc = Json::parse(bytes.toStdString(), nullptr, false);
    if (doc.is_discarded())
        return Json(bytes.toStdString());
    return doc;
}

bool Syncthing::connectedTo(const Syncthing &peer) {
    const auto doc = rest("GET", QStringLiteral("/rest/system/connections"));
    if (!doc || !doc->contains("connections"))
        return false;
    const Json &c = (*doc)["connections"];
    const std::string id = peer.m_deviceId.toStdString();
    return c.contains(id) && c[id].value("connected", false);
}

void Syncthing::setFolder(const Json &patch) {
    if (!rest("PATCH", QStringLiteral("/rest/config/folders/") + kFolderId,
              QByteArray::fromStdString(patch.dump())))
        throw std::runtime_error("syncthing did not take the folder change");
}

void Syncthing::setPeerPaused(const Syncthing &peer, bool paused) {
    const Json patch = {{"paused", paused}};
    if (!rest("PATCH", QStringLiteral("/rest/config/devices/") + peer.m_deviceId,
              QByteArray::fromStdString(patch.dump())))
        throw std::runtime_error("syncthing did not take the device change");
}

QString Syncthing::waitScanned(int limitMs) {
    rescan();
    QElapsedTimer clock;
    clock.start();
    int steady = 0;
    while (clock.elapsed() < limitMs) {
        pumpFor(200);
        const auto status = rest("GET", QStringLiteral("/rest/db/status?folder=") + kFolderId);
        const bool idle =
            status && status->is_object() && status->value("state", std::string()) == "idle";
        steady = idle ? steady + 1 : 0;
        if (steady >= 2)
            return {};
    }
    return QStringLiteral("%1's folder did not finish its scan").arg(m_name);
}

void Syncthing::rescan() {
    rest("POST", QStringLiteral("/rest/db/scan?folder=") + kFolderId);
}

std::optional<Syncthing::State> Syncthing::state(const Syncthing &peer) {
    const auto status = rest("GET", QStringLiteral("/rest/db/status?folder=") + kFolderId);
    const auto done = rest(
        "GET",
        QStringLiteral("/rest/db/completion?folder=%1&device=%2").arg(kFolderId, peer.m_deviceId));
    if (!status || !done || !status->is_object() || !done->is_object())
        return std::nullopt;
    State s;
    s.idle = status->value("state", std::string()) == "idle";
    s.needItems = status->value("needTotalItems", qint64(0));
    s.peerCompletion = done->value("completion", 0.0);
    s.globalFiles = status->value("globalFiles", qint64(0));
    s.globalDeleted = status->value("globalDeleted", qint64(0));
    s.globalBytes = status->value("globalBytes", qint64(0));
    s.localFiles = status->value("localFiles", qint64(0));
    s.inSyncFiles = status->value("inSyncFiles", qint64(0));
    s.error = QString::fromStdString(status->value("error", std::string()));
    if (done->value("needItems", qint64(0)) + done->value("needDeletes", qint64(0)) > 0)
        s.peerCompletion = std::min(s.peerCompletion, 99.9);
    return s;
}

void Syncthing::collectEvents() {
    for (;;) {
        const auto doc = rest(
            "GET",
            QStringLiteral("/rest/events?events=ItemFinished&timeout=0&since=%1").arg(m_lastEvent));
        if (!doc || !doc->is_array() || doc->empty())
            return;
        for (const Json &e : *doc) {
            m_lastEvent = std::max<qint64>(m_lastEvent, e.value("id", qint64(0)));
            const Json data = e.value("data", Json::object());
            if (!data.is_object() || !data.value("error", Json()).is_null())
                continue;
            m_pulled.append({QString::fromStdString(data.value("item", std::string())),
                             QString::fromStdString(data.value("action", std::string()))});
        }
    }
}

QString settle(Syncthing &a, Syncthing &b, int limitMs) {
    a.rescan();
    b.rescan();
    QElapsedTimer clock;
    clock.start();
    int steady = 0;
    QString last;
    while (clock.elapsed() < limitMs) {
        pumpFor(250);
        a.collectEvents();
        b.collectEvents();
        const auto sa = a.state(b);
        const auto sb = b.state(a);
        if (!sa || !sb) {
            last = QStringLiteral("a REST call failed");
            steady = 0;
            continue;
        }
        const bool agreed = sa->idle && sb->idle && sa->needItems == 0 && sb->needItems == 0 &&
                            sa->peerCompletion >= 100 && sb->peerCompletion >= 100 &&
                            sa->globalFiles == sb->globalFiles &&
                            sa->globalDeleted == sb->globalDeleted &&
                            sa->globalBytes == sb->globalBytes;
        last = QStringLiteral("A %1 need %2 peer %3%% files %4; B %5 need %6 peer %7%% files %8 %9")
                   .arg(sa->idle ? u"idle"_qs : u"busy"_qs)
                   .arg(sa->needItems)
                   .arg(sa->peerCompletion)
                   .arg(sa->globalFiles)
                   .arg(sb->idle ? u"idle"_qs : u"busy"_qs)
                   .arg(sb->needItems)
                   .arg(sb->peerCompletion)
                   .arg(sb->globalFiles)
                   .arg(sa->error + sb->error);
        steady = agreed ? steady + 1 : 0;
        if (steady >= 3)
            return {};
    }
    return QStringLiteral("the two copies did not agree within %1 s: %2")
        .arg(limitMs / 1000)
        .arg(last);
}

} // namespace vorela::test
