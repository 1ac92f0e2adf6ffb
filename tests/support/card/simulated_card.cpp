/*
 * Simulates a BLE card that holds files and answers framed requests. onWrite feeds written bytes
 * to a stream parser, _handle acts on each whole packet, and _reply packs the answer into one of
 * two output queues, one per notify characteristic. A single-shot timer runs _pump, which cuts the
 * queues into notifications and, once both are empty, produces the next frame of a running
 * transfer. The queues and the transfer belong to one connection and are cleared when it starts
 * and when it ends.
 */
#include "support/card/simulated_card.h"

#include "core/card/ble_link.h"

namespace vorela::test {

namespace {

QByteArray u32(quint32 v, bool bigEndian) {
    QByteArray b = u32le(v);
    if (bigEndian)
        std::reverse(b.begin(), b.end());
    return b;
}

QByteArray payloadOf(int type, int cmd, const QByteArray &body = {}) {
    return cmdSimple(type, cmd) + body;
}

} // namespace

// The card registers itself and does not own the central, which must outlive it because the
// destructor calls it again.
SimulatedCard::SimulatedCard(FakeBleCentral *central, QString deviceId, std::optional<QString> name,
                             std::optional<int> rssi)
    : m_central(central), m_deviceId(std::move(deviceId)), m_name(std::move(name)), m_rssi(rssi) {
    m_central->addPeripheral(this);
}

SimulatedCard::~SimulatedCard() {
    m_central->removePeripheral(this);
}

void SimulatedCard::addFile(const QString &name, const QByteArray &data, quint32 tag) {
    addRawFile(File{name.toUtf8(), data, tag, std::nullopt});
}

void SimulatedCard::addRawFile(File file) {
    m_files.append(std::move(file));
}

int SimulatedCard::_findFile(const QString &name) const {
    for (int i = 0; i < m_files.size(); ++i) {
        // The name is cut to the same width as in _listRecord, so a file is found under the name
        // the list shows. With duplicates the first one wins.
        if (_cleanName(m_files[i].nameField.left(m_list.recordSize - 8)) == name)
            return i;
    }
    return -1;
}

bool SimulatedCard::removeFile(const QString &name) {
    const int i = _findFile(name);
    if (i < 0)
        return false;
    m_files.removeAt(i);
    // The transfer refers to its file by index. Removing that file ends the transfer without an
    // end frame; removing an earlier one shifts the index, so a transfer of file 3 continues as
    // file 2 after file 1 goes.
    if (m_transfer && m_transfer->file == i)
        m_transfer.reset();
    else if (m_transfer && m_transfer->file > i)
        --m_transfer->file;
    return true;
}

std::optional<QByteArray> SimulatedCard::fileData(const QString &name) const {
    const int i = _findFile(name);
    if (i < 0)
        return std::nullopt;
    return m_files[i].data;
}

ScannedDevice SimulatedCard::advertisement() const {
    return ScannedDevice{m_deviceId, m_name, m_rssi, QStringList{card_uuid::service()}};
}

// The flags only change what discovery shows; _pump still notifies on either characteristic if its
// queue has bytes.
QList<BleServiceInfo> SimulatedCard::gatt() const {
    BleServiceInfo s{card_uuid::service(), {}};
    s.characteristics.append(BleCharacteristicInfo{card_uuid::write(), false, true});
    if (m_hasNotify1)
        s.characteristics.append(BleCharacteristicInfo{card_uuid::notify1(), true, false});
    if (m_hasNotify2)
        s.characteristics.append(BleCharacteristicInfo{card_uuid::notify2(), true, false});
    return {s};
}

void SimulatedCard::onConnected() {
    m_connected = true;
    // A fresh parser keeps half a frame from the last link from being joined to the first write on
    // this one. m_fileBytesSent is not reset here.
    m_in = StreamParser();
    m_encoder = Encoder();
    for (int s = 0; s < 2; ++s) {
        m_out[s].clear();
        m_outPos[s] = 0;
    }
    m_transfer.reset();
}

// A pump timer may still be pending; when it fires without a link, _pump only clears its flag and
// returns.
void SimulatedCard::onDisconnected() {
    m_connected = false;
    m_transfer.reset();
    for (int s = 0; s < 2; ++s) {
        m_out[s].clear();
        m_outPos[s] = 0;
    }
}

void SimulatedCard::onWrite(const QString &characteristic, const QByteArray &bytes) {
    if (characteristic.compare(card_uuid::write(), Qt::CaseInsensitive) != 0)
        return;
    // A write may hold part of a frame or several frames; the parser keeps the rest until the next
    // write.
    for (const Packet &p : m_in.feed(bytes))
        _handle(p.data);
}

int SimulatedCard::_notifySize() const {
    if (m_notifySize > 0)
        return m_notifySize;
    // A notification spends 3 bytes of the MTU on its ATT header: an MTU of 247 leaves 244, and
    // the smallest one, 23, leaves 20.
    return std::max(20, m_mtu - 3);
}

void SimulatedCard::sendRaw(const QByteArray &bytes, bool onSecond) {
    _queue(bytes, onSecond);
}

// Unlike _reply, this adds none of the injected faults.
void SimulatedCard::sendFrame(const QByteArray &payload) {
    _queue(m_encoder.pack(payload), m_replyOnSecond);
}

void SimulatedCard::_queue(const QByteArray &bytes, bool onSecond) {
    const int s = onSecond ? 1 : 0;
    m_out[s].append(bytes);
    _schedulePump();
}

// A reply frame as the card sends it, with the injected garbage, stray frame and corruption.
void SimulatedCard::_reply(const QByteArray &payload) {
    if (!m_faults.strayBeforeReply.isEmpty())
        _queue(m_encoder.pack(m_faults.strayBeforeReply), m_replyOnSecond);
    QByteArray frame = m_encoder.pack(payload);
    // The mask is not zero, so the byte is sure to change. The stray frame above is packed
    // separately and stays intact.
    if (m_faults.corruptChecksums)
        frame[2] = char(frame[2] ^ 0x5A);
    _queue(m_faults.garbageBeforeFrames + frame, m_replyOnSecond);
}

// At most one timer is pending, so many queued replies still share one burst of m_burst
// notifications per m_pace.
void SimulatedCard::_schedulePump() {
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QTimer::singleShot(m_pace, this, [this] { _pump(); });
}

void SimulatedCard::_pump() {
    m_pumpScheduled = false;
    if (!m_connected)
        return;
    const int piece = _notifySize();
    const QString chars[2] = {card_uuid::notify1(), card_uuid::notify2()};
    int sent = 0;
    while (sent < m_burst && m_connected) {
        bool any = false;
        for (int s = 0; s < 2 && sent < m_burst; ++s) {
            if (m_outPos[s] >= m_out[s].size())
                continue;
            // The queue is cut without regard to frame borders: 50 queued bytes with a piece of 20
            // go out as 20, 20 and 10. The position moves on before notify(), so bytes queued
            // during that call land behind it.
            const qsizetype n = std::min<qsizetype>(piece, m_out[s].size() - m_outPos[s]);
            const QByteArray chunk = m_out[s].mid(m_outPos[s], n);
            m_outPos[s] += n;
            if (m_outPos[s] == m_out[s].size()) {
                m_out[s].clear();
                m_outPos[s] = 0;
            }
            m_central->notify(m_deviceId, chars[s], chunk);
            ++sent;
            any = true;
        }
        // Both queues drain before more file data is made, so a reply queued during a transfer
        // goes ahead of the next data frame.
        if (any)
            continue;
        // Nothing queued: produce the next frame of a running transfer.
        if (!m_transfer)
            return;
        const File &f = m_files[m_transfer->file];
        if (m_faults.stallAfterBytes >= 0 && m_fileBytesSent >= m_faults.stallAfterBytes)
            return; // silence; the transfer never ends
        if (m_faults.disconnectAfterBytes >= 0 &&
            m_fileBytesSent >= m_faults.disconnectAfterBytes) {
            m_central->dropConnection(m_deviceId);
            return;
        }
        if (m_transfer->pos < f.data.size()) {
            qint64 n = std::min<qint64>(m_dataChunk, f.data.size() - m_transfer->pos);
            // Shortens the frame so that a fault strikes at its exact byte: with chunks of 200 and
            // a limit of 500, the frames carry 200, 200 and 100. The checks above ensure that at
            // least one byte remains.
            for (qint64 limit : {m_faults.stallAfterBytes, m_faults.disconnectAfterBytes}) {
                if (limit >= 0)
                    n = std::min(n, limit - m_fileBytesSent);
            }
            QByteArray frame = m_encoder.pack(payloadOf(frame::kTypeFiles, frame::kReplyFileData,
                                                        f.data.mid(m_transfer->pos, n)));
            if (m_faults.corruptChecksums)
                frame[2] = char(frame[2] ^ 0x5A);
            // pos is the place in the file and starts at the requested offset; m_fileBytesSent
            // counts only data bytes produced, which the fault limits are measured against.
            m_transfer->pos += n;
            m_fileBytesSent += n;
            m_out[m_replyOnSecond ? 1 : 0].append(m_faults.garbageBeforeFrames + frame);
        } else {
            // An empty file, or an offset equal to the size, comes straight here and gets an end
            // frame with no data before it.
            const QByteArray body = m_emptyEnd
                                        ? QByteArray()
                                        : QByteArray(1, char(m_endStatus.value_or(frame::kEndOk)));
            m_transfer.reset();
            m_out[m_replyOnSecond ? 1 : 0].append(
                m_encoder.pack(payloadOf(frame::kTypeFiles, frame::kReplyFileEnd, body)));
        }
    }
    // Reached with the burst used up; an idle or stalled card returns earlier and sets no timer
    // until something is queued.
    if (m_connected &&
        (m_outPos[0] < m_out[0].size() || m_outPos[1] < m_out[1].size() || m_transfer))
        _schedulePump();
}

// A record is tag, size and zero-padded name: with a recordSize of 32, a 12-byte name gets 12
// zeros. listedSize can make the list disagree with the real data.
QByteArray SimulatedCard::_listRecord(const File &f) const {
    const bool be = m_list.bigEndian;
    const int nameSize = m_list.recordSize - 8;
    QByteArray name = f.nameField.left(nameSize);
    name.append(nameSize - name.size(), '\0');
    return u32(f.tag, be) + u32(f.listedSize.value_or(quint32(f.data.size())), be) + name;
}

void SimulatedCard::_handle(const QByteArray &payload) {
    // Recorded before the silence check, so a request that gets no answer can still be seen.
    m_requests.append(payload);
    emit requestReceived(payload);
    const Packet p{payload};
    if (m_faults.silentOn.contains({p.type(), p.cmd()}))
        return;
    const QByteArray body = payload.mid(2);
    using namespace frame;
    if (p.type() == kTypeStatus) {
        switch (p.cmd()) {
        case kCmdSyncTime:
            if (body.size() >= 7) {
                // The year is little-endian: bytes E8 07 give 2024. A shorter body leaves the
                // clock as it was, and neither case is answered.
                const int year = quint8(body[0]) | (quint8(body[1]) << 8);
                m_clock = QDateTime(QDate(year, quint8(body[2]), quint8(body[3])),
                                    QTime(quint8(body[4]), quint8(body[5]), quint8(body[6])));
            }
            return;
        case kCmdBattery:
            _reply(payloadOf(kTypeStatus, kReplyBattery,
                             m_battery ? QByteArray(1, char(*m_battery)) : QByteArray()));
            return;
        case kCmdCapacity:
            _reply(payloadOf(kTypeStatus, kReplyCapacity,
                             m_faults.capacityBody.value_or(u32le(m_free) + u32le(m_second))));
            return;
        case kCmdText:
            _reply(payloadOf(kTypeStatus, kReplyText, m_text + QByteArray(1, '\0')));
            return;
        default:
            return;
        }
    }
    if (p.type() != kTypeFiles)
        return;
    switch (p.cmd()) {
    case kCmdGetList: {
        // Each chunk starts with its own record count: 5 files at 2 per chunk give counts 2, 2 and
        // 1. The minimum of 1 keeps the loop moving; an empty card sends no chunk.
        const int per = std::max(1, m_list.filesPerChunk);
        for (int i = 0; i < m_files.size(); i += per) {
            const int n = std::min<int>(per, m_files.size() - i);
            QByteArray chunk = u32(quint32(n), m_list.bigEndian);
            for (int k = 0; k < n; ++k)
                chunk += _listRecord(m_files[i + k]);
            chunk += m_faults.listChunkTail;
            _reply(payloadOf(kTypeFiles, kReplyListChunk, chunk));
        }
        if (m_list.sendEnd)
            _reply(payloadOf(kTypeFiles, kReplyListEnd));
        return;
    }
    case kCmdRequestFile: {
        if (body.size() < 4)
            return;
        const quint32 offset = quint32(quint8(body[0])) | (quint32(quint8(body[1])) << 8) |
                               (quint32(quint8(body[2])) << 16) | (quint32(quint8(body[3])) << 24);
        m_lastOffset = offset;
        const int i = _findFile(QString::fromUtf8(body.mid(4)));
        if (i < 0) {
            _reply(payloadOf(kTypeFiles, kReplyFileEnd, QByteArray(1, char(kEndNoFile))));
            return;
        }
        // An offset equal to the size is accepted, as when a finished download is resumed.
        if (offset > quint32(m_files[i].data.size())) {
            _reply(payloadOf(kTypeFiles, kReplyFileEnd, QByteArray(1, char(kEndBadOffset))));
            return;
        }
        if (m_sendStart)
            _reply(payloadOf(kTypeFiles, kReplyTransferStart, u32le(m_files[i].data.size())));
        // Replaces a transfer already running. The start frame, which gives the full size and not
        // the remainder, is queued first and so precedes the data.
        m_transfer = Transfer{i, qint64(offset)};
        _schedulePump();
        return;
    }
    case kCmdDelete: {
        // The name follows the 2-byte header and 4 more bytes, the same place as in a file
        // request.
        const QString name = QString::fromUtf8(payload.mid(6));
        const int i = _findFile(name);
        int answer = i >= 0 ? 0 : 1;
        // A forced answer decides the outcome: nonzero keeps the file, 0 for an unknown name
        // reports success but deletes nothing, and a negative value sends an empty body.
        if (m_deleteAnswer)
            answer = *m_deleteAnswer;
        if (answer == 0 && i >= 0) {
            removeFile(name);
            m_deleted.append(name);
        }
        _reply(payloadOf(kTypeFiles, kReplyDelete,
                         answer < 0 ? QByteArray() : QByteArray(1, char(answer))));
        return;
    }
    default:
        return;
    }
}

} // namespace vorela::test
