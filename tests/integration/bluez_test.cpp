// The card path through the real Qt Bluetooth stack: QtBleCentral talks D-Bus to a fake BlueZ
// on a private system bus, with simulated cards behind it, and the sync engine runs on top.
// Nothing here touches the machine's own Bluetooth.
#include "platform/qt/qt_ble_central.h"
#include "support/fake_bluez.h"
#include "sync_fixture.h"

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
        BleLinkLimits ble = BleLink::defaultLimits();
        ble.scanFor = 1500ms;
        BleLink::setDefaultLimits(ble);
        CardLimits card = CardClient::defaultLimits();
        card.info = 3000ms;
        card.listFirst = 3000ms;
        card.listNext = 3000ms;
        card.download = 3000ms;
        card.remove = 3000ms;
        CardClient::setDefaultLimits(card);
    }
    void TearDown() override {
        syncer.reset();
        BleCentral::setInstance(nullptr);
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
        BleCentral::setInstance(radio.get());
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

TEST_F(BluezEnd, ScanListsTheCardsWithNameAndSignalStrength) {
    addCard(kTheirs, u"同事的卡"_qs, -71);
    addCard(kMine, u"录音卡"_qs, -48);
    startBluez();

    const QList<ScannedDevice> found = run(BleLink::scan());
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
    EXPECT_EQ(store->settings["device"], "C0:FF:EE:00:9C:3F");
    ASSERT_TRUE(syncer->state().info.has_value());
    EXPECT_EQ(syncer->state().info->battery, 80);
    EXPECT_EQ(rec(u"REC0001"_qs).stage, u"processing"_qs);
    EXPECT_EQ(rec(u"REC0002"_qs).stage, u"processing"_qs);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0001"_qs)), one);
    EXPECT_EQ(readFileBytes(store->raw(u"REC0002"_qs)), two);
    const QStringList jobs = cloudServer.jobIds();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(cloudServer.job(jobs[0])->bytes, one);
    EXPECT_EQ(cloudServer.job(jobs[1])->bytes, two);
    EXPECT_FALSE(store->recs.find(u"REC0100"_qs)); // the colleague's card is not touched

    // What the stack did on the way: notifications through StartNotify, writes as commands.
    const QStringList calls = bluez->calls();
    EXPECT_TRUE(calls.contains(u"org.bluez.GattCharacteristic1.StartNotify"_qs));
    EXPECT_TRUE(calls.contains(u"org.bluez.GattCharacteristic1.WriteValue"_qs));
    EXPECT_TRUE(calls.contains(u"org.bluez.Device1.Disconnect"_qs));
    EXPECT_FALSE(onRadio([&] { return mine.connected(); }));
}
