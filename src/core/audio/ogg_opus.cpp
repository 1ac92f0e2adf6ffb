#include "core/audio/ogg_opus.h"

#include "core/base/errors.h"

#include <QTimeZone>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace vorela {

namespace {

// The fixed part of a page header: "OggS", version, flags, granule (8), serial (4),
// sequence (4), checksum (4), segment count.
constexpr qsizetype kPageHead = 27;
constexpr qsizetype kChecksumAt = 22;
// OpusTags may hold pictures and such; the card writes a few short comments. More than this
// is not a recording of ours.
constexpr qsizetype kMaxTagsBytes = 1024 * 1024;

// Tables for the checksum eight bytes at a time ("slicing by 8"): table[0] is the classic
// byte-wise table, table[k] advances a byte that is k bytes further from the end. Four times
// the speed of the byte-wise loop; a 10-hour recording is checked in a fraction of a second.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

const CrcTables &crcTables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            t[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (quint32 i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        return t;
    }();
    return tables;
}

quint32 crcOf(quint32 crc, const char *p, qsizetype n) {
    const CrcTables &t = crcTables();
    const auto *b = reinterpret_cast<const uchar *>(p);
    for (; n >= 8; n -= 8, b += 8) {
        const quint32 hi =
            crc ^ (quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
        crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
              t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
    }
    for (; n > 0; --n, ++b)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ *b) & 0xFF];
    return crc;
}

[[noreturn]] void bad(const QString &text) {
    throw OpusFormatError(text);
}

QString pageText(int number) {
    return QStringLiteral("第 %1 页").arg(number);
}

quint32 le32(QByteArrayView v, qsizetype at) {
    return qFromLittleEndian<quint32>(v.data() + at);
}

// The packets that end on a page, and the bytes of a packet still open at its end.
struct PacketSplit {
    QList<QByteArrayView> whole; // packets that end on this page, in order
    QByteArrayView open;         // the start (or middle) of a packet that goes on
};

PacketSplit packetsOf(const OggPage &page) {
    PacketSplit out;
    qsizetype at = 0, start = 0;
    for (const char l : page.lacing) {
        at += quint8(l);
        if (quint8(l) < 255) {
            out.whole << page.body.sliced(start, at - start);
            start = at;
        }
    }
    out.open = page.body.sliced(start, at - start);
    return out;
}

} // namespace

quint32 oggPageChecksum(QByteArrayView page) {
    quint32 crc = crcOf(0, page.data(), kChecksumAt);
    static const char zero[4] = {0, 0, 0, 0};
    crc = crcOf(crc, zero, 4);
    return crcOf(crc, page.data() + kChecksumAt + 4, page.size() - kChecksumAt - 4);
}

std::optional<OggPage> OggPageReader::next() {
    if (m_at >= m_bytes.size())
        return std::nullopt;
    const int number = m_count + 1;
    const QByteArrayView rest = m_bytes.sliced(m_at);
    if (!rest.startsWith("OggS"))
        bad(number == 1
                ? QStringLiteral("录音文件不是 Ogg 格式（开头不对）")
                : QStringLiteral("录音文件%1的开头不对，文件可能坏了").arg(pageText(number)));
    if (rest.size() < kPageHead)
        bad(QStringLiteral("录音文件在%1处断了，文件不完整").arg(pageText(number)));
    if (rest[4] != 0)
        bad(QStringLiteral("录音文件%1的版本不认得").arg(pageText(number)));
    const qsizetype segments = quint8(rest[26]);
    if (rest.size() < kPageHead + segments)
        bad(QStringLiteral("录音文件在%1处断了，文件不完整").arg(pageText(number)));
    OggPage page;
    page.lacing = rest.sliced(kPageHead, segments);
    qsizetype bodySize = 0;
    for (const char l : page.lacing)
        bodySize += quint8(l);
    const qsizetype size = kPageHead + segments + bodySize;
    if (rest.size() < size)
        bad(QStringLiteral("录音文件在%1处断了，文件不完整").arg(pageText(number)));
    page.offset = m_at;
    page.bytes = rest.first(size);
    page.flags = quint8(rest[5]);
    page.granule = qFromLittleEndian<qint64>(rest.data() + 6);
    page.serial = le32(rest, 14);
    page.sequence = le32(rest, 18);
    page.body = rest.sliced(kPageHead + segments, bodySize);
    if (le32(rest, kChecksumAt) != oggPageChecksum(page.bytes))
        bad(QStringLiteral("录音文件%1的校验和不对，文件可能坏了").arg(pageText(number)));
    m_at += size;
    ++m_count;
    return page;
}

double OpusInfo::seconds() const {
    const qint64 samples = endGranule - preSkip;
    return samples > 0 ? double(samples) / kOpusGranuleRate : 0.0;
}

std::optional<QString> OpusInfo::comment(const QString &name) const {
    for (const QString &c : comments) {
        const qsizetype eq = c.indexOf(u'=');
        if (eq >= 0 && QStringView(c).first(eq).compare(name, Qt::CaseInsensitive) == 0)
            return c.mid(eq + 1);
    }
    return std::nullopt;
}

