#pragma once
// BlueZ as the Qt Bluetooth stack sees it, with simulated cards behind it: it owns org.bluez on
// the process's private system bus (support/private_system_bus.h) and exports, through
// ObjectManager, an adapter (org.bluez.Adapter1), one LE device per card that a scan hears
// (org.bluez.Device1) and, once a device is connected, the card's GATT service with its
// characteristics and their 0x2902 descriptors. Calls on them are played on a FakeBleCentral
// with SimulatedCards registered, so the card's protocol and its faults stay in one place:
// Connect becomes connectDevice, WriteValue a write without response, StartNotify a
// subscription, a notification a PropertiesChanged on "Value", a card that drops the link
// Connected false and its GATT objects removed.
//
// The service answers on a thread of its own: Qt Bluetooth makes blocking D-Bus calls from
// the app's thread, which a service on that thread could never answer. While the fake runs,
// the hub central and the cards live on that thread; change them only through onRadio().
//
//   FakeBleCentral hub;
//   SimulatedCard card(&hub);
//   card.addFile("REC0001.opus", bytes);
//   FakeBluez bluez(&hub, {&card});
//   ASSERT_TRUE(bluez.start(&error));
//   QtBleCentral central;  // the real stack, through org.bluez on the private bus

#include "support/card/fake_ble_central.h"
#include "support/card/simulated_card.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

namespace vorela::test {

class BluezService;

struct FakeBluezOptions {
    bool adapter = true;         // false: BlueZ runs, but the machine has no adapter
    bool powered = true;         // the adapter's Powered
    bool resolveServices = true; // false: a connected device never reports ServicesResolved
    // BlueZ drops a device it only heard (not paired) once its link is lost: the device
    // object goes too (InterfacesRemoved), and comes back when a scan hears it again.
    bool forgetDroppedDevices = false;
};

class FakeBluez {
public:
    FakeBluez(FakeBleCentral *hub, QList<SimulatedCard *> cards, FakeBluezOptions options = {});
    ~FakeBluez();
    FakeBluez(const FakeBluez &) = delete;
    FakeBluez &operator=(const FakeBluez &) = delete;

    // Starts the private bus when needed, moves the hub and the cards to the service's thread
    // and takes the name org.bluez. False with *error set when it cannot.
    bool start(QString *error = nullptr);
    // Gives up org.bluez and hands the hub and the cards back to the calling thread.
    void stop();

    // Runs f on the service's thread and waits for it.
    void onRadio(const std::function<void()> &f);
    void setPowered(bool on);
    void setResolveServices(bool on);
    // The adapter goes away (a USB dongle pulled): its links drop, its devices and the
    // adapter itself are removed.
    void removeAdapter();
    // Calls seen so far, as "Interface.Member" (for checks of what the stack did).
    QStringList calls();

private:
    FakeBleCentral *m_hub;
    QList<SimulatedCard *> m_cards;
    FakeBluezOptions m_options;
    QThread m_thread;
    std::unique_ptr<QObject> m_anchor; // lives on m_thread; onRadio runs through it
    BluezService *m_service = nullptr; // on m_thread
    QThread *m_home = nullptr;         // where the hub and cards go back to
};

} // namespace vorela::test
