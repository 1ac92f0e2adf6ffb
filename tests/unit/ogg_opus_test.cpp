// Ogg Opus streams put together page by page: reading, the length, the tagged date, cutting
// into pieces, and one case per kind of damage.
#include "core/audio/ogg_opus.h"
#include "core/base/errors.h"
#include "support/audio/opus_files.h"
#include "support/qt_print.h"

#include <QTimeZone>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

constexpr quint32 kSerial = 0x5eed;

// The offset of page `n` (from 0) of a stream.
qsizetype pageOffset(const QByteArray &stream, int n) {
    OggPageReader reader(stream);
    for (int i = 0; i < n; ++i)
        reader.next();
    return reader.next()->offset;
}

void fixChecksum(QByteArray &stream, qsizetype at) {
    const qsizetype segments = quint8(stream[at + 26]);
    qsizetype size = 27 + segments;
    for (qsizetype i = 0; i < segments; ++i)
        size += quint8(stream[at + 27 + i]);
    qToLittleEndian<quint32>(oggPageChecksum(QByteArrayView(stream).sliced(at, size)),
                             stream.data() + at + 22);
}

QString failureOf(const QByteArray &stream) {
    try {
        readOpus(stream);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("(read without error)");
}

} // namespace

TEST(OggOpus, ReadsHeaderTagsAndLength) {
    const QByteArray stream =
        fakeOpusStream(50, 10, 40, {u"ENCODER=card"_qs, u"date=2026-03-01T09:30:00"_qs}, 312);
    const OpusInfo info = readOpus(stream);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.preSkip, 312);
    EXPECT_EQ(info.inputRate, 48000u);
    EXPECT_EQ(info.vendor, u"test"_qs);
    EXPECT_EQ(info.comments, QStringList({u"ENCODER=card"_qs, u"date=2026-03-01T09:30:00"_qs}));
    EXPECT_EQ(info.headerPages, 2);
    EXPECT_EQ(info.pages, 52);
    EXPECT_EQ(info.headerBytes, pageOffset(stream, 2));
    // 50 pages of 10 packets of 20 ms; the pre-skip is not part of the length.
    EXPECT_DOUBLE_EQ(info.seconds(), 10.0);
    EXPECT_EQ(info.taggedStart(), QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
}

