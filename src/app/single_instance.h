#pragma once
// One running app per private data folder. Two copies on the same folder would both run
// sync passes on one state file (lost updates, uploads and downloads done twice), so the
// first start holds a lock file in the folder and listens on a local socket named after the
// folder; a later start finds the lock held, asks the running app through that socket to
// show its window, and ends.
//
// The socket lives in a folder of this user's alone ($XDG_RUNTIME_DIR; else the private data
// folder; else a 0700 folder "vorela-<uid>" in the temporary folder, never one another user
// made), so nobody else can bind its name first. Both ends also check the other's user on
// every connection: a process of another user is never listened to or talked to.
//
// The lock names its process and host. A lock whose process is gone (the app was killed or
// crashed) is stale and taken over at the next start; so is the socket file it left.
//
//   SingleInstance instance(dataDir());
//   switch (instance.claim()) {
//   case SingleInstance::Claim::Running: instance.handOver(); return 0;
//   ...
//   connect(&instance, &SingleInstance::showRequested, window, ...);

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vorela {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString kLockName = QStringLiteral("vorela.lock");
    // The one message of the hand-over, a line of its own.
    static inline const QByteArray kShow = QByteArrayLiteral("show\n");

    enum class Claim {
        First,       // this process now holds the folder
        Running,     // another live process holds it: hand over and end
        Unavailable, // no lock could be made (the folder cannot be written); go on without
    };

    // dataDir: the private data folder (made when missing).
    explicit SingleInstance(QString dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder's lock and starts listening for later starts. Call once.
    Claim claim();
    // From a start that found the folder held: tells the running app to show its window.
    // Keeps trying for `limit` (the first start may not listen yet); false when no app
    // answered in that time.
    bool handOver(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    QString lockFile() const { return m_dir + u'/' + kLockName; }
    // The local socket's file name for this folder.
    QString serverName() const { return serverNameFor(m_dir); }
    // Derived from the folder's canonical path, so every spelling of one folder agrees and
    // different folders never meet.
    static QString serverNameFor(const QString &dataDir);
    // Where the socket of the folder lives: its name in the first folder of this user's alone
    // (see above) whose path is short enough for a socket; empty when there is none. May make
    // the folder in the temporary folder.
    static QString socketPathFor(const QString &dataDir);
    // socketPathFor(dataDir) as found by claim().
    QString socketPath() const { return m_socketPath; }
    // After claim() returned First: why no later start can reach this one (the message for
    // the user), or empty when it listens.
    QString listenError() const { return m_listenError; }
    // The process and host named in the lock file of the folder held by another start;
    // empty when unknown.
    QString holder() const { return m_holder; }

signals:
    // A later start on the same folder asked this app to show itself.
    void showRequested();

private:
    void _accept();
    void _read(QLocalSocket *socket);

    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_holder;
    QString m_listenError;
    QString m_socketPath; // found by claim()
};

} // namespace vorela
