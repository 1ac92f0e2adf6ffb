// The card link end to end: BleLink and CardClient against a SimulatedCard behind a
// FakeBleCentral. Every time limit is shortened; silences cost tens of milliseconds.
#include "core/card/ble_link.h"
#include "core/card/card_client.h"
#include "support/async.h"
#include "support/card/fake_ble_central.h"
#include "support/card/simulated_card.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QByteArray pattern(int n, int seed = 7) {
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

template <typename F> QString errorOf(F &&f) {
    try {
        f();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QStringLiteral("(no error)");
}

class CardLinkTest : public ::testing::Test {
protected:
    FakeBleCentral central;
    std::unique_ptr<SimulatedCard> card = std::make_unique<SimulatedCard>(&central);
    BleLinkLimits linkLimits{.scanFor = 2000ms, .scanCheck = 2ms};
    // Long enough for an answer on a loaded machine, short enough that a silence is cheap.
    CardLimits fast{
        .info = 250ms, .listFirst = 250ms, .listNext = 250ms, .download = 250ms, .remove = 250ms};
    QTemporaryDir dir;

    std::unique_ptr<BleLink> open() {
        auto link = run(BleLink::find(&central, card->deviceId(), linkLimits));
        EXPECT_TRUE(link);
        return link;
    }
    std::unique_ptr<CardClient> client(std::optional<CardLimits> limits = {}) {
        return std::make_unique<CardClient>(open(), limits.value_or(fast));
    }
    QString path(const QString &name) { return dir.filePath(name); }
    RemoteFile listed(const QString &name) {
        auto c = client();
        for (const RemoteFile &f : run(c->listFiles())) {
            if (f.name == name) {
                run(c->close());
                return f;
            }
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return {};
    }
};

// ---- BleLink ------------------------------------------------------------------------------

TEST_F(CardLinkTest, ScanEndsOnceTheWantedCardIsSeen) {
    card->setAdvertiseDelay(5ms);
    BleLinkLimits slow = linkLimits;
    slow.scanFor = 60s; // a scan that missed `until` would run into the test's timeout
    QElapsedTimer t;
    t.start();
    const auto devices = run(BleLink::scan(&central, card->deviceId(), slow));
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].deviceId, card->deviceId());
    EXPECT_FALSE(central.scanning());
    EXPECT_EQ(central.lastScanFilter(), QStringList{card_uuid::service()});
}

TEST_F(CardLinkTest, ScanKeepsLatestResultAndSortsBySignal) {
    SimulatedCard weak(&central, QStringLiteral("11:22:33:44:55:66"), QStringLiteral("b"), -90);
    SimulatedCard silent(&central, QStringLiteral("11:22:33:44:55:77"), std::nullopt, std::nullopt);
    card->setRssi(-70);
    const QStringList svc{card_uuid::service()};
    QTimer::singleShot(3, &central, [&] {
        central.advertise({card->deviceId(), QStringLiteral("later"), -40, svc});
        central.advertise({QStringLiteral("99:99"), QStringLiteral("phone"), -10, {}});
    });
    linkLimits.scanFor = 300ms;
    const auto devices = run(BleLink::scan(&central, std::nullopt, linkLimits));
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].deviceId, card->deviceId());
    EXPECT_EQ(devices[0].rssi, -40);
    EXPECT_EQ(devices[0].name, QStringLiteral("later"));
    EXPECT_EQ(devices[1].deviceId, weak.deviceId());
    EXPECT_EQ(devices[2].deviceId, silent.deviceId()); // no RSSI sorts last
}

TEST_F(CardLinkTest, ScanAndFindFailures) {
    central.permissionError = QStringLiteral("没有蓝牙权限");
    EXPECT_EQ(errorOf([&] { run(BleLink::scan(&central, std::nullopt, linkLimits)); }),
              QStringLiteral("没有蓝牙权限"));
    central.permissionError.reset();
    card->setAdvertiseDelay(std::nullopt); // out of range
    linkLimits.scanFor = 20ms;
    EXPECT_FALSE(run(BleLink::find(&central, card->deviceId(), linkLimits)));
    card->setAdvertiseDelay(0ms);
    central.connectError = QStringLiteral("连接超时");
    EXPECT_EQ(errorOf([&] { run(BleLink::find(&central, card->deviceId(), linkLimits)); }),
              QStringLiteral("连接超时"));
}