std::optional<QDateTime> OpusInfo::taggedStart() const {
    for (const char *name : {"DATE", "CREATION_TIME"}) {
        const std::optional<QString> value = comment(QString::fromLatin1(name));
        if (!value)
            continue;
        QString text = value->trimmed();
        // A date alone says nothing about the time of day.
        if (text.size() < 16 || (text.at(10) != u'T' && text.at(10) != u' '))
            continue;
        text[10] = u'T';
        QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!at.isValid())
            continue;
        if (at.timeSpec() != Qt::LocalTime)
            at = at.toLocalTime();
        return at;
    }
    return std::nullopt;
}

OpusInfo readOpus(QByteArrayView bytes) {
    OpusInfo info;
    OggPageReader reader(bytes);
    const std::optional<OggPage> first = reader.next();
    if (!first)
        bad(QStringLiteral("录音文件是空的"));
    // OpusHead: alone on the first page, which begins the stream.
    const PacketSplit head = packetsOf(*first);
    if (!(first->flags & 0x02) || head.whole.size() != 1 || !head.open.isEmpty() ||
        !head.whole[0].startsWith("OpusHead"))
        bad(QStringLiteral("录音文件不是 Opus 音频"));
    const QByteArrayView h = head.whole[0];
    if (h.size() < 19 || (quint8(h[8]) >> 4) != 0 || quint8(h[9]) == 0)
        bad(QStringLiteral("录音文件的 Opus 头不认得"));
    info.channels = quint8(h[9]);
    info.preSkip = qFromLittleEndian<quint16>(h.data() + 10);
    info.inputRate = le32(h, 12);
    const quint32 serial = first->serial;

    // OpusTags: from the second page on, possibly over several; audio starts on a new page.
    QByteArray tags;
    bool tagsDone = false;
    while (!tagsDone) {
        const std::optional<OggPage> page = reader.next();
        if (!page)
            bad(QStringLiteral("录音文件只有开头，没有声音"));
        if (page->serial != serial)
            bad(QStringLiteral("录音文件里有不止一路音频，认不了"));
        if ((tags.isEmpty()) == page->continued())
            bad(QStringLiteral("录音文件%1的标签不完整").arg(pageText(reader.count())));
        const PacketSplit split = packetsOf(*page);
        if (split.whole.size() > 1 || (split.whole.size() == 1 && !split.open.isEmpty()))
            bad(QStringLiteral("录音文件的标签页后面跟着别的数据，认不了"));
        const QByteArrayView part = split.whole.isEmpty() ? split.open : split.whole[0];
        if (tags.size() + part.size() > kMaxTagsBytes)
            bad(QStringLiteral("录音文件的标签太大（超过 1 MB），不像是录音卡的录音"));
        tags.append(part.data(), part.size());
        tagsDone = !split.whole.isEmpty();
        info.headerBytes = page->offset + page->bytes.size();
    }
    info.headerPages = reader.count();
    const auto tagsBad = [] { bad(QStringLiteral("录音文件的标签格式不对")); };
    if (!tags.startsWith("OpusTags") || tags.size() < 16)
        tagsBad();
    qsizetype at = 8;
    const auto take32 = [&]() -> qsizetype {
        if (tags.size() - at < 4)
            tagsBad();
        const quint32 v = le32(tags, at);
        at += 4;
        return qsizetype(v);
    };
    const qsizetype vendorSize = take32();
    if (vendorSize > tags.size() - at)
        tagsBad();
    info.vendor = QString::fromUtf8(tags.constData() + at, vendorSize);
    at += vendorSize;
    const qsizetype count = take32();
    // Each comment takes at least its 4-byte length: a count beyond that cannot be true.
    if (count > (tags.size() - at) / 4)
        tagsBad();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype size = take32();
        if (size > tags.size() - at)
            tagsBad();
        info.comments << QString::fromUtf8(tags.constData() + at, size);
        at += size;
    }

    info.endGranule = 0;
    while (const std::optional<OggPage> page = reader.next()) {
        if (page->serial != serial)
            bad(QStringLiteral("录音文件里有不止一路音频，认不了"));
        if (page->granule != -1)
            info.endGranule = page->granule;
    }
    info.pages = reader.count();
    return info;
}

