// The card path through the real Qt Bluetooth stack: QtBleCentral talks D-Bus to a fake BlueZ
// on a private system bus, with simulated cards behind it, and the sync engine runs on top.
// Nothing here touches the machine's own Bluetooth.
#include "platform/qt/qt_ble_central.h"
#include "support/card/fake_bluez.h"
#include "support/qt_print.h"
#include "sync_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace vorela;
using namespace vorela::test;
using namespace std::chrono_literals;

namespace {

const QString kMine = u"C0:FF:EE:00:9C:3F"_qs;
const QString kTheirs = u"C0:FF:EE:00:12:34"_qs;

class BluezEnd : public SyncEnd {
public:
    void SetUp() override {
        SyncEnd::SetUp();
        // The real stack answers over D-Bus, not at once: longer waits than the fake's.
        linkLimits.scanFor = 1500ms;
        cardLimits.info = 3000ms;
        cardLimits.listFirst = 3000ms;
        cardLimits.listNext = 3000ms;
        cardLimits.download = 3000ms;
        cardLimits.remove = 3000ms;
        newSyncer(syncLimits());
    }
    void TearDown() override {
        syncer.reset();
        radio.reset();
        bluez.reset(); // hands the cards back before they go
        cards.clear();
        SyncEnd::TearDown();
    }

    SimulatedCard &addCard(const QString &id, const QString &name, int rssi) {
        cards.push_back(std::make_unique<SimulatedCard>(&central, id, name, rssi));
        return *cards.back();
    }
    // BlueZ with the cards made so far, and the real central on it as the app's radio.
    void startBluez(FakeBluezOptions options = {}, QtBleTimeouts timeouts = {}) {
        QList<SimulatedCard *> list;
        for (const auto &c : cards)
            list.append(c.get());
        bluez = std::make_unique<FakeBluez>(&central, list, options);
        QString error;
        ASSERT_TRUE(bluez->start(&error)) << error.toStdString();
        radio = std::make_unique<QtBleCentral>(nullptr, timeouts);
        syncer.reset();
        makeSyncer(radio.get());
    }
    template <typename F> auto onRadio(F f) {
        decltype(f()) out{};
        bluez->onRadio([&] { out = f(); });
        return out;
    }

    std::vector<std::unique_ptr<SimulatedCard>> cards; // outlive the fake BlueZ
    std::unique_ptr<FakeBluez> bluez;
    std::unique_ptr<QtBleCentral> radio;
};

} // namespace

// BlueZ knows neither card when the scan starts: both are devices it adds while discovering,
// which Qt's own agent would not report in that scan.
TEST_F(BluezEnd, ScanListsTheCardsWithNameAndSignalStrength) {
    addCard(kTheirs, u"同事的卡"_qs, -71);
    addCard(kMine, u"录音卡"_qs, -48);
    startBluez();

    const QList<ScannedDevice> found = run(BleLink::scan(radio.get(), std::nullopt, linkLimits));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].deviceId, kMine);
    EXPECT_EQ(found[0].name, u"录音卡"_qs);
    EXPECT_EQ(found[0].rssi, -48);
    EXPECT_TRUE(found[0].services.contains(card_uuid::service()));
    EXPECT_EQ(found[1].deviceId, kTheirs);
    EXPECT_EQ(found[1].name, u"同事的卡"_qs);
    EXPECT_EQ(found[1].rssi, -71);

    // The engine with no card bound offers both, strongest first, with their labels.
    pass();
    const QList<CardChoice> nearby = syncer->state().nearby;
    ASSERT_EQ(nearby.size(), 2);
    EXPECT_EQ(nearby[0], (CardChoice{kMine, u"录音卡 · 9C3F"_qs, -48}));
    EXPECT_EQ(nearby[1], (CardChoice{kTheirs, u"同事的卡 · 1234"_qs, -71}));
}

TEST_F(BluezEnd, BindingACardAndPullingTwoRecordingsEndsByteIdentical) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    addCard(kTheirs, u"同事的卡"_qs, -71).addFile(u"REC0100.opus"_qs, noise(900, 9));
    const QByteArray one = noise(50000, 1), two = noise(23457, 2);
    mine.addFile(u"REC0001.opus"_qs, one);
    mine.addFile(u"REC0002.opus"_qs, two);
    startBluez();

    pass();
    ASSERT_EQ(syncer->state().nearby.size(), 2);
    syncer->bind(syncer->state().nearby[0]); // starts a pass
    ASSERT_TRUE(spinUntil([&] { return !syncer->busy(); }, 20000));
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(store->settings().device(), u"C0:FF:EE:00:9C:3F"_qs);
    ASSERT_TRUE(syncer->state().info.has_value());
    EXPECT_EQ(syncer->state().info->battery, 80);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Processing);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0001"_qs)), one);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0002"_qs)), two);
    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(cloudServer.job(jobs[0])->bytes, one);
    EXPECT_EQ(cloudServer.job(jobs[1])->bytes, two);
    EXPECT_FALSE(store->recs().find(u"REC0100"_qs)); // the colleague's card is not touched

    // What the stack did on the way: notifications through StartNotify, writes as commands.
    const QStringList calls = bluez->calls();
    EXPECT_TRUE(calls.contains(u"org.bluez.GattCharacteristic1.StartNotify"_qs));
    EXPECT_TRUE(calls.contains(u"org.bluez.GattCharacteristic1.WriteValue"_qs));
    EXPECT_TRUE(calls.contains(u"org.bluez.Device1.Disconnect"_qs));
    EXPECT_FALSE(onRadio([&] { return mine.connected(); }));
    // Qt's BlueZ backend does not tell the MTU, so request frames go in 20-byte pieces.
    const QList<QByteArray> pieces = onRadio([&] { return central.writes(kMine); });
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(),
                            [](const QByteArray &p) { return p.size() <= 20; }));
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(),
                            [](const QByteArray &p) { return p.size() == 20; }));
}