TEST_F(CardLinkTest, Labels) {
    struct Case {
        QString id;
        std::optional<QString> name;
        QString label;
    } cases[] = {
        {QStringLiteral("C0FFEE00-1234-5678-9ABC-00000000-9c3f"), QStringLiteral("   "),
         QStringLiteral("录音卡 · 9C3F")},
        {QStringLiteral("AA:BB:CC:DD:EE:0f"), QStringLiteral(" 小禾 "),
         QStringLiteral("小禾 · EE0F")},
        {QStringLiteral("xyz-1a2"), std::nullopt, QStringLiteral("录音卡")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BleLink::label({c.id, c.name, std::nullopt, {}}), c.label) << c.id.toStdString();
}

TEST_F(CardLinkTest, WritePieceSizeFollowsMtu) {
    const std::pair<int, int> table[] = {{23, 20}, {185, 182}, {247, 244}, {517, 256}, {0, 20}};
    for (auto [mtu, chunk] : table) {
        card->setMtu(mtu);
        auto link = open();
        EXPECT_EQ(link->chunk(), chunk) << mtu;
        run(link->close());
    }
    card->setMtu(23);
    auto link = open();
    run(link->write(QByteArray(45, 'x')));
    QList<qsizetype> sizes;
    for (const QByteArray &w : central.writes(card->deviceId()))
        sizes.append(w.size());
    EXPECT_EQ(sizes, (QList<qsizetype>{20, 20, 5}));
}

TEST_F(CardLinkTest, NotifyCharacteristics) {
    // Without the second one the link opens and works.
    card->setHasSecondNotify(false);
    {
        auto c = client();
        EXPECT_EQ(central.subscriptions(card->deviceId()), QSet<QString>{card_uuid::notify1()});
        EXPECT_EQ(run(c->info()).battery, 80);
        run(c->close());
    }
    // Without the first one it does not open.
    card->setHasSecondNotify(true);
    card->setHasFirstNotify(false);
    EXPECT_NE(errorOf([&] { run(BleLink::find(&central, card->deviceId(), linkLimits)); }),
              QStringLiteral("(no error)"));
    EXPECT_FALSE(central.isConnected(card->deviceId()));
}

TEST_F(CardLinkTest, CharacteristicsAreReassembledSeparately) {
    auto link = open();
    QList<Packet> got;
    QObject ctx;
    QObject::connect(link.get(), &BleLink::packet, &ctx, [&](const Packet &p) { got.append(p); });
    Encoder e;
    const QByteArray a = e.pack(QByteArray::fromHex("0004aa")),
                     b = e.pack(QByteArray::fromHex("000bbb"));
    // Half of a on the first characteristic, all of b on the second, then the rest of a.
    card->sendRaw(a.first(4), false);
    card->sendRaw(b, true);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 1; }));
    card->sendRaw(a.sliced(4), false);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].data, QByteArray::fromHex("000bbb"));
    EXPECT_EQ(got[1].data, QByteArray::fromHex("0004aa"));
}

TEST_F(CardLinkTest, ConnectionLossEndsPackets) {
    auto link = open();
    bool ended = false;
    QObject ctx;
    QObject::connect(link.get(), &BleLink::packetsEnded, &ctx, [&] { ended = true; });
    central.dropConnection(card->deviceId());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(link->packetsClosed());
    EXPECT_EQ(errorOf([&] { run(link->write("x")); }), QStringLiteral("连接断了"));
}

// ---- CardClient ---------------------------------------------------------------------------

TEST_F(CardLinkTest, InfoAnswersAndSilences) {
    card->setBattery(110);
    card->setCapacity(5 * 1024 * 1024, 9);
    card->setText(" 阿禾 ");
    auto c = client();
    EXPECT_EQ(run(c->info()), (CardInfo{110, 5 * 1024 * 1024, QStringLiteral("阿禾")}));

    // A silent battery question: the others are still asked; the late answer is skipped.
    card->faults().silentOn.insert({0, 3});
    EXPECT_EQ(run(c->info()), (CardInfo{std::nullopt, 5 * 1024 * 1024, QStringLiteral("阿禾")}));
    card->faults().silentOn.clear();
    card->setBattery(std::nullopt);
    EXPECT_EQ(run(c->info()).battery, -1);
    card->faults().silentOn = {{0, 3}, {0, 1}, {0, 10}};
    EXPECT_EQ(run(c->info()), CardInfo{});
    run(c->close());
}

