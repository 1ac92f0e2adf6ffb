// Frame protocol: checksum, encoder, stream reassembly and the reply parsers.
#include "core/base/errors.h"
#include "core/card/protocol.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

QByteArray hex(const char *h) {
    return QByteArray::fromHex(h);
}

QByteArray frameOf(QByteArrayView payload) {
    Encoder e;
    return e.pack(payload);
}

QByteArray joinFrames(const QList<QByteArray> &frames) {
    QByteArray all;
    for (const auto &f : frames)
        all += f;
    return all;
}

// A list body: count, then records of recordSize bytes (tag, size, NUL-padded name).
QByteArray listBody(const QList<std::pair<QByteArray, quint32>> &files, int recordSize,
                    bool bigEndian) {
    auto u32 = [&](quint32 v) {
        QByteArray le = u32le(v);
        if (bigEndian)
            std::reverse(le.begin(), le.end());
        return le;
    };
    QByteArray b = u32(quint32(files.size()));
    quint32 tag = 100;
    for (const auto &[name, size] : files) {
        QByteArray rec = u32(tag++) + u32(size) + name;
        rec.append(recordSize - rec.size(), '\0');
        b += rec;
    }
    return b;
}

Packet listPacket(const QByteArray &body) {
    return Packet{hex("0201") + body};
}

} // namespace

TEST(CardProtocol, ChecksumIsXmodem) {
    EXPECT_EQ(crc16Xmodem(QByteArray("123456789")), 0x31C3);
    EXPECT_EQ(crc16Xmodem(QByteArray()), 0);
}

TEST(CardProtocol, LittleEndianHelpersKeepLowBits) {
    EXPECT_EQ(u16le(0x12345), hex("4523"));
    EXPECT_EQ(u32le(0x1122334455ull), hex("55443322"));
}

TEST(CardProtocol, EncoderMatchesKnownFrames) {
    EXPECT_EQ(frameOf(cmdGetList()), hex("5a000a8b02000200"));
    EXPECT_EQ(frameOf(cmdSimple(0, 1)), hex("5a0049fd02000001"));
    EXPECT_EQ(frameOf(QByteArray()), hex("5a0000000000"));
}

TEST(CardProtocol, EncoderSequenceWrapsAfter256Frames) {
    Encoder e;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(quint8(e.pack(cmdSimple(0, 3))[1]), i);
    EXPECT_EQ(quint8(e.pack(cmdSimple(0, 3))[1]), 0);
}

TEST(CardProtocol, EncoderRefusesPayloadBeyondLengthField) {
    Encoder e;
    EXPECT_EQ(e.pack(QByteArray(65535, 'x')).size(), 65541);
    EXPECT_THROW(e.pack(QByteArray(65536, 'x')), FormatError);
}

TEST(CardProtocol, RequestPayloads) {
    EXPECT_EQ(cmdRequestFile(QStringLiteral("A.opus"), 0x01020304), hex("020204030201") + "A.opus");
    EXPECT_EQ(cmdDelete(QStringLiteral("录.opus")), hex("020800000000") + QByteArray("录.opus"));
    const QDateTime t(QDate(2026, 12, 15), QTime(4, 5, 6));
    EXPECT_EQ(cmdSyncTime(t), hex("0000ea070c0f040506"));
}

TEST(CardStreamParser, TwoFramesInOneChunkAndOneFrameInThree) {
    StreamParser p;
    const QByteArray a = frameOf(hex("0204aabb")), b = frameOf(hex("0205"));
    auto got = p.feed(a + b);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].data, hex("0204aabb"));
    EXPECT_EQ(got[1].data, hex("0205"));

    const QByteArray c = frameOf(hex("020401020304050607"));
    EXPECT_TRUE(p.feed(c.first(3)).isEmpty());
    EXPECT_TRUE(p.feed(c.sliced(3, 5)).isEmpty());
    got = p.feed(c.sliced(8));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].body(), hex("01020304050607"));
}

TEST(CardStreamParser, GarbageIsDroppedAndNextFrameFound) {
    StreamParser p;
    const QByteArray f = frameOf(hex("0004"));
    auto got = p.feed(hex("0102030405") + f);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(p.feed(hex("01020304")).isEmpty());
    EXPECT_EQ(p.pending(), 0);
    got = p.feed(f);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].cmd(), 4);
}

TEST(CardStreamParser, ChecksumRule) {
    StreamParser p;
    // An empty frame with checksum 00 00 is valid.
    auto got = p.feed(hex("5a0000000000"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].type(), -1);
    EXPECT_EQ(got[0].cmd(), -1);
    EXPECT_TRUE(got[0].body().isEmpty());
    // The same header with another checksum is dropped, its 6 bytes consumed.
    EXPECT_TRUE(p.feed(hex("5a0012340000")).isEmpty());
    EXPECT_EQ(p.pending(), 0);
    // A frame with a payload and a wrong checksum is still delivered.
    QByteArray bad = frameOf(hex("020401"));
    bad[2] = char(bad[2] ^ 0xFF);
    got = p.feed(bad);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].body(), hex("01"));
}

TEST(CardStreamParser, PacketAccessorsOnShortPayloads) {
    EXPECT_EQ(Packet{hex("02")}.type(), 2);
    EXPECT_EQ(Packet{hex("02")}.cmd(), -1);
    EXPECT_TRUE(Packet{hex("0205")}.body().isEmpty());
    EXPECT_EQ(Packet{hex("020501")}.body(), hex("01"));
}