TEST_F(BluezEnd, ACardThatDropsTheLinkMidTransferResumesFromThePartFile) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    const QByteArray one = noise(40000, 5), two = noise(7000, 6);
    mine.addFile(u"REC0009.opus"_qs, one);
    mine.addFile(u"REC0010.opus"_qs, two);
    mine.faults().disconnectAfterBytes = 15000;
    startBluez();

    pass();
    EXPECT_EQ(message(), u"连接断了"_qs);
    EXPECT_FALSE(syncer->state().connected);
    EXPECT_EQ(rec(u"REC0009"_qs).stage, Stage::Pulling);
    const qint64 held = QFileInfo(store->raw(u"REC0009"_qs, true)).size();
    EXPECT_GE(held, 10000);
    EXPECT_LE(held, 15000);
    EXPECT_TRUE(cloudServer.jobIds().isEmpty());
    EXPECT_FALSE(onRadio([&] { return mine.connected(); }));

    // Back in range: the next pass asks from the .part length and both end whole.
    bluez->onRadio([&] { mine.faults().disconnectAfterBytes = -1; });
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    const QList<QByteArray> asked = onRadio([&] { return mine.requests(); });
    QList<quint32> offsets;
    for (const QByteArray &p : asked) {
        if (p.size() >= 6 && p[0] == 2 && p[1] == 2 && p.mid(6) == "REC0009.opus")
            offsets.append(quint32(quint8(p[2])) | quint32(quint8(p[3])) << 8 |
                           quint32(quint8(p[4])) << 16 | quint32(quint8(p[5])) << 24);
    }
    EXPECT_EQ(offsets, (QList<quint32>{0, quint32(held)}));
    EXPECT_EQ(readFileBytes(store->raw(u"REC0009"_qs)), one);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0010"_qs)), two);
    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(cloudServer.job(jobs[0])->bytes, one);
    EXPECT_EQ(cloudServer.job(jobs[1])->bytes, two);
}

// BlueZ remembers a device it heard for a while after it went quiet; a card that is no longer
// advertising is not near, whatever BlueZ still lists.
TEST_F(BluezEnd, ACardOutOfRangeIsNotSeenAndTheBoundCardIsSimplyNotReached) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    mine.addFile(u"REC0001.opus"_qs, noise(3000, 1));
    startBluez();
    pass();
    ASSERT_EQ(message(), u"(none)"_qs);
    ASSERT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);

    bluez->onRadio([&] {
        mine.setAdvertiseDelay(std::nullopt);
        mine.addFile(u"REC0002.opus"_qs, noise(3000, 2));
    });
    EXPECT_TRUE(run(BleLink::scan(radio.get(), std::nullopt, linkLimits)).isEmpty());
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_FALSE(syncer->state().connected);
    EXPECT_EQ(store->recs().find(u"REC0002"_qs), nullptr);
    EXPECT_EQ(bluez->calls().count(u"org.bluez.Device1.Connect"_qs), 1); // the first pass's

    // Near again: the next pass takes the new recording.
    bluez->onRadio([&] { mine.setAdvertiseDelay(0ms); });
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, Stage::Processing);
}

TEST_F(BluezEnd, AnAdapterThatIsOffOrAbsentGivesTheClearMessage) {
    // Said as it is, without "连不上卡：" (the card is not at fault), and known as such.
    const QString expected = noBluetoothMessage();
    for (const bool absent : {false, true}) {
        SCOPED_TRACE(absent ? "no adapter" : "adapter off");
        addCard(kMine, u"录音卡"_qs, -48).addFile(u"REC0001.opus"_qs, noise(3000, 1));
        FakeBluezOptions options;
        options.adapter = !absent;
        options.powered = false;
        startBluez(options);
        pass();
        EXPECT_EQ(message(), expected);
        EXPECT_TRUE(syncer->state().noBluetooth);
        EXPECT_FALSE(syncer->state().connected);
        EXPECT_EQ(store->recs().find(u"REC0001"_qs), nullptr);
        EXPECT_FALSE(bluez->calls().contains(u"org.bluez.Device1.Connect"_qs));
        radio.reset();
        bluez.reset();
        cards.clear();
    }
}