TEST(OggOpus, TaggedStartTable) {
    const QDateTime utc(QDate(2026, 3, 1), QTime(1, 30), Qt::UTC);
    const struct {
        QStringList comments;
        std::optional<QDateTime> start;
    } cases[] = {
        {{u"DATE=2026-03-01T09:30:00"_qs}, QDateTime(QDate(2026, 3, 1), QTime(9, 30))},
        {{u"DATE=2026-03-01 09:30"_qs}, QDateTime(QDate(2026, 3, 1), QTime(9, 30))},
        {{u"DATE=2026-03-01T01:30:00.000Z"_qs}, utc.toLocalTime()},
        {{u"DATE=2026-03-01T09:30:00+08:00"_qs}, utc.toLocalTime()},
        {{u"creation_time=2026-03-01T09:30:00"_qs}, QDateTime(QDate(2026, 3, 1), QTime(9, 30))},
        // A date alone, or no date at all, says nothing of the time of day.
        {{u"DATE=2026-03-01"_qs}, std::nullopt},
        {{u"DATE=yesterday at noon"_qs}, std::nullopt},
        {{u"TITLE=2026-03-01T09:30:00"_qs}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &c : cases) {
        const OpusInfo info = readOpus(fakeOpusStream(2, 2, 10, c.comments));
        EXPECT_EQ(info.taggedStart(), c.start) << c.comments.join(u'|').toStdString();
    }
}

TEST(OggOpus, TagsOverSeveralPages) {
    // A comment longer than one page can hold goes on over three pages.
    const QString comment = u"LYRICS="_qs + QString(150000, u'x');
    const QByteArray tags = opusTags({comment, u"DATE=2026-03-01T09:30:00"_qs});
    QByteArray stream = oggPage(0x02, 0, kSerial, 0, {opusHead()});
    qsizetype at = 0;
    quint32 seq = 1;
    while (at < tags.size()) {
        const QByteArray part = tags.mid(at, 255 * 255);
        at += part.size();
        const bool last = at >= tags.size();
        stream += oggPage(seq > 1 ? 0x01 : 0, last ? 0 : -1, kSerial, seq, {part}, !last);
        ++seq;
    }
    stream += oggPage(0x04, 312 + 960, kSerial, seq, {QByteArray(40, 'a')});
    const OpusInfo info = readOpus(stream);
    EXPECT_EQ(info.headerPages, int(seq));
    EXPECT_EQ(info.comments.value(0), comment);
    EXPECT_EQ(info.taggedStart(), QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
    EXPECT_DOUBLE_EQ(info.seconds(), 0.02);
}

TEST(OggOpus, StreamThatFitsIsOnePieceUnchanged) {
    const QByteArray stream = fakeOpusStream(20);
    const OpusInfo info = readOpus(stream);
    const QList<OpusCut> cuts = planOpusPieces(stream, info, stream.size());
    ASSERT_EQ(cuts.size(), 1);
    EXPECT_EQ(cuts[0].offset, 0.0);
    EXPECT_DOUBLE_EQ(cuts[0].seconds, info.seconds());
    EXPECT_EQ(cuts[0].bytes, stream.size());
    EXPECT_EQ(opusPiece(stream, info, cuts[0]), stream);
}

TEST(OggOpus, PiecesAreWholeStreamsUnderTheLimit) {
    const QByteArray stream = fakeOpusStream(100, 10, 40, {u"DATE=2026-03-01T09:30:00"_qs});
    const OpusInfo info = readOpus(stream);
    const qint64 limit = 5000;
    const QList<OpusCut> cuts = planOpusPieces(stream, info, limit);
    ASSERT_GT(cuts.size(), 5);

    QByteArray audio; // the audio pages of every piece, as they came in the stream
    double expectedOffset = 0;
    for (qsizetype k = 0; k < cuts.size(); ++k) {
        const OpusCut &cut = cuts[k];
        const QByteArray piece = opusPiece(stream, info, cut);
        EXPECT_EQ(piece.size(), cut.bytes);
        EXPECT_LE(piece.size(), limit);
        EXPECT_DOUBLE_EQ(cut.offset, expectedOffset) << k;
        expectedOffset += cut.seconds;

        // Read as a stream of its own: checksums right, headers first, numbered from 0, the
        // end marked on its last page only, granules those of the stream.
        const OpusInfo own = readOpus(piece);
        EXPECT_EQ(own.comments, info.comments);
        OggPageReader pieces(piece);
        OggPageReader original(QByteArrayView(stream).sliced(cut.from));
        quint32 sequence = 0;
        while (const std::optional<OggPage> page = pieces.next()) {
            EXPECT_EQ(page->sequence, sequence++);
            EXPECT_EQ(bool(page->flags & 0x04), page->offset + page->bytes.size() == piece.size());
            if (page->offset < info.headerBytes)
                continue;
            const std::optional<OggPage> same = original.next();
            ASSERT_TRUE(same);
            EXPECT_EQ(page->granule, same->granule);
            EXPECT_EQ(page->body, same->body);
        }
        audio += stream.mid(cut.from, cut.to - cut.from);
        EXPECT_DOUBLE_EQ(own.seconds(), cut.offset + cut.seconds) << "granules kept";
    }
    EXPECT_EQ(audio, stream.mid(info.headerBytes));
    EXPECT_DOUBLE_EQ(expectedOffset, info.seconds());
}

TEST(OggOpus, PieceNeverStartsInsideAPacket) {
    // Every other page ends with a packet that goes on into the next page.
    QByteArray stream = oggPage(0x02, 0, kSerial, 0, {opusHead()});
    stream += oggPage(0, 0, kSerial, 1, {opusTags({})});
    qint64 granule = 312;
    for (quint32 p = 0; p < 40; ++p) {
        const bool opens = p % 2 == 0;
        granule += 960 * 3;
        stream += oggPage(opens ? 0 : 0x01, opens ? -1 : granule, kSerial, 2 + p,
                          {QByteArray(300, 'a'), QByteArray(opens ? 510 : 300, 'b')}, opens);
    }
    const OpusInfo info = readOpus(stream);
    const QList<OpusCut> cuts = planOpusPieces(stream, info, info.headerBytes + 1500);
    ASSERT_EQ(cuts.size(), 40 / 2);
    for (const OpusCut &cut : cuts) {
        OggPageReader reader(QByteArrayView(stream).sliced(cut.from));
        EXPECT_FALSE(reader.next()->continued()) << cut.from;
        readOpus(opusPiece(stream, info, cut));
    }
    // The first pair of pages holds 2 × 2,880 samples.
    EXPECT_DOUBLE_EQ(cuts[1].offset, 2 * 2880 / 48000.0);
}

TEST(OggOpus, PageLargerThanTheLimitFails) {
    const QByteArray stream = fakeOpusStream(10, 10, 40);
    const OpusInfo info = readOpus(stream);
    try {
        planOpusPieces(stream, info, info.headerBytes + 100);
        FAIL() << "cut into pieces over the limit";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message().contains(u"太大"_qs)) << e.message().toStdString();
    }
}

TEST(OggOpus, DamagedStreams) {
    const QByteArray good = fakeOpusStream(10, 10, 40, {u"DATE=2026-03-01T09:30:00"_qs});
    const qsizetype page5 = pageOffset(good, 5);
    const struct {
        const char *name;
        std::function<QByteArray()> make;
        const char *says;
    } cases[] = {
        {"empty", [] { return QByteArray(); }, "空的"},
        {"wrong magic", [&] { return QByteArray("RIFF") + good.mid(4); }, "不是 Ogg 格式"},
        {"wrong magic later",
         [&] {
             QByteArray s = good;
             s[page5] = 'X';
             return s;
         },
         "第 6 页的开头不对"},
        {"garbage after the end", [&] { return good + QByteArray("trailing junk bytes here..."); },
         "第 13 页的开头不对"},
        {"truncated page", [&] { return good.left(page5 + 100); }, "在第 6 页处断了"},
        {"truncated header", [&] { return good.left(page5 + 10); }, "在第 6 页处断了"},
        {"bad checksum",
         [&] {
             QByteArray s = good;
             s[page5 + 60] = char(s[page5 + 60] ^ 0x20);
             return s;
         },
         "第 6 页的校验和不对"},
        {"huge segment count",
         [&] {
             // The last page claims 255 segments of 255 bytes: far more than the file holds.
             QByteArray s = good;
             const qsizetype last = pageOffset(good, 11);
             s[last + 26] = char(255);
             for (qsizetype i = last + 27; i < s.size(); ++i)
                 s[i] = char(255);
             return s;
         },
         "在第 12 页处断了"},
        {"unknown version",
         [&] {
             QByteArray s = good;
             s[4] = 1;
             fixChecksum(s, 0);
             return s;
         },
         "版本不认得"},
        {"not opus",
         [] {
             QByteArray s =
                 oggPage(0x02, 0, kSerial, 0, {QByteArray("\x01vorbis") + QByteArray(23, 0)});
             return s + oggPage(0x04, 0, kSerial, 1, {QByteArray(40, 'a')});
         },
         "不是 Opus 音频"},
        {"no first-page flag",
         [&] {
             QByteArray s = good;
             s[5] = 0;
             fixChecksum(s, 0);
             return s;
         },
         "不是 Opus 音频"},
        {"header only", [&] { return good.left(pageOffset(good, 1)); }, "没有声音"},
        {"comment count beyond the tags",
         [] {
             QByteArray tags = opusTags({});
             qToLittleEndian<quint32>(0xFFFFFFFFu, tags.data() + tags.size() - 4);
             QByteArray s = oggPage(0x02, 0, kSerial, 0, {opusHead()});
             return s + oggPage(0, 0, kSerial, 1, {tags});
         },
         "标签格式不对"},
        {"comment longer than the tags",
         [] {
             QByteArray tags = opusTags({u"A=b"_qs});
             qToLittleEndian<quint32>(0x7FFFFFFFu, tags.data() + tags.size() - 7);
             QByteArray s = oggPage(0x02, 0, kSerial, 0, {opusHead()});
             return s + oggPage(0, 0, kSerial, 1, {tags});
         },
         "标签格式不对"},
        {"second stream",
         [&] {
             QByteArray s = good;
             qToLittleEndian<quint32>(0x1234, s.data() + page5 + 14);
             fixChecksum(s, page5);
             return s;
         },
         "不止一路音频"},
    };
    for (const auto &c : cases) {
        const QString failure = failureOf(c.make());
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << failure.toStdString();
    }
    EXPECT_DOUBLE_EQ(readOpus(good).seconds(), 2.0);
}
