#include "app/single_instance.h"

#include "core/storage/private_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <optional>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorela {

namespace {

// A hand-over is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMessage = 256;

QString canonicalDir(const QString &dir) {
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(qintptr fd) {
    if (fd < 0)
        return std::nullopt;
#if defined(SO_PEERCRED)
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return std::nullopt;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(fd), &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

bool peerIsUs(qintptr fd) {
    const std::optional<uid_t> uid = peerUid(fd);
    return uid && *uid == ::geteuid();
}

// A socket's path must fit the address with its terminating NUL.
bool fitsSocketAddress(const QString &path) {
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

} // namespace

SingleInstance::SingleInstance(QString dataDir, QObject *parent)
    : QObject(parent), m_dir(std::move(dataDir)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // removes the socket file
    // The lock file goes with m_lock (QLockFile unlocks on destruction).
}

QString SingleInstance::serverNameFor(const QString &dataDir) {
    const QByteArray hash =
        QCryptographicHash::hash(canonicalDir(dataDir).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("vorela-") + QString::fromLatin1(hash.toHex().left(32));
}

QString SingleInstance::socketPathFor(const QString &dataDir) {
    const QString name = serverNameFor(dataDir);
    const auto usable = [&name](const QString &folder) {
        return !folder.isEmpty() && QDir::isAbsolutePath(folder) &&
               fitsSocketAddress(folder + u'/' + name);
    };
    // The session's own runtime folder, as the system made it (never changed here).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usable(runtime) && isOwnPrivateDir(runtime))
        return runtime + u'/' + name;
    // The private data folder, made 0700 by claim() (canonical: every spelling agrees).
    const QString data = canonicalDir(dataDir);
    if (usable(data) && isOwnPrivateDir(data))
        return data + u'/' + name;
    const QString own = QDir::tempPath() + QStringLiteral("/vorela-%1").arg(::geteuid());
    if (usable(own) && claimOwnPrivateDir(own))
        return own + u'/' + name;
    return {};
}

SingleInstance::Claim SingleInstance::claim() {
    try {
        makePrivateDir(m_dir);
    } catch (const std::exception &) {
        return Claim::Unavailable;
    }
    m_socketPath = socketPathFor(m_dir);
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

    // Without the socket a later start cannot raise this window, but it is still refused.
    const QString cannotRaise =
        QStringLiteral("照常能用，只是再打开一次阿禾录音卡时叫不出这个窗口，只会提示它已经开着。");
    if (m_socketPath.isEmpty()) {
        m_listenError =
            QStringLiteral("找不到只有你能进的文件夹来放本机的唤醒通道。") + cannotRaise;
        return Claim::First;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket of this name was left by a start that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (m_server->listen(m_socketPath))
        connect(m_server, &QLocalServer::newConnection, this, [this] { _accept(); });
    else
        m_listenError = QStringLiteral("本机的唤醒通道开不起来（%1：%2）。")
                            .arg(m_socketPath, m_server->errorString()) +
                        cannotRaise;
    return Claim::First;
}

void SingleInstance::_accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Only this user's own later starts are heard.
        if (!peerIsUs(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
    if (m_socketPath.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(250)) {
            // Whoever listens there that is not this user is not the app: say nothing to it.
            if (!peerIsUs(socket.socketDescriptor())) {
                socket.abort();
                return false;
            }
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