TEST_F(CardLinkTest, InfoThroughGarbageStrayAndBadChecksums) {
    card->faults().garbageBeforeFrames = QByteArray::fromHex("0102030405");
    card->faults().corruptChecksums = true;
    card->faults().strayBeforeReply = QByteArray::fromHex("020d00"); // an unrelated answer
    auto c = client();
    const CardInfo info = run(c->info());
    EXPECT_EQ(info.battery, 80);
    EXPECT_EQ(info.text, QStringLiteral("阿禾"));
    EXPECT_EQ(c->link()->packetsClosed(), false);
}

TEST_F(CardLinkTest, ListByteOrdersRecordSizesAndDuplicates) {
    card->addFile(QStringLiteral("REC0002"), pattern(10));
    card->addFile(QStringLiteral("REC0001."), pattern(20), 5);
    card->addFile(QStringLiteral("REC0002.opus"), pattern(30), 6); // same name again: replaces
    for (bool big : {false, true}) {
        for (int rec : {28, 40}) {
            SCOPED_TRACE(testing::Message() << "big " << big << " record " << rec);
            card->listFormat() = {.bigEndian = big, .recordSize = rec, .filesPerChunk = 2};
            auto c = client();
            const auto files = run(c->listFiles());
            ASSERT_EQ(files.size(), 2);
            EXPECT_EQ(files[0], (RemoteFile{QStringLiteral("REC0001.opus"), 20, 5}));
            EXPECT_EQ(files[1], (RemoteFile{QStringLiteral("REC0002.opus"), 30, 6}));
            run(c->close());
        }
    }
}

TEST_F(CardLinkTest, ListEndsBySilenceOrEndMarker) {
    auto c = client();
    EXPECT_TRUE(run(c->listFiles()).isEmpty()); // (2, 18) at once
    card->addFile(QStringLiteral("A"), pattern(1));
    card->addFile(QStringLiteral("B"), pattern(2));
    card->listFormat().filesPerChunk = 1;
    card->listFormat().sendEnd = false; // two chunks, then silence
    EXPECT_EQ(run(c->listFiles()).size(), 2);
    card->faults().silentOn.insert({2, 0});
    EXPECT_EQ(errorOf([&] { run(c->listFiles()); }), QStringLiteral("卡没回文件列表"));
}

TEST_F(CardLinkTest, ListLengthErrorPropagates) {
    card->faults().silentOn.insert({2, 0});
    QObject::connect(card.get(), &SimulatedCard::requestReceived, card.get(),
                     [&](const QByteArray &payload) {
                         if (payload == cmdGetList())
                             card->sendFrame(QByteArray::fromHex("020101000000") + "abcdef");
                     });
    auto c = client();
    EXPECT_EQ(errorOf([&] { run(c->listFiles()); }), QStringLiteral("文件列表长度对不上: 10 字节"));
}

