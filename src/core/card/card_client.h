#pragma once
// Request and reply pairs with one connected card: status, file list, download with resume
// and progress, delete, clock. One request at a time: every call is awaited before the next,
// so a reply is matched by its (type, cmd) alone. Silences and failures become short Chinese
// messages for the status line.

#include "core/base/errors.h"
#include "core/card/ble_link.h"
#include "core/card/protocol.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// A wait that reached its time limit: "卡没回话". Deliberately not a CardError, so callers
// can tell a silent card from one that reported a failure.
class CardTimeout : public Error {
public:
    CardTimeout() : Error(QStringLiteral("卡没回话")) {}
};

// The card's status; a field is absent when the card did not answer that question in time.
struct CardInfo {
    std::optional<int> battery; // percent; 110 = charging; -1 = a reply without a body
    std::optional<qint64> free; // free storage in KiB
    std::optional<QString> text;
    bool operator==(const CardInfo &) const = default;
};

// Every time limit of the client, with its default. Tests shorten them (the engine's come
// with its SyncLimits).
struct CardLimits {
    std::chrono::milliseconds info{5000};      // each of battery, capacity, text
    std::chrono::milliseconds listFirst{8000}; // the first list chunk
    std::chrono::milliseconds listNext{2000};  // silence that ends the list
    std::chrono::milliseconds download{20000}; // between two packets of a transfer
    std::chrono::milliseconds remove{4000};    // the delete answer
    // The most list records one listing may bring; a real card holds far fewer files.
    qsizetype maxListed = 10000;
};

class CardClient : public QObject {
    Q_OBJECT
public:
    // Starts taking the link's packets at once, so no reply is lost between a request and
    // its wait. The client owns the link and closes it.
    explicit CardClient(std::unique_ptr<BleLink> link, std::optional<CardLimits> limits = {});
    ~CardClient() override;

    using Progress = std::function<void(qint64 have, qint64 size)>;

    // Frames payload with this client's encoder and writes it.
    QCoro::Task<> send(QByteArray payload);
    QCoro::Task<CardInfo> info();
    // Sorted by name; a later record with the same name replaces an earlier one.
    QCoro::Task<QList<RemoteFile>> listFiles();
    // Appends the file to sinkPath from the length it already has (resume). The sink is
    // closed on every way out; what arrived before a failure stays in it.
    QCoro::Task<> download(RemoteFile file, QString sinkPath, Progress progress = {});
    // "delete" in the protocol (a C++ keyword): true deleted, false refused, none no answer.
    QCoro::Task<std::optional<bool>> deleteFile(QString name);
    // Sets the card's clock to the local time; no reply is awaited.
    QCoro::Task<> syncTime();
    // Stops taking packets and closes the link.
    QCoro::Task<> close();

    BleLink *link() const { return m_link.get(); }

    // The next packet of `type` whose cmd is in cmds, within timeout. Raises CardTimeout,
    // CardError "连接断了" when the stream ended and the queue is empty, or std::logic_error
    // when another wait is running.
    QCoro::Task<Packet> waitFor(int type, QList<int> cmds, std::chrono::milliseconds timeout);

private:
    enum class Woken { Packet, Ended, TimedOut };
    struct NextPacket; // the awaitable of one queue read

    void _onPacket(const Packet &p);
    void _onEnded();
    void _wake();

    std::unique_ptr<BleLink> m_link;
    CardLimits m_limits;
    Encoder m_encoder;
    std::deque<Packet> m_queue;
    bool m_ended = false;
    bool m_waiting = false;           // a waitFor is running
    std::coroutine_handle<> m_reader; // the suspended reader, if any
    bool m_wakeQueued = false;
    QTimer m_timer;
    QList<QMetaObject::Connection> m_sub; // _sub
};

} // namespace vorela
