#include "app/single_instance.h"

#include "core/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace vorela {

namespace {

// A hand-over is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMessage = 256;

QString canonicalDir(const QString &dir) {
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

SingleInstance::SingleInstance(QString dataDir, QObject *parent)
    : QObject(parent), m_dir(std::move(dataDir)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
    // The lock file goes with m_lock (QLockFile unlocks on destruction).
}

QString SingleInstance::serverNameFor(const QString &dataDir) {
    const QByteArray hash =
        QCryptographicHash::hash(canonicalDir(dataDir).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("vorela-") + QString::fromLatin1(hash.toHex().left(32));
}

SingleInstance::Claim SingleInstance::claim() {
    try {
        makeDirs(m_dir);
    } catch (const std::exception &) {
        return Claim::Unavailable;
    }
    m_lock = std::make_unique<QLockFile>(lockFile());
    // The app holds the lock for as long as it runs, so age says nothing: only a lock whose
    // process is gone (on this host) counts as stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError)
            return Claim::Unavailable;
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app))
            m_holder = QStringLiteral("%1 (%2, %3)").arg(app).arg(pid).arg(host);
        return Claim::Running;
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket of this name was left by a start that is gone.
    QLocalServer::removeServer(serverName());
    if (m_server->listen(serverName()))
        connect(m_server, &QLocalServer::newConnection, this, [this] { _accept(); });
    // Without the socket a later start cannot raise this window, but it is still refused.
    return Claim::First;
}

void SingleInstance::_accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            _read(socket); // what arrived together with the hang-up
            socket->deleteLater();
        });
        _read(socket);
    }
}

void SingleInstance::_read(QLocalSocket *socket) {
    while (socket->canReadLine()) {
        if (socket->readLine(kMaxMessage) == kShow)
            emit showRequested();
    }
    if (socket->bytesAvailable() > kMaxMessage)
        socket->abort();
}

bool SingleInstance::handOver(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(250)) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            if (sent)
                return true;
        }
        if (clock.elapsed() >= limit.count())
            return false;
        QThread::msleep(100);
    }
}

} // namespace vorela
