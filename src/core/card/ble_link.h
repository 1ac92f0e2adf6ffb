#pragma once
// The app's BLE connection to one recording card, over the BleCentral it is given. It finds
// cards by scanning for the card's service, writes request frames in pieces that fit the
// link, turns the card's notifications into packets (one StreamParser per notifying
// characteristic, so the bytes of the two never mix) and ends its packet stream when the card
// goes away. A link is made only by find(), already opened, and is never reopened.

#include "core/card/protocol.h"
#include "core/ports/ble_central.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

namespace vorela {

namespace card_uuid {
inline const QString service() {
    return QStringLiteral("0000ae20-0000-1000-8000-00805f9b34fb");
}
inline const QString write() {
    return QStringLiteral("0000ae21-0000-1000-8000-00805f9b34fb");
}
inline const QString notify1() {
    return QStringLiteral("0000ae22-0000-1000-8000-00805f9b34fb");
}
inline const QString notify2() {
    return QStringLiteral("0000ae23-0000-1000-8000-00805f9b34fb");
}
} // namespace card_uuid

// Every time limit and size of the link, with its default. Tests shorten them by passing
// their own (the program's come with the start-up options).
struct BleLinkLimits {
    std::chrono::milliseconds scanFor{6000};  // whole scan
    std::chrono::milliseconds scanCheck{300}; // how often the scan looks for `until`
    int wantedMtu = 256;
    int maxChunk = 256; // largest write piece
    int minChunk = 20;  // write piece before (or without) an MTU
};

class BleLink : public QObject {
    Q_OBJECT
public:
    ~BleLink() override;

    // Devices seen advertising the card service (or with identifier `until`), strongest signal
    // first; ends early once `until` has been seen. Permission and scan errors propagate.
    // central must outlive the scan (and, for find, the link).
    static QCoro::Task<QList<ScannedDevice>> scan(BleCentral *central,
                                                  std::optional<QString> until = std::nullopt,
                                                  std::optional<BleLinkLimits> limits = {});
    // An opened link to device `id`, or null when the scan did not see it. Errors while
    // connecting, discovering or preparing the first notify characteristic propagate.
    static QCoro::Task<std::unique_ptr<BleLink>> find(BleCentral *central, QString id,
                                                      std::optional<BleLinkLimits> limits = {});
    // Display text: the trimmed name (or "录音卡"), " · " and the last 4 hex digits of the id.
    static QString label(const ScannedDevice &device);

    // Sends one encoded frame in pieces of at most chunk() bytes, each awaited in turn.
    QCoro::Task<> write(QByteArray bytes);
    // Stops listening, disconnects (errors ignored) and ends the packet stream.
    QCoro::Task<> close();

    const ScannedDevice &device() const { return m_device; }
    int chunk() const { return m_chunk; }
    bool packetsClosed() const { return m_packetsClosed; }

signals:
    // The packet stream: every packet, in arrival order per characteristic. Packets emitted
    // while nobody listens are not kept.
    void packet(const vorela::Packet &packet);
    // Emitted once when the stream ends (card gone or link closed).
    void packetsEnded();

private:
    BleLink(ScannedDevice device, BleLinkLimits limits, BleCentral *central); // BleLink._
    QCoro::Task<> _open();
    void _onValue(const QString &characteristic, const QByteArray &value);
    void _closePackets();

    ScannedDevice m_device;
    BleLinkLimits m_limits;
    BleCentral *m_central;
    QString m_w; // write characteristic UUID, set while opening
    int m_chunk;
    bool m_packetsClosed = false;
    QMap<QString, StreamParser> m_parsers; // notify characteristic UUID -> its parser
    QList<QMetaObject::Connection> m_subs; // in the order started
};

} // namespace vorela
