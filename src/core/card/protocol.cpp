#include "core/card/protocol.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <array>
#include <cstring>

namespace vorela {

namespace {

constexpr std::array<quint16, 256> makeCrcTable() {
    std::array<quint16, 256> table{};
    for (int b = 0; b < 256; ++b) {
        quint16 crc = quint16(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ frame::kCrcPoly) : quint16(crc << 1);
        table[b] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = makeCrcTable();

quint32 readU32(const char *p, bool bigEndian) {
    const auto *u = reinterpret_cast<const quint8 *>(p);
    if (bigEndian)
        return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3];
    return (quint32(u[3]) << 24) | (quint32(u[2]) << 16) | (quint32(u[1]) << 8) | u[0];
}

// The buffer is compacted once the consumed prefix is at least this long and at least half of
// the buffer, so every byte is moved at most a bounded number of times.
constexpr qsizetype kCompactAfter = 4096;

} // namespace

quint16 crc16Xmodem(QByteArrayView bytes) {
    quint16 crc = 0;
    for (char c : bytes)
        crc = quint16((crc << 8) ^ kCrcTable[((crc >> 8) ^ quint8(c)) & 0xFF]);
    return crc;
}

QByteArray u16le(quint64 n) {
    QByteArray out(2, Qt::Uninitialized);
    out[0] = char(n & 0xFF);
    out[1] = char((n >> 8) & 0xFF);
    return out;
}

QByteArray u32le(quint64 n) {
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Encoder::pack(QByteArrayView payload) {
    if (payload.size() > frame::kMaxPayload)
        throw FormatError(QStringLiteral("请求太长，发不出去: %1 字节").arg(payload.size()));
    const QByteArray length = u16le(quint64(payload.size()));
    QByteArray frame;
    frame.reserve(frame::kHeaderSize + payload.size());
    frame.append(char(frame::kMagic));
    frame.append(char(m_seq));
    frame.append(2, '\0'); // checksum, filled in below
    frame.append(length);
    frame.append(payload);
    const quint16 crc = crc16Xmodem(QByteArrayView(frame).sliced(frame::kLengthOffset));
    frame[frame::kCrcOffset] = char(crc & 0xFF);
    frame[frame::kCrcOffset + 1] = char(crc >> 8);
    m_seq = (m_seq + 1) & 0xFF;
    return frame;
}

QList<Packet> StreamParser::feed(QByteArrayView bytes) {
    QList<Packet> out;
    if (m_pos == m_buf.size()) {
        m_buf.resize(0); // keeps the capacity
        m_pos = 0;
    }
    m_buf.append(bytes);
    for (;;) {
        const char *base = m_buf.constData();
        const qsizetype size = m_buf.size();
        const void *magic =
            m_pos < size ? std::memchr(base + m_pos, frame::kMagic, size - m_pos) : nullptr;
        if (!magic) {
            m_buf.resize(0);
            m_pos = 0;
            break;
        }
        m_pos = static_cast<const char *>(magic) - base;
        const qsizetype avail = size - m_pos;
        if (avail < frame::kHeaderSize)
            break;
        const auto *h = reinterpret_cast<const quint8 *>(base + m_pos);
        const qsizetype n = h[frame::kLengthOffset] | (qsizetype(h[frame::kLengthOffset + 1]) << 8);
        const qsizetype total = frame::kHeaderSize + n;
        if (avail < total)
            break;
        const quint16 received = quint16(h[frame::kCrcOffset] | (h[frame::kCrcOffset + 1] << 8));
        const quint16 computed =
            crc16Xmodem(QByteArrayView(base + m_pos + frame::kLengthOffset, total - 4));
        if (received == computed || n > 0)
            out.append(Packet{QByteArray(base + m_pos + frame::kHeaderSize, n)});
        m_pos += total;
    }
    if (m_pos >= kCompactAfter && m_pos * 2 >= m_buf.size()) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    return out;
}

QString RemoteFile::stem() const {
    static const QString ending = QStringLiteral(".opus");
    return name.endsWith(ending, Qt::CaseSensitive) ? name.chopped(ending.size()) : name;
}

QString RemoteFile::toString() const {
    return name + u'/' + QString::number(size) + u'/' + QString::number(tag);
}

QByteArray cmdSimple(int type, int cmd) {
    QByteArray out(2, Qt::Uninitialized);
    out[0] = char(type);
    out[1] = char(cmd);
    return out;
}

QByteArray cmdGetList() {
    return cmdSimple(frame::kTypeFiles, frame::kCmdGetList);
}

QByteArray cmdRequestFile(const QString &name, quint32 offset) {
    QByteArray out = cmdSimple(frame::kTypeFiles, frame::kCmdRequestFile);
    out.append(u32le(offset));
    out.append(name.toUtf8());
    return out;
}

QByteArray cmdDelete(const QString &name) {
    QByteArray out = cmdSimple(frame::kTypeFiles, frame::kCmdDelete);
    out.append(4, '\0');
    out.append(name.toUtf8());
    return out;
}

QByteArray cmdSyncTime(const QDateTime &localTime) {
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    QByteArray out = cmdSimple(frame::kTypeStatus, frame::kCmdSyncTime);
    out.append(u16le(quint64(d.year())));
    out.append(char(d.month()));
    out.append(char(d.day()));
    out.append(char(t.hour()));
    out.append(char(t.minute()));
    out.append(char(t.second()));
    return out;
}

QList<RemoteFile> parseFileList(const Packet &packet) {
    const QByteArrayView b = packet.bodyView();
    if (b.size() < frame::kListCountSize)
        return {};
    for (bool bigEndian : {true, false}) {
        const quint64 count = readU32(b.data(), bigEndian);
        if (count == 0)
            return {};
        // 64-bit arithmetic: a hostile count cannot overflow, and the records read below
        // always lie inside the body, so the list is at most body/28 entries long.
        const quint64 rest = quint64(b.size() - frame::kListCountSize);
        if (rest < frame::kListRecordMin * count)
            continue;
        if ((rest - frame::kListRecordMin * count) % count != 0)
            continue;
        const qsizetype recordSize = qsizetype(rest / count);
        const qsizetype nameSize = recordSize - frame::kListRecordFixed;
        QList<RemoteFile> files;
        files.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const char *rec = b.data() + frame::kListCountSize + qsizetype(i) * recordSize;
            RemoteFile f;
            f.tag = readU32(rec, bigEndian);
            f.size = readU32(rec + 4, bigEndian);
            f.name = _cleanName(QByteArrayView(rec + frame::kListRecordFixed, nameSize));
            files.append(std::move(f));
        }
        return files;
    }
    throw FormatError(QStringLiteral("文件列表长度对不上: ") + QString::number(b.size()) +
                      QStringLiteral(" 字节"));
}

int parseFileEnd(const Packet &packet) {
    const QByteArrayView b = packet.bodyView();
    return b.isEmpty() ? frame::kEndOther : quint8(b[0]);
}

QString fileEndText(int status) {
    switch (status) {
    case frame::kEndOk:
        return QStringLiteral("传输完成");
    case frame::kEndNoFile:
        return QStringLiteral("文件不存在");
    case frame::kEndBadOffset:
        return QStringLiteral("offset 过大");
    case frame::kEndOther:
        return QStringLiteral("其他停止");
    default:
        return QString::number(status);
    }
}

namespace {
QString lenientText(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    // fromUtf8 replaces every malformed sequence with U+FFFD.
    return trim(QString::fromUtf8(bytes));
}
} // namespace

QString parseText(const Packet &packet) {
    return lenientText(packet.bodyView());
}

std::pair<quint32, quint32> parseCapacity(const Packet &packet) {
    const QByteArrayView b = packet.bodyView();
    if (b.size() < 8)
        throw FormatError(QStringLiteral("容量回复太短: ") + QString::number(b.size()) +
                          QStringLiteral(" 字节"));
    return {readU32(b.data(), false), readU32(b.data() + 4, false)};
}

int parseBattery(const Packet &packet) {
    const QByteArrayView b = packet.bodyView();
    return b.isEmpty() ? -1 : quint8(b[0]);
}

QString _cleanName(QByteArrayView bytes) {
    const QString text = lenientText(bytes);
    if (text.contains(QStringLiteral("opus")))
        return text;
    if (text.endsWith(u'.'))
        return text + QStringLiteral("opus");
    return text + QStringLiteral(".opus");
}

} // namespace vorela