QList<OpusCut> planOpusPieces(QByteArrayView bytes, const OpusInfo &info, qint64 limit) {
    QList<OpusCut> cuts;
    const auto secondsAt = [&info](qint64 granule) {
        const qint64 samples = granule - info.preSkip;
        return samples > 0 ? double(samples) / kOpusGranuleRate : 0.0;
    };
    if (bytes.size() <= limit) {
        cuts << OpusCut{info.headerBytes, bytes.size(), info.headerPages, 0.0,
                        info.seconds(),   bytes.size()};
        return cuts;
    }
    OggPageReader reader(bytes);
    for (int i = 0; i < info.headerPages; ++i)
        reader.next();
    OpusCut cut{info.headerBytes, info.headerBytes, info.headerPages, 0.0, 0.0, 0};
    qint64 granule = info.preSkip; // where the audio read so far ends
    qint64 cutStart = granule;
    while (const std::optional<OggPage> page = reader.next()) {
        const qint64 grown = info.headerBytes + (page->offset + page->bytes.size() - cut.from);
        // A piece may end before any page that starts a packet of its own.
        if (grown > limit && cut.to > cut.from && !page->continued()) {
            cut.bytes = info.headerBytes + (cut.to - cut.from);
            cut.seconds = secondsAt(granule) - secondsAt(cutStart);
            cuts << cut;
            cutStart = granule;
            cut =
                OpusCut{page->offset, page->offset, reader.count() - 1, secondsAt(granule), 0.0, 0};
        } else if (grown > limit) {
            bad(QStringLiteral("录音文件里有一页太大，没法切成每段不超过 %1 字节").arg(limit));
        }
        cut.to = page->offset + page->bytes.size();
        if (page->granule != -1)
            granule = page->granule;
    }
    cut.bytes = info.headerBytes + (cut.to - cut.from);
    cut.seconds = secondsAt(granule) - secondsAt(cutStart);
    if (cut.to > cut.from)
        cuts << cut;
    return cuts;
}

void appendOpusPiece(QByteArray &out, const QByteArray &bytes, const OpusInfo &info,
                     const OpusCut &cut) {
    const qsizetype first = out.size();
    if (cut.from == info.headerBytes && cut.to == bytes.size()) {
        out += bytes;
        return;
    }
    out.reserve(first + info.headerBytes + (cut.to - cut.from));
    out.append(bytes.constData(), info.headerBytes);
    out.append(bytes.constData() + cut.from, cut.to - cut.from);
    // Number the pages again from 0 and mark the last as the stream's end.
    quint32 sequence = 0;
    for (qsizetype at = first; at < out.size();) {
        char *page = out.data() + at;
        const qsizetype segments = quint8(page[26]);
        qsizetype size = kPageHead + segments;
        for (qsizetype i = 0; i < segments; ++i)
            size += quint8(page[kPageHead + i]);
        qToLittleEndian<quint32>(sequence++, page + 18);
        if (at + size == out.size())
            page[5] = char(quint8(page[5]) | 0x04);
        else
            page[5] = char(quint8(page[5]) & ~0x04);
        qToLittleEndian<quint32>(oggPageChecksum(QByteArrayView(page, size)), page + kChecksumAt);
        at += size;
    }
}

QByteArray opusPiece(const QByteArray &bytes, const OpusInfo &info, const OpusCut &cut) {
    if (cut.from == info.headerBytes && cut.to == bytes.size())
        return bytes;
    QByteArray out;
    appendOpusPiece(out, bytes, info, cut);
    return out;
}

namespace {

// One Ogg page of whole packets, each under 255 bytes.
QByteArray silencePage(quint8 flags, qint64 granule, quint32 sequence,
                       const QList<QByteArray> &packets) {
    QByteArray page("OggS", 4);
    page.append(char(0));
    page.append(char(flags));
    char b8[8];
    qToLittleEndian<qint64>(granule, b8);
    page.append(b8, 8);
    char b4[4];
    qToLittleEndian<quint32>(0x5157'4a54u, b4); // any serial: the stream is alone
    page.append(b4, 4);
    qToLittleEndian<quint32>(sequence, b4);
    page.append(b4, 4);
    page.append(QByteArray(4, '\0'));
    page.append(char(packets.size()));
    for (const QByteArray &p : packets)
        page.append(char(p.size()));
    for (const QByteArray &p : packets)
        page += p;
    qToLittleEndian<quint32>(oggPageChecksum(page), page.data() + kChecksumAt);
    return page;
}

} // namespace

QByteArray opusSilence(int milliseconds) {
    constexpr int kPreSkip = 312;
    const int frames = std::clamp(milliseconds / 20, 1, 250);
    QByteArray head("OpusHead", 8);
    head.append(char(1)); // version
    head.append(char(1)); // mono
    char b2[2], b4[4];
    qToLittleEndian<quint16>(kPreSkip, b2);
    head.append(b2, 2);
    qToLittleEndian<quint32>(48000, b4);
    head.append(b4, 4);
    head.append(QByteArray(3, '\0')); // output gain, mapping family 0
    const QByteArray vendor("vorela");
    QByteArray tags("OpusTags", 8);
    qToLittleEndian<quint32>(quint32(vendor.size()), b4);
    tags.append(b4, 4);
    tags += vendor;
    tags.append(QByteArray(4, '\0')); // no comments
    // CELT, full band, 20 ms, mono, one frame: the packet decoders take as silence.
    const QByteArray silent("\xF8\xFF\xFE", 3);
    const QList<QByteArray> audio(frames, silent);
    return silencePage(0x02, 0, 0, {head}) + silencePage(0x00, 0, 1, {tags}) +
           silencePage(0x04, kPreSkip + qint64(frames) * 960, 2, audio);
}

} // namespace vorela
