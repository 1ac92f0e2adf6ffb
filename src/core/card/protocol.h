#pragma once
// The recording card's frame protocol: checksum, the encoder of outgoing frames, the
// reassembly of incoming frames from the notification byte stream, the payload of every
// request and the parser of every reply. No input or output happens here. The layout and
// codes live in frame_format.h.
//
// Everything a card sends is outside input: the parser and the reply parsers never read out
// of bounds, never fail on bad UTF-8, and allocate at most what a frame's length field allows.

#include "core/card/frame_format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <utility>

namespace vorela {

quint16 crc16Xmodem(QByteArrayView bytes);

// The low 16 or 32 bits of n, low byte first.
QByteArray u16le(quint64 n);
QByteArray u32le(quint64 n);

// One received frame: its payload.
struct Packet {
    QByteArray data;

    int type() const { return data.isEmpty() ? -1 : quint8(data[0]); }
    int cmd() const { return data.size() < 2 ? -1 : quint8(data[1]); }
    // Bytes from offset 2 on when the payload has at least 3 bytes; otherwise empty.
    QByteArray body() const { return data.size() < 3 ? QByteArray() : data.mid(2); }
    // The same bytes without a copy; valid while this packet lives.
    QByteArrayView bodyView() const {
        return data.size() < 3 ? QByteArrayView() : QByteArrayView(data).sliced(2);
    }
};

// Builds outgoing frames. Invariants: every frame is kHeaderSize + payload bytes long; the
// sequence byte of the k-th frame (counting from 0) is k mod 256; the checksum covers the
// length field and the payload. One encoder per connection, so numbering restarts at 0.
class Encoder {
public:
    // The frame for payload; advances seq. A payload longer than kMaxPayload cannot be
    // framed and raises FormatError (a name from the card could be that long).
    QByteArray pack(QByteArrayView payload);
    int seq() const { return m_seq; }

private:
    int m_seq = 0;
};

// Reassembles frames from a byte stream (one parser per notifying characteristic). Works in
// linear time over the stream: consumed bytes are skipped with a read offset, and the buffer
// is compacted only when the consumed prefix is large. It holds at most one incomplete frame
// (at most kMaxFrame bytes) plus the last chunk fed.
class StreamParser {
public:
    QList<Packet> feed(QByteArrayView bytes);
    // Bytes held for a frame not yet complete (for tests and diagnostics).
    qsizetype pending() const { return m_buf.size() - m_pos; }

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;
};

// One file on the card as the list reply gives it.
struct RemoteFile {
    QString name;
    quint32 size = 0;
    quint32 tag = 0;

    // name without a final ".opus" (lower case only); otherwise the whole name.
    QString stem() const;
    // name/size/tag
    QString toString() const;
    bool operator==(const RemoteFile &) const = default;
};

// Request payloads.
QByteArray cmdSimple(int type, int cmd);
QByteArray cmdGetList();
QByteArray cmdRequestFile(const QString &name, quint32 offset);
QByteArray cmdDelete(const QString &name);
QByteArray cmdSyncTime(const QDateTime &localTime);

// Reply parsers. parseFileList and parseCapacity raise FormatError on a body that does not fit.
QList<RemoteFile> parseFileList(const Packet &packet);
int parseFileEnd(const Packet &packet);
QString parseText(const Packet &packet);
std::pair<quint32, quint32> parseCapacity(const Packet &packet);
int parseBattery(const Packet &packet);

// The text for a transfer end status ("传输完成", "文件不存在", ...); the number for others.
QString fileEndText(int status);

// A list record's name field: cut at the first NUL, decoded leniently, trimmed, and given an
// ".opus" ending unless it mentions "opus" already.
QString _cleanName(QByteArrayView bytes);

} // namespace vorela
