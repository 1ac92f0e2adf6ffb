#pragma once
// One Syncthing instance of the two-machine test, on loopback only: its own home (keys,
// config, database), the GUI/REST and sync listening on free 127.0.0.1 ports, global and
// local discovery, relays, NAT, usage and crash reporting and upgrades off, the other
// device at an explicit tcp://127.0.0.1 address, one shared folder.
//
// Nothing is waited for with sleeps: `settle` asks both instances to rescan and polls their
// REST API until both are idle, need nothing and have the same global state, within a time
// limit. The events each instance pulled (ItemFinished) are kept, so the test can tell which
// files travelled.

#include "core/storage/json.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vorela::test {

// Spins the event loop (the test's servers answer meanwhile) for ms milliseconds.
void pumpFor(int ms);

inline const QString kFolderId = QStringLiteral("vorela-library");

// A file that arrived from the other device.
struct Pulled {
    QString item;   // path relative to the folder
    QString action; // "update", "delete", "metadata"
};

class Syncthing {
public:
    // The syncthing program, or none when it is not installed.
    static std::optional<QString> program();
    // A free TCP port on 127.0.0.1 (a listener bound and released).
    static quint16 freePort();

    Syncthing(QString program, QString home, QString name);
    ~Syncthing();

    // Makes the keys (`syncthing generate`) and reads the device id. Throws on failure.
    void generate();
    // Picks free ports for the GUI/REST and for sync (again after a start that failed: a
    // port found free can be taken by another program before Syncthing binds it).
    void pickPorts();
    QString deviceId() const { return m_deviceId; }
    quint16 syncPort() const { return m_syncPort; }
    // Writes the whole config: this device, `peer` at its address, the folder at `path`.
    void configure(const Syncthing &peer, const QString &path);
    // Starts the instance and waits for its REST API. Throws on failure.
    void start();
    void stop();
    // Whether `peer` is connected, as this instance sees it.
    bool connectedTo(const Syncthing &peer);

    // Changes the folder (pauses it, moves it).
    void setFolder(const Json &patch);
    // Takes this machine off the network for the peer and back: the connection is dropped
    // while the folder goes on scanning, so changes on both sides become concurrent.
    void setPeerPaused(const Syncthing &peer, bool paused);
    void rescan();
    // Rescans and waits until the folder is idle again (its changes are in its index).
    QString waitScanned(int limitMs = 20000);
    // Idle, nothing needed, the peer complete; and the folder's global sequence and file
    // count, to compare across devices. None when the REST API did not answer.
    struct State {
        bool idle = false;
        qint64 needItems = 0;
        double peerCompletion = 0;
        qint64 globalFiles = 0;
        qint64 globalDeleted = 0;
        qint64 globalBytes = 0;
        qint64 localFiles = 0;
        qint64 inSyncFiles = 0;
        QString error;
    };
    std::optional<State> state(const Syncthing &peer);
    // Collects the pulled files reported since the last call.
    void collectEvents();
    const QList<Pulled> &pulled() const { return m_pulled; }
    QString logTail() const;

private:
    std::optional<Json> rest(const QByteArray &verb, const QString &path,
                             const QByteArray &body = {}, int timeoutMs = 5000);

    QString m_program, m_home, m_name;
    QString m_deviceId, m_apiKey;
    quint16 m_guiPort = 0, m_syncPort = 0;
    std::unique_ptr<QProcess> m_process;
    QNetworkAccessManager m_net;
    qint64 m_lastEvent = 0;
    QList<Pulled> m_pulled;
};

// Rescans both and waits until they agree and need nothing (the state holding over three
// polls in a row), at most `limitMs`. Returns why not, or empty.
QString settle(Syncthing &a, Syncthing &b, int limitMs = 30000);

} // namespace vorela::test
