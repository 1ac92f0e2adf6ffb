#pragma once
// The recording card's side of the frame protocol, behind a FakeBleCentral. It holds files in
// memory, answers status, list, transfer, delete and clock requests, sends its replies as
// notifications of a configurable size on the event loop (a burst per turn, so transfers
// interleave with the app like a real link), and injects faults on request.
//
// Usable by unit and end-to-end tests and by demo programs: several cards can be near at
// once (each with its own id, name and RSSI), and files can be added or removed at any time.
//
//   FakeBleCentral central;
//   SimulatedCard card(&central, "C0:FF:EE:00:9C:3F", "录音卡");
//   card.addFile("REC0001.opus", bytes);
//   startup.services.ble = &central;     // or BleLink::find(&central, ...)

#include "core/card/protocol.h"
#include "support/card/fake_ble_central.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <optional>

namespace vorela::test {

class SimulatedCard : public QObject, public FakePeripheral {
    Q_OBJECT
public:
    struct File {
        QByteArray nameField; // the bytes put into the list record's name field
        QByteArray data;
        quint32 tag = 0;
        std::optional<quint32> listedSize; // the size put into the list record; data's when none
    };

    // How the card lays out its file list.
    struct ListFormat {
        bool bigEndian = false;
        int recordSize = 28; // 28 (20-byte names) or 40 (32-byte names)
        int filesPerChunk = 8;
        bool sendEnd = true; // (2, 18) after the last chunk; without it the app waits out
    };

    // Everything that can go wrong on the card's side.
    struct Faults {
        QSet<QPair<int, int>> silentOn;   // requests (type, cmd) that get no answer at all
        qint64 disconnectAfterBytes = -1; // drop the link after sending this many file bytes
        qint64 stallAfterBytes = -1;      // stop sending file data (silence) after this many
        QByteArray garbageBeforeFrames;   // sent ahead of every reply frame
        bool corruptChecksums = false;    // a wrong checksum on every reply frame
        QByteArray strayBeforeReply;      // a whole extra frame with this payload before each reply
        std::optional<QByteArray> capacityBody; // the capacity reply's body instead of the real one
        QByteArray listChunkTail;               // bytes after the records of every list chunk
    };

    explicit SimulatedCard(FakeBleCentral *central,
                           QString deviceId = QStringLiteral("C0:FF:EE:00:9C:3F"),
                           std::optional<QString> name = QStringLiteral("录音卡"),
                           std::optional<int> rssi = -55);
    ~SimulatedCard() override;

    // Identity and radio.
    QString deviceId() const { return m_deviceId; }
    void setName(std::optional<QString> name) { m_name = std::move(name); }
    void setRssi(std::optional<int> rssi) { m_rssi = rssi; }
    // none = the card does not advertise (out of range).
    void setAdvertiseDelay(std::optional<std::chrono::milliseconds> d) { m_advertiseDelay = d; }
    void setMtu(int mtu) { m_mtu = mtu; }                         // 0 = MTU request fails
    void setNotifySize(int bytes) { m_notifySize = bytes; }       // 0 = MTU - 3
    void setDataChunk(int bytes) { m_dataChunk = bytes; }         // file bytes per data packet
    void setBurst(int notifications) { m_burst = notifications; } // per event-loop turn
    // Wait between bursts (0: the next event-loop turn); with the burst it sets the throughput.
    void setPace(std::chrono::milliseconds pace) { m_pace = pace; }
    void setHasFirstNotify(bool on) { m_hasNotify1 = on; }
    void setHasSecondNotify(bool on) { m_hasNotify2 = on; }
    void setReplyOnSecond(bool on) { m_replyOnSecond = on; } // answers on 0000ae23
    bool connected() const { return m_connected; }

    // Files, in list order. A name is put into the record as UTF-8, cut to the name field.
    void addFile(const QString &name, const QByteArray &data, quint32 tag = 0);
    void addRawFile(File file); // name field bytes exactly as given
    bool removeFile(const QString &name);
    QList<File> files() const { return m_files; }
    std::optional<QByteArray> fileData(const QString &name) const;