TEST_F(BluezEnd, AnAdapterSwitchedOffWhileBoundGivesTheClearMessage) {
    addCard(kMine, u"录音卡"_qs, -48).addFile(u"REC0001.opus"_qs, noise(3000, 1));
    startBluez();
    pass();
    ASSERT_EQ(message(), u"(none)"_qs);
    bluez->setPowered(false);
    pass();
    EXPECT_EQ(message(), noBluetoothMessage());
}

// Qt waits for ServicesResolved without a limit of its own; the app's limit ends the wait and
// the half-open link is dropped, so the next pass starts clean.
TEST_F(BluezEnd, ACardThatNeverResolvesItsServicesHitsTheAppsTimeLimit) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    const QByteArray one = noise(3000, 1);
    mine.addFile(u"REC0001.opus"_qs, one);
    FakeBluezOptions options;
    options.resolveServices = false;
    QtBleTimeouts timeouts;
    timeouts.connect = 400ms;
    startBluez(options, timeouts);

    pass();
    EXPECT_EQ(message(), u"连不上卡：连接卡超时，请靠近一点再试"_qs);
    EXPECT_FALSE(syncer->state().connected);
    EXPECT_TRUE(bluez->calls().contains(u"org.bluez.Device1.Disconnect"_qs));
    EXPECT_FALSE(onRadio([&] { return mine.connected(); }));

    bluez->setResolveServices(true);
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0001"_qs)), one);
}

TEST_F(BluezEnd, AConnectBlueZRefusesGivesAMessageInTheAppsWords) {
    addCard(kMine, u"录音卡"_qs, -48).addFile(u"REC0001.opus"_qs, noise(3000, 1));
    startBluez();
    bluez->onRadio([&] { central.connectError = u"le-connection-abort-by-local"_qs; });
    pass();
    EXPECT_EQ(message(), u"连不上卡：连不上这张卡，请靠近一点再试"_qs);
    EXPECT_EQ(store->recs().find(u"REC0001"_qs), nullptr);

    bluez->onRadio([&] { central.connectError.reset(); });
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, Stage::Processing);
}

// BlueZ forgets a device it only heard once the link is lost: the object goes (its
// InterfacesRemoved reaches Qt as an unknown remote device) and a later scan adds it anew.
TEST_F(BluezEnd, ACardBlueZForgetsWhenItDropsIsFoundAgainAndResumes) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    const QByteArray one = noise(30000, 8);
    mine.addFile(u"REC0011.opus"_qs, one);
    mine.faults().disconnectAfterBytes = 9000;
    FakeBluezOptions options;
    options.forgetDroppedDevices = true;
    startBluez(options);

    pass();
    EXPECT_EQ(message(), u"连接断了"_qs);
    const qint64 held = QFileInfo(store->raw(u"REC0011"_qs, true)).size();
    EXPECT_GT(held, 0);
    EXPECT_LE(held, 9000);

    bluez->onRadio([&] { mine.faults().disconnectAfterBytes = -1; });
    pass();
    EXPECT_EQ(message(), u"(none)"_qs);
    EXPECT_EQ(onRadio([&] { return mine.lastRequestOffset(); }), quint32(held));
    EXPECT_EQ(readFileBytes(store->raw(u"REC0011"_qs)), one);
}

// The adapter goes away in the middle of a transfer (a dongle pulled): the transfer ends as a
// lost link with what arrived kept, and the next pass says there is no Bluetooth.
TEST_F(BluezEnd, AnAdapterRemovedMidTransferKeepsThePartAndThenGivesTheClearMessage) {
    SimulatedCard &mine = addCard(kMine, u"录音卡"_qs, -48);
    mine.addFile(u"REC0012.opus"_qs, noise(30000, 9));
    mine.faults().stallAfterBytes = 8000; // the card is mid-file when the adapter goes
    startBluez();

    QCoro::Task<> passing = syncer->run();
    ASSERT_TRUE(spinUntil([&] { return onRadio([&] { return mine.fileBytesSent(); }) >= 8000; }));
    bluez->removeAdapter();
    ASSERT_TRUE(spinUntil([&] { return !syncer->busy(); }));
    EXPECT_EQ(message(), u"连接断了"_qs);
    EXPECT_EQ(rec(u"REC0012"_qs).stage, Stage::Pulling);
    EXPECT_EQ(QFileInfo(store->raw(u"REC0012"_qs, true)).size(), 8000);

    pass();
    EXPECT_EQ(message(), noBluetoothMessage());
    EXPECT_EQ(QFileInfo(store->raw(u"REC0012"_qs, true)).size(), 8000);
}