TEST(CardStreamParser, ManySmallChunksGiveEveryFrameInOrder) {
    StreamParser p;
    QList<QByteArray> frames;
    Encoder e;
    for (int i = 0; i < 2000; ++i)
        frames.append(e.pack(QByteArray(1 + i % 300, char(i))));
    const QByteArray all = joinFrames(frames);
    QList<Packet> got;
    for (qsizetype off = 0; off < all.size(); off += 7)
        got += p.feed(QByteArrayView(all).sliced(off, std::min<qsizetype>(7, all.size() - off)));
    ASSERT_EQ(got.size(), 2000);
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(got[i].data, QByteArray(1 + i % 300, char(i))) << i;
    EXPECT_EQ(p.pending(), 0);
}

TEST(CardStreamParser, BigLengthHoldsBufferUntilComplete) {
    StreamParser p;
    QByteArray f = frameOf(QByteArray(65535, 'z'));
    EXPECT_TRUE(p.feed(f.first(1000)).isEmpty());
    EXPECT_EQ(p.pending(), 1000);
    auto got = p.feed(f.sliced(1000));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data.size(), 65535);
}

TEST(CardFileList, BothByteOrdersAndRecordSizes) {
    const QList<std::pair<QByteArray, quint32>> three{{"A", 10}, {"B.opus", 20}, {"C.", 30}};
    for (bool big : {true, false}) {
        for (int rec : {28, 40}) {
            SCOPED_TRACE(testing::Message() << "big " << big << " record " << rec);
            const auto files = parseFileList(listPacket(listBody(three, rec, big)));
            ASSERT_EQ(files.size(), 3);
            EXPECT_EQ(files[0], (RemoteFile{QStringLiteral("A.opus"), 10, 100}));
            EXPECT_EQ(files[1].name, QStringLiteral("B.opus"));
            EXPECT_EQ(files[2].name, QStringLiteral("C.opus"));
            EXPECT_EQ(files[2].size, 30u);
            EXPECT_EQ(files[2].tag, 102u);
        }
    }
}

TEST(CardFileList, LittleEndianCountWhenBigEndianDoesNotFit) {
    // Count 3 little-endian reads as 0x03000000 big-endian, which does not fit 84 bytes.
    const QByteArray body = listBody({{"X", 1}, {"Y", 2}, {"Z", 3}}, 28, false);
    ASSERT_EQ(body.size(), 4 + 28 * 3);
    const auto files = parseFileList(listPacket(body));
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[1].name, QStringLiteral("Y.opus"));
    // 40-byte records have 32-byte name fields: a 32-character name survives whole.
    const QByteArray longName(32, 'n');
    const auto two = parseFileList(listPacket(listBody({{longName, 5}, {"B", 6}}, 40, false)));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].name, QString::fromLatin1(longName) + QStringLiteral(".opus"));
}

TEST(CardFileList, EmptyAndMalformedBodies) {
    EXPECT_TRUE(parseFileList(listPacket(hex("000000"))).isEmpty());
    EXPECT_TRUE(parseFileList(listPacket(hex("00000000ffff"))).isEmpty());
    try {
        parseFileList(listPacket(hex("01000000") + QByteArray(6, 'a')));
        FAIL() << "no error";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("文件列表长度对不上: 10 字节"));
    }
    // A huge count is refused without reading past the body.
    EXPECT_THROW(parseFileList(listPacket(hex("ffffffff") + QByteArray(40, 'a'))), FormatError);
}

TEST(CardFileList, CleanNameCases) {
    EXPECT_EQ(_cleanName("REC0001"), QStringLiteral("REC0001.opus"));
    EXPECT_EQ(_cleanName("REC0001."), QStringLiteral("REC0001.opus"));
    EXPECT_EQ(_cleanName(QByteArray("A.opus\0\0\0", 9)), QStringLiteral("A.opus"));
    EXPECT_EQ(_cleanName(QByteArray(20, '\0')), QStringLiteral(".opus"));
    EXPECT_EQ(_cleanName("  x.opus1 "), QStringLiteral("x.opus1"));
    EXPECT_EQ(_cleanName(hex("41ff42")), QStringLiteral("A\uFFFDB.opus"));
}

TEST(CardFileList, StemAndText) {
    EXPECT_EQ((RemoteFile{QStringLiteral("REC0001.opus"), 1, 2}).stem(), QStringLiteral("REC0001"));
    EXPECT_EQ((RemoteFile{QStringLiteral("REC0001.OPUS"), 1, 2}).stem(),
              QStringLiteral("REC0001.OPUS"));
    EXPECT_EQ((RemoteFile{QStringLiteral("a.opus"), 7, 9}).toString(),
              QStringLiteral("a.opus/7/9"));
}

TEST(CardReplies, EndBatteryTextCapacity) {
    EXPECT_EQ(parseFileEnd(Packet{hex("0205")}), 3);
    EXPECT_EQ(parseFileEnd(Packet{hex("020501")}), 1);
    EXPECT_EQ(fileEndText(1), QStringLiteral("文件不存在"));
    EXPECT_EQ(fileEndText(9), QStringLiteral("9"));
    EXPECT_EQ(parseBattery(Packet{hex("0004")}), -1);
    EXPECT_EQ(parseBattery(Packet{hex("00046e")}), 110);
    EXPECT_EQ(parseText(Packet{hex("000b") + QByteArray(" 你好\0tail", 12)}),
              QStringLiteral("你好"));
    EXPECT_EQ(parseText(Packet{hex("000bff")}), QStringLiteral("\uFFFD"));
    const auto cap = parseCapacity(Packet{hex("0002") + u32le(1048576) + u32le(7)});
    EXPECT_EQ(cap.first, 1048576u);
    EXPECT_EQ(cap.second, 7u);
    EXPECT_THROW(parseCapacity(Packet{hex("0002") + u32le(1)}), FormatError);
}