    // Status answers. battery none = a reply without a body; text is sent with a 0 byte.
    void setBattery(std::optional<int> percent) { m_battery = percent; }
    void setCapacity(quint32 freeKiB, quint32 second) { m_free = freeKiB, m_second = second; }
    void setText(const QByteArray &utf8) { m_text = utf8; }
    ListFormat &listFormat() { return m_list; }
    Faults &faults() { return m_faults; }
    void setSendTransferStart(bool on) { m_sendStart = on; }
    void setEndStatus(std::optional<int> status) { m_endStatus = status; } // overrides 0
    void setEmptyEnd(bool on) { m_emptyEnd = on; }                         // end without status
    // Overrides the delete answer: a status byte, or -1 for a body-less answer.
    void setDeleteAnswer(std::optional<int> status) { m_deleteAnswer = status; }

    // Sends bytes as they stand (split into notifications) or a frame with this payload.
    void sendRaw(const QByteArray &bytes, bool onSecond = false);
    void sendFrame(const QByteArray &payload);

    // Observations.
    QList<QByteArray> requests() const { return m_requests; } // payloads received, in order
    std::optional<QDateTime> clock() const { return m_clock; }
    std::optional<quint32> lastRequestOffset() const { return m_lastOffset; }
    QStringList deleted() const { return m_deleted; }
    qint64 fileBytesSent() const { return m_fileBytesSent; }

    // FakePeripheral
    ScannedDevice advertisement() const override;
    std::optional<std::chrono::milliseconds> advertiseDelay() const override {
        return m_advertiseDelay;
    }
    QList<BleServiceInfo> gatt() const override;
    int mtu() const override { return m_mtu; }
    void onConnected() override;
    void onDisconnected() override;
    void onWrite(const QString &characteristic, const QByteArray &bytes) override;

signals:
    void requestReceived(const QByteArray &payload);

private:
    struct Transfer {
        int file = -1;
        qint64 pos = 0;
    };

    void _handle(const QByteArray &payload);
    void _reply(const QByteArray &payload);
    void _queue(const QByteArray &bytes, bool onSecond);
    void _schedulePump();
    void _pump();
    QByteArray _listRecord(const File &f) const;
    int _findFile(const QString &name) const;
    int _notifySize() const;

    FakeBleCentral *m_central;
    QString m_deviceId;
    std::optional<QString> m_name;
    std::optional<int> m_rssi;
    std::optional<std::chrono::milliseconds> m_advertiseDelay{std::chrono::milliseconds(0)};
    int m_mtu = 247;
    int m_notifySize = 0;
    int m_dataChunk = 244;
    int m_burst = 32;
    std::chrono::milliseconds m_pace{0};
    bool m_hasNotify1 = true;
    bool m_hasNotify2 = true;
    bool m_replyOnSecond = false;

    QList<File> m_files;
    std::optional<int> m_battery = 80;
    quint32 m_free = 3 * 1024 * 1024;
    quint32 m_second = 0;
    QByteArray m_text = "阿禾";
    ListFormat m_list;
    Faults m_faults;
    bool m_sendStart = true;
    std::optional<int> m_endStatus;
    bool m_emptyEnd = false;
    std::optional<int> m_deleteAnswer;

    bool m_connected = false;
    StreamParser m_in;
    Encoder m_encoder;
    QByteArray m_out[2]; // bytes waiting for notification, per characteristic
    qsizetype m_outPos[2] = {0, 0};
    std::optional<Transfer> m_transfer;
    bool m_pumpScheduled = false;

    QList<QByteArray> m_requests;
    std::optional<QDateTime> m_clock;
    std::optional<quint32> m_lastOffset;
    QStringList m_deleted;
    qint64 m_fileBytesSent = 0;
};

} // namespace vorela::test