TEST_F(CardLinkTest, DownloadWholeFileAcrossSmallNotifications) {
    const QByteArray data = pattern(50'000);
    card->addFile(QStringLiteral("REC0001.opus"), data);
    card->setMtu(23); // 20-byte notifications: every frame is split
    card->setNotifySize(0);
    card->faults().corruptChecksums = true; // frames with payloads are delivered all the same
    const RemoteFile f = listed(QStringLiteral("REC0001.opus"));
    auto c = client();
    qint64 last = 0;
    run(c->download(f, path("a.part"), [&](qint64 have, qint64 size) {
        EXPECT_GT(have, last);
        EXPECT_EQ(size, 50'000);
        last = have;
    }));
    EXPECT_EQ(last, 50'000);
    EXPECT_EQ(readAll(path("a.part")), data);
}

TEST_F(CardLinkTest, DownloadResumesFromPartialFile) {
    const QByteArray data = pattern(1000);
    card->addFile(QStringLiteral("REC0001.opus"), data);
    card->setDataChunk(100);
    writeAll(path("r.part"), data.first(400));
    auto c = client();
    QList<qint64> progress;
    run(c->download({QStringLiteral("REC0001.opus"), 1000, 0}, path("r.part"),
                    [&](qint64 have, qint64) { progress.append(have); }));
    EXPECT_EQ(card->lastRequestOffset(), 400u);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 500);
    EXPECT_EQ(readAll(path("r.part")), data);

    // Complete already: nothing is asked.
    const int before = card->requests().size();
    run(c->download({QStringLiteral("REC0001.opus"), 1000, 0}, path("r.part"), {}));
    EXPECT_EQ(card->requests().size(), before);
    // A listed size of 0 always asks, from the local length.
    EXPECT_EQ(errorOf([&] {
                  run(c->download({QStringLiteral("REC0001.opus"), 0, 0}, path("r.part"), {}));
              }),
              QStringLiteral("(no error)"));
    EXPECT_EQ(card->lastRequestOffset(), 1000u);
}

TEST_F(CardLinkTest, DownloadEndStatuses) {
    card->addFile(QStringLiteral("X.opus"), pattern(10));
    auto c = client();
    const RemoteFile missing{QStringLiteral("Y.opus"), 10, 0};
    EXPECT_EQ(errorOf([&] { run(c->download(missing, path("y"), {})); }),
              QStringLiteral("Y.opus：文件不存在"));
    card->setEmptyEnd(true);
    EXPECT_EQ(errorOf([&] {
                  run(c->download({QStringLiteral("X.opus"), 10, 0}, path("x"), {}));
              }),
              QStringLiteral("X.opus：其他停止"));
    EXPECT_EQ(readAll(path("x")), pattern(10)); // the bytes stay for the next attempt
    card->setEmptyEnd(false);
    card->setEndStatus(7);
    EXPECT_EQ(errorOf([&] {
                  run(c->download({QStringLiteral("X.opus"), 0, 0}, path("z"), {}));
              }),
              QStringLiteral("X.opus：7"));
}

TEST_F(CardLinkTest, DisconnectMidDownloadFailsAtOnce) {
    card->addFile(QStringLiteral("REC0001.opus"), pattern(100'000));
    card->faults().disconnectAfterBytes = 30'000;
    CardLimits patient = fast;
    patient.download = 60s; // a wait that missed the disconnect would hit the test timeout
    auto c = client(patient);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(
        errorOf([&] {
            run(c->download({QStringLiteral("REC0001.opus"), 100'000, 0}, path("d.part"), {}));
        }),
        QStringLiteral("连接断了"));
    EXPECT_LT(t.elapsed(), 10'000);
    EXPECT_EQ(readAll(path("d.part")), pattern(100'000).first(30'000));
    // Every later call on this client fails the same way.
    EXPECT_EQ(errorOf([&] { run(c->listFiles()); }), QStringLiteral("连接断了"));
    run(c->close());

    // A new connection resumes where the file ends.
    card->faults().disconnectAfterBytes = -1;
    auto again = client();
    run(again->download({QStringLiteral("REC0001.opus"), 100'000, 0}, path("d.part"), {}));
    EXPECT_EQ(card->lastRequestOffset(), 30'000u);
    EXPECT_EQ(readAll(path("d.part")), pattern(100'000));
}

TEST_F(CardLinkTest, SilentTransferGivesItsOwnMessage) {
    card->addFile(QStringLiteral("S.opus"), pattern(5000));
    card->faults().stallAfterBytes = 1000;
    writeAll(path("s.part"), pattern(5000).first(200));
    auto c = client();
    EXPECT_EQ(errorOf([&] {
                  run(c->download({QStringLiteral("S.opus"), 5000, 0}, path("s.part"), {}));
              }),
              QStringLiteral("S.opus：20 秒没收到数据，已收 1200/5000"));
}

TEST_F(CardLinkTest, HostileStreamsEndInErrorsNotCrashes) {
    // Noise full of magic bytes and random lengths, answered to every request: each call ends
    // with a result or one of our errors, and the parser holds at most one frame.
    card->faults().silentOn = {{2, 0}, {2, 2}, {0, 3}, {0, 1}, {0, 10}, {2, 8}};
    quint32 seed = 1;
    QObject::connect(card.get(), &SimulatedCard::requestReceived, card.get(), [&] {
        for (int i = 0; i < 200; ++i) {
            QByteArray noise = pattern(1 + i * 13 % 300, int(seed++));
            noise[0] = char(0x5A);
            if (i % 3 == 0)
                noise = Encoder().pack(QByteArray::fromHex("0201") + noise); // bad list chunks
            if (i % 7 == 0)
                noise = Encoder().pack(QByteArray::fromHex("0204") + noise); // stray file data
            card->sendRaw(noise, i % 2 == 0);
        }
    });
    auto c = client(CardLimits{30ms, 30ms, 30ms, 30ms, 30ms}); // silence is expected here
    auto survive = [](auto &&call) {
        try {
            call();
        } catch (const Error &) {
        }
    };
    for (int round = 0; round < 3; ++round) {
        survive([&] { run(c->info()); });
        survive([&] { run(c->listFiles()); });
        survive([&] { run(c->download({QStringLiteral("H.opus"), 100, 0}, path("h"), {})); });
        survive([&] { run(c->deleteFile(QStringLiteral("H.opus"))); });
    }
    // Whatever arrived went into the download file and nowhere else.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("h")});
}

TEST_F(CardLinkTest, DeleteAnswers) {
    card->addFile(QStringLiteral("D.opus"), pattern(3));
    auto c = client();
    EXPECT_EQ(run(c->deleteFile(QStringLiteral("D.opus"))), true);
    EXPECT_EQ(card->deleted(), QStringList{QStringLiteral("D.opus")});
    EXPECT_EQ(run(c->deleteFile(QStringLiteral("D.opus"))), false); // gone: status 1
    card->setDeleteAnswer(-1);
    EXPECT_EQ(run(c->deleteFile(QStringLiteral("D.opus"))), false); // no body
    card->faults().silentOn.insert({2, 8});
    EXPECT_EQ(run(c->deleteFile(QStringLiteral("D.opus"))), std::nullopt);
}

TEST_F(CardLinkTest, SyncTimeSetsTheCardClock) {
    auto c = client();
    run(c->syncTime());
    ASSERT_TRUE(spinUntil([&] { return card->clock().has_value(); }));
    EXPECT_LE(std::abs(card->clock()->secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(card->requests().first().first(2), QByteArray::fromHex("0000"));
}

TEST_F(CardLinkTest, WaitRules) {
    auto c = client();
    // An answer that arrives before the wait starts is found in the queue.
    int delivered = 0;
    QObject ctx;
    QObject::connect(c->link(), &BleLink::packet, &ctx, [&] { ++delivered; });
    card->sendFrame(QByteArray::fromHex("000450"));
    ASSERT_TRUE(spinUntil([&] { return delivered == 1; }));
    EXPECT_EQ(parseBattery(run(c->waitFor(0, {4}, 40ms))), 0x50);
    // A timed-out wait leaves later packets for the next one.
    EXPECT_THROW(run(c->waitFor(0, {4}, 5ms)), CardTimeout);
    card->sendFrame(QByteArray::fromHex("000451"));
    EXPECT_EQ(parseBattery(run(c->waitFor(0, {4}, 5s))), 0x51);
    // Unrelated packets do not extend the limit: it counts from the start of the wait.
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, card.get(),
                     [&] { card->sendFrame(QByteArray::fromHex("020d00")); });
    chatter.start(2);
    EXPECT_THROW(run(c->waitFor(0, {4}, 100ms)), CardTimeout);
    chatter.stop();
    // Only one wait at a time.
    auto first = c->waitFor(0, {4}, 30ms);
    EXPECT_THROW(run(c->waitFor(0, {4}, 30ms)), std::logic_error);
    EXPECT_THROW(run(std::move(first)), CardTimeout);
    // Sequence numbers start at 0 on every client.
    run(c->syncTime());
    run(c->syncTime());
    const auto writes = central.writes(card->deviceId());
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(quint8(writes[0].at(1)), 0);
    EXPECT_EQ(quint8(writes[1].at(1)), 1);
}

} // namespace
