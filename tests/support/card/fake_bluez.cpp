/*
 * Serves an org.bluez object tree on a private D-Bus, with a FakeBleCentral as its radio. Client
 * calls enter BluezService::handleMessage(), go to a handler for their interface and run the
 * matching hub call to its end before the reply. Hub signals travel the other way: they change the
 * tree, and the change goes out as a D-Bus signal. FakeBluez owns the thread on which all this
 * happens; start() moves the hub and the cards there, stop() brings them back, and calls in
 * between reach the service through onRadio().
 */
#include "support/card/fake_bluez.h"

#include "core/base/errors.h"
#include "core/card/ble_link.h"
#include "support/card/private_system_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

using BluezIfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezIfaces>;
using BluezManufacturerData = QMap<quint16, QDBusVariant>;
// The macro has to stand outside any namespace. It lets a QVariant hold these maps; start() adds
// what D-Bus needs to marshal them.
Q_DECLARE_METATYPE(BluezObjects)
Q_DECLARE_METATYPE(BluezManufacturerData)

namespace vorela::test {

namespace {

const QString kBluez = QStringLiteral("org.bluez");
const QString kAdapterPath = QStringLiteral("/org/bluez/hci0");
const QString kAdapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kService = QStringLiteral("org.bluez.GattService1");
const QString kChar = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kDesc = QStringLiteral("org.bluez.GattDescriptor1");
const QString kCccd = QStringLiteral("00002902-0000-1000-8000-00805f9b34fb");
// A manufacturer id and payload, as a card's advertisement carries one.
constexpr quint16 kMaker = 0x0A2B;
// From StartDiscovery to the first advertisement a scan hears.
constexpr std::chrono::milliseconds kFirstAdvertisement{50};

QString devicePath(const QString &address) {
    // A D-Bus object path may not hold colons, so AA:BB:CC:DD:EE:FF becomes
    // /org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF.
    return kAdapterPath + QStringLiteral("/dev_") + QString(address).replace(u':', u'_');
}

// Runs a task of the hub central that completes without waiting (FakeBleCentral's do), and
// gives back the message of its error, if any.
template <typename T> std::optional<QString> runNow(QCoro::Task<T> task, T *out) {
    // The task writes its result through pointers into this call's stack. That holds because a
    // QCoro task starts at once and these tasks finish without suspending; one that really waited
    // would write after the return.
    std::optional<QString> failure;
    auto body = [](QCoro::Task<T> t, T *o, std::optional<QString> *f) -> QCoro::Task<> {
        try {
            *o = co_await std::move(t);
        } catch (const Error &e) {
            *f = e.message();
        }
    };
    // The lambda captures nothing and takes all it needs as parameters, which are kept in the
    // coroutine's own frame.
    body(std::move(task), out, &failure);
    return failure;
}

std::optional<QString> runNow(QCoro::Task<> task) {
    std::optional<QString> failure;
    auto body = [](QCoro::Task<> t, std::optional<QString> *f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const Error &e) {
            *f = e.message();
        }
    };
    body(std::move(task), &failure);
    return failure;
}

} // namespace

// The object tree and its calls. Lives on the fake's own thread.
class BluezService : public QDBusVirtualObject {
public:
    BluezService(FakeBleCentral *hub, QList<SimulatedCard *> cards, FakeBluezOptions options,
                 QDBusConnection bus)
        : m_hub(hub), m_cards(std::move(cards)), m_options(options), m_bus(std::move(bus)) {
        if (m_options.adapter) {
            // Without an adapter the tree starts empty, and calls on the adapter's path get
            // UnknownObject.
            m_objects[kAdapterPath][kAdapter] = QVariantMap{
                {QStringLiteral("Address"), kAdapterAddress},
                {QStringLiteral("AddressType"), QStringLiteral("public")},
                {QStringLiteral("Name"), QStringLiteral("fake-hci0")},
                {QStringLiteral("Alias"), QStringLiteral("fake-hci0")},
                {QStringLiteral("Class"), quint32(0)},
                {QStringLiteral("Powered"), m_options.powered},
                {QStringLiteral("Discoverable"), false},
                {QStringLiteral("Pairable"), true},
                {QStringLiteral("Discovering"), false},
                {QStringLiteral("UUIDs"), QStringList()},
            };
        }
        // The hub and this object live on the same thread, so the handlers run inside the hub's
        // emit. With this object as the context, the connections end when it is deleted.
        QObject::connect(m_hub, &BleCentral::scanResult, this,
                         [this](const ScannedDevice &d) { _heard(d); });
        QObject::connect(m_hub, &BleCentral::valueChanged, this,
                         [this](const QString &id, const QString &, const QString &ch,
                                const QByteArray &value) { _notified(id, ch, value); });
        QObject::connect(m_hub, &BleCentral::connectionStateChanged, this,
                         [this](const QString &id, bool connected) {
                             // A new connection needs nothing here, because _deviceCall() builds
                             // the device's state itself after the hub has connected.
                             if (!connected)
                                 _lost(id);
                         });
    }

    QString introspect(const QString &) const override { return {}; }

    // Returning true means that a reply was sent; false hands the message back to Qt D-Bus as not
    // handled.
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &) override {
        if (m.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString iface = m.interface();
        const QString member = m.member();
        // Logged before any check, so calls() also lists the calls that end in an error.
        m_calls.append(iface + u'.' + member);
        const QString path = m.path();
        // These two interfaces are answered before the look-up below, since the tree holds no
        // entry for them and they would be refused as unknown. _properties() makes its own check
        // on the interface named in its arguments.
        if (iface == kObjectManager && member == QStringLiteral("GetManagedObjects"))
            return _reply(m, {QVariant::fromValue(_managed())});
        if (iface == kProperties)
            return _properties(m);
        // From here on the handlers can rely on the path and interface being in the tree. Testing
        // the path first also keeps operator[] from adding an empty object.
        if (!m_objects.contains(path) || !m_objects[path].contains(iface))
            return _error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                          QStringLiteral("no ") + iface + QStringLiteral(" at ") + path);
        if (iface == kAdapter)
            return _adapterCall(m);
        if (iface == kDevice)
            return _deviceCall(m);
        if (iface == kChar)
            return _charCall(m);
        if (iface == kDesc)
            return _descCall(m);
        return _error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }

    void setPowered(bool on) {
        // Kept in the options too, since the handlers test the option and not the published
        // property.
        m_options.powered = on;
        if (m_objects.contains(kAdapterPath))
            _set(kAdapterPath, kAdapter, QStringLiteral("Powered"), on);
        if (!on) {
            // keys() gives a copy, which the loop needs: each disconnect comes back through
            // _lost(), and that takes the id out of m_connected.
            for (const QString &id : m_connected.keys())
                runNow(m_hub->disconnectDevice(id));
        }
    }
    void setResolveServices(bool on) { m_options.resolveServices = on; }
    void removeAdapter() {
        m_options.adapter = false;
        // With this set, _lost() removes the device object of every connection that is closed
        // below, and the second loop is left with the devices that were not connected. The
        // adapter's own object goes last, after the devices under it.
        m_options.forgetDroppedDevices = true;
        for (const QString &id : m_connected.keys())
            runNow(m_hub->disconnectDevice(id));
        for (const QString &id : m_devices.keys())
            _remove(devicePath(id));
        m_devices.clear();
        _remove(kAdapterPath);
    }
    QStringList calls() const { return m_calls; }

private:
    // One connected device's GATT objects: path by characteristic UUID.
    struct Gatt {
        QString service;
        // The keys keep the card's spelling, while _notified() looks them up in lower case, so the
        // card has to give its UUIDs in lower case for notifications to arrive.
        QMap<QString, QString> chars; // uuid -> path
        QMap<QString, QString> cccds; // uuid -> descriptor path
    };

    // The result is true in every case, so a handler can end with return _reply(...) and report
    // the message as handled; _error() works the same way.
    bool _reply(const QDBusMessage &m, const QList<QVariant> &args = {}) {
        m_bus.send(m.createReply(args));
        return true;
    }
    bool _error(const QDBusMessage &m, const QString &name, const QString &text) {
        m_bus.send(m.createErrorReply(name, text));
        return true;
    }
    void _signal(const QString &path, const QString &iface, const QString &name,
                 const QList<QVariant> &args) {
        QDBusMessage s = QDBusMessage::createSignal(path, iface, name);
        s.setArguments(args);
        m_bus.send(s);
    }

    // The tree is keyed by plain strings; the reply needs real object paths as keys to get the
    // D-Bus type that GetManagedObjects promises.
    BluezObjects _managed() const {
        BluezObjects out;
        for (auto it = m_objects.constBegin(); it != m_objects.constEnd(); ++it)
            out.insert(QDBusObjectPath(it.key()), it.value());
        return out;
    }

    void _add(const QString &path, const QString &iface, const QVariantMap &props) {
        // The tree changes before the signal goes out, so a client that asks back on hearing it
        // finds the object. The signal comes from the root, where the object manager sits, and
        // names the new path in its arguments.
        m_objects[path][iface] = props;
        _signal(QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"),
                {QVariant::fromValue(QDBusObjectPath(path)),
                 QVariant::fromValue(BluezIfaces{{iface, props}})});
    }
    void _remove(const QString &path) {
        // Unknown paths are passed over without a signal, so callers may remove an object that
        // _lost() has already taken away.
        if (!m_objects.contains(path))
            return;
        const QStringList ifaces = m_objects.take(path).keys();
        _signal(QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"),
                {QVariant::fromValue(QDBusObjectPath(path)), ifaces});
    }
    void _set(const QString &path, const QString &iface, const QString &name, const QVariant &v) {
        // The signal is sent even when the value is the same as before. Notifications depend on
        // this: two equal packets in a row have to reach the client as two changes. The path must
        // already exist, as operator[] would otherwise create an object that was never announced.
        m_objects[path][iface][name] = v;
        _signal(path, kProperties, QStringLiteral("PropertiesChanged"),
                {iface, QVariantMap{{name, v}}, QStringList()});
    }
    void _unset(const QString &path, const QString &iface, const QString &name) {
        if (!m_objects[path][iface].remove(name))
            return;
        // The name goes into the list of invalidated properties, with no new value, which tells
        // clients to drop the one they hold.
        _signal(path, kProperties, QStringLiteral("PropertiesChanged"),
                {iface, QVariantMap(), QStringList{name}});
    }

    bool _properties(const QDBusMessage &m) {
        // The arguments are the interface, then the property name, then for Set the value. GetAll
        // sends just the first, and value() gives an empty variant for those that are absent.
        const QList<QVariant> a = m.arguments();
        const QString iface = a.value(0).toString();
        const QString path = m.path();
        if (!m_objects.contains(path) || !m_objects[path].contains(iface))
            return _error(m, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                          QStringLiteral("no interface ") + iface);
        const QVariantMap &props = m_objects[path][iface];
        if (m.member() == QStringLiteral("GetAll"))
            return _reply(m, {props});
        const QString name = a.value(1).toString();
        if (m.member() == QStringLiteral("Get")) {
            if (!props.contains(name))
                return _error(m, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                              QStringLiteral("No such property '") + name + u'\'');
            return _reply(m, {QVariant::fromValue(QDBusVariant(props.value(name)))});
        }
        if (m.member() == QStringLiteral("Set")) {
            // The value arrives wrapped in a D-Bus variant and has to be unwrapped before it
            // converts to a bool.
            const QVariant v = a.value(2).value<QDBusVariant>().variant();
            if (iface == kAdapter && name == QStringLiteral("Powered")) {
                // Goes through setPowered() so that a client switching the adapter off also loses
                // its connections. The adapter's Powered is the one property that can be written.
                setPowered(v.toBool());
                return _reply(m);
            }
            return _error(m, QStringLiteral("org.bluez.Error.NotSupported"), name);
        }
        return false;
    }

    // Adapter1: discovery is the hub central's scan; what it hears becomes devices.
    bool _adapterCall(const QDBusMessage &m) {
        const QString member = m.member();
        // While the power is off, the filter is the one adapter call that still succeeds. It is
        // accepted and not used: the hub is later started with an empty filter.
        if (!m_options.powered && member != QStringLiteral("SetDiscoveryFilter"))
            return _error(m, QStringLiteral("org.bluez.Error.NotReady"),
                          QStringLiteral("Resource Not Ready"));
        if (member == QStringLiteral("SetDiscoveryFilter"))
            return _reply(m);
        if (member == QStringLiteral("StartDiscovery")) {
            _set(kAdapterPath, kAdapter, QStringLiteral("Discovering"), true);
            _reply(m);
            // The first advertisements come a radio interval later, never in the same
            // instant: Qt D-Bus can miss a signal that arrives while the agent is still
            // setting up its listeners (BlueZ never reports that fast).
            const int generation = ++m_discoveries;
            // Each start and stop changes m_discoveries, so a stop within the 50 ms makes this
            // timer stale. A start at 0 ms remembers 1, a stop at 20 ms makes the count 2, and at
            // 50 ms no scan begins.
            QTimer::singleShot(kFirstAdvertisement, this, [this, generation] {
                if (generation == m_discoveries)
                    runNow(m_hub->startScan({}));
            });
            return true;
        }
        if (member == QStringLiteral("StopDiscovery")) {
            // Counted before the hub is stopped, which cancels a start that is still waiting for
            // its timer.
            ++m_discoveries;
            runNow(m_hub->stopScan());
            _set(kAdapterPath, kAdapter, QStringLiteral("Discovering"), false);
            // BlueZ forgets the signal strength of what it heard when discovery stops; the
            // devices stay, remembered.
            for (const QString &id : m_devices.keys()) {
                // A connected device keeps its signal strength. For one without the property
                // _unset() sends nothing.
                if (!m_connected.contains(id))
                    _unset(devicePath(id), kDevice, QStringLiteral("RSSI"));
            }
            return _reply(m);
        }
        if (member == QStringLiteral("RemoveDevice")) {
            const QString path = m.arguments().value(0).value<QDBusObjectPath>().path();
            // The path is compared with those of the known ids, and a path that matches none still
            // gets a success reply. Disconnecting first lets _lost() withdraw the GATT objects
            // before the device above them goes.
            for (const QString &id : m_devices.keys()) {
                if (devicePath(id) == path) {
                    runNow(m_hub->disconnectDevice(id));
                    m_devices.remove(id);
                    _remove(path);
                }
            }
            return _reply(m);
        }
        return _error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }

    void _heard(const ScannedDevice &d) {
        // The hub may still be scanning after removeAdapter(), and what it hears then must not
        // bring devices back.
        if (!m_options.adapter)
            return;
        const QString path = devicePath(d.deviceId);
        // A known device has just its signal strength refreshed; a name or service list that
        // changed since the first advertisement is not taken over.
        if (m_objects.contains(path)) {
            if (d.rssi)
                _set(path, kDevice, QStringLiteral("RSSI"), QVariant::fromValue(qint16(*d.rssi)));
            return;
        }
        // Alias is present for every device and falls back to the address with dashes, as in
        // AA-BB-CC-DD-EE-FF. Name and RSSI are added below when the advertisement has them, so a
        // client can tell a real name from the fallback.
        QVariantMap p{
            {QStringLiteral("Address"), d.deviceId},
            {QStringLiteral("AddressType"), QStringLiteral("public")},
            {QStringLiteral("Alias"), d.name.value_or(QString(d.deviceId).replace(u':', u'-'))},
            {QStringLiteral("Class"), quint32(0)}, // LE only
            {QStringLiteral("Paired"), false},
            {QStringLiteral("Trusted"), false},
            {QStringLiteral("Blocked"), false},
            {QStringLiteral("LegacyPairing"), false},
            {QStringLiteral("Connected"), false},
            {QStringLiteral("ServicesResolved"), false},
            {QStringLiteral("UUIDs"), d.services},
            {QStringLiteral("Adapter"), QVariant::fromValue(QDBusObjectPath(kAdapterPath))},
            {QStringLiteral("ManufacturerData"),
             QVariant::fromValue(BluezManufacturerData{
                 {kMaker, QDBusVariant(QVariant(QByteArrayLiteral("\x01\x02")))}})},
        };
        if (d.name)
            p.insert(QStringLiteral("Name"), *d.name);
        if (d.rssi)
            p.insert(QStringLiteral("RSSI"), QVariant::fromValue(qint16(*d.rssi)));
        // Remembered until RemoveDevice, removeAdapter() or, with forgetDroppedDevices, the loss
        // of the connection. Stopping discovery does not clear it.
        m_devices.insert(d.deviceId, true);
        _add(path, kDevice, p);
    }

    SimulatedCard *_card(const QString &id) const {
        for (SimulatedCard *c : m_cards) {
            if (c->deviceId() == id)
                return c;
        }
        return nullptr;
    }
    QString _idAt(const QString &path) const {
        for (const QString &id : m_devices.keys()) {
            // The slash after the device path lets objects below the device match without
            // accepting another name that begins the same way. So .../dev_X/service0010/char0011
            // belongs to the device at .../dev_X.
            if (path == devicePath(id) || path.startsWith(devicePath(id) + u'/'))
                return id;
        }
        return {};
    }

    // Device1: Connect is the hub's connect; the GATT objects come, then ServicesResolved.
    bool _deviceCall(const QDBusMessage &m) {
        // handleMessage() has found this path in the tree, and a Device1 object exists for known
        // ids, so the id is not empty.
        const QString id = _idAt(m.path());
        const QString path = devicePath(id);
        // Handled before the power check below, so a client can disconnect while the adapter is
        // off.
        if (m.member() == QStringLiteral("Disconnect")) {
            runNow(m_hub->disconnectDevice(id));
            _lost(id); // also when the hub thought it was not connected
            return _reply(m);
        }
        if (m.member() != QStringLiteral("Connect"))
            return _error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                          m.member());
        SimulatedCard *card = _card(id);
        if (!m_options.powered)
            return _error(m, QStringLiteral("org.bluez.Error.NotReady"),
                          QStringLiteral("Resource Not Ready"));
        // A card that does not advertise counts as out of reach, even if its device object is
        // still remembered from an earlier scan.
        if (!card || !card->advertiseDelay())
            return _error(m, QStringLiteral("org.bluez.Error.Failed"),
                          QStringLiteral("le-connection-abort-by-local"));
        // A repeated Connect succeeds without announcing the GATT objects again.
        if (m_connected.contains(id))
            return _reply(m);
        if (const auto failure = runNow(m_hub->connectDevice(id)))
            return _error(m, QStringLiteral("org.bluez.Error.Failed"), *failure);
        QList<BleServiceInfo> services;
        // The error is not looked at. A failed discovery leaves the list empty, and the device
        // then connects without any GATT objects.
        runNow(m_hub->discoverServices(id), &services);
        // Entered before the tree changes, because the key in m_connected is what marks the device
        // as connected, even while its Gatt is still empty.
        m_connected.insert(id, Gatt{});
        _set(path, kDevice, QStringLiteral("Connected"), true);
        // The reply leaves before the GATT objects are announced, so a finished Connect does not
        // mean that the services are there; a client has to wait for ServicesResolved.
        _reply(m);
        // With resolving off, the device stays connected but shows no services and does not reach
        // ServicesResolved.
        if (!m_options.resolveServices)
            return true;
        // The reference stays valid through the loops, since _add() changes m_objects and not
        // m_connected.
        Gatt &g = m_connected[id];
        // One counter runs through all objects, so their paths are unique. A service with a
        // notifying and then a plain characteristic gives service0010, char0011, its descriptor
        // desc0013 and then char0014; 0012 and 0015 are passed over for the values.
        int handle = 0x0010;
        auto hex = [](int h) { return QStringLiteral("%1").arg(h, 4, 16, QLatin1Char('0')); };
        for (const BleServiceInfo &s : services) {
            g.service = path + QStringLiteral("/service") + hex(handle++);
            _add(g.service, kService,
                 {{QStringLiteral("UUID"), s.uuid},
                  {QStringLiteral("Device"), QVariant::fromValue(QDBusObjectPath(path))},
                  {QStringLiteral("Primary"), true},
                  {QStringLiteral("Includes"), QVariant::fromValue(QList<QDBusObjectPath>())}});
            for (const BleCharacteristicInfo &c : s.characteristics) {
                const QString cp = g.service + QStringLiteral("/char") + hex(handle++);
                ++handle; // the value handle
                // The flags tell a client what it may do with the characteristic, and they come
                // from the same fields that the hub goes by when it allows a subscription.
                QStringList flags;
                if (c.canWriteWithoutResponse)
                    flags << QStringLiteral("write-without-response");
                if (c.canNotify)
                    flags << QStringLiteral("notify");
                g.chars.insert(c.uuid, cp);
                _add(cp, kChar,
                     {{QStringLiteral("UUID"), c.uuid},
                      {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(g.service))},
                      {QStringLiteral("Value"), QByteArray()},
                      {QStringLiteral("Notifying"), false},
                      {QStringLiteral("Flags"), flags}});
                // A characteristic that can notify also gets the descriptor through which
                // _descCall() reports whether notifications are on.
                if (c.canNotify) {
                    const QString dp = cp + QStringLiteral("/desc") + hex(handle++);
                    g.cccds.insert(c.uuid, dp);
                    _add(dp, kDesc,
                         {{QStringLiteral("UUID"), kCccd},
                          {QStringLiteral("Characteristic"),
                           QVariant::fromValue(QDBusObjectPath(cp))},
                          {QStringLiteral("Value"), QByteArray()}});
                }
            }
        }
        // As BlueZ does: the objects first, ServicesResolved on a later turn.
        QTimer::singleShot(0, this, [this, id, path] {
            // The connection may have been lost before this turn came, and then _lost() has
            // already reported the services as gone.
            if (m_connected.contains(id))
                _set(path, kDevice, QStringLiteral("ServicesResolved"), true);
        });
        return true;
    }

    // The device is gone (the card dropped it, or Disconnect): its GATT objects go and the
    // device reports not connected.
    void _lost(const QString &id) {
        // Disconnect reaches this twice, through the hub's signal and by a direct call. The first
        // pass takes the entry out, so the second one does nothing.
        if (!m_connected.contains(id))
            return;
        const Gatt g = m_connected.take(id);
        const QString path = devicePath(id);
        // The services are reported as unresolved first, then the objects go from the bottom up:
        // descriptors, characteristics, service. Connected turns false after that, so a client
        // that waits for it finds no GATT objects left.
        _set(path, kDevice, QStringLiteral("ServicesResolved"), false);
        for (const QString &d : g.cccds)
            _remove(d);
        for (const QString &c : g.chars)
            _remove(c);
        // Empty when the device was connected without resolving its services.
        if (!g.service.isEmpty())
            _remove(g.service);
        _set(path, kDevice, QStringLiteral("Connected"), false);
        // The device object goes as well, so a client has to discover the card again before it can
        // connect.
        if (m_options.forgetDroppedDevices) {
            m_devices.remove(id);
            _remove(path);
        }
    }

    QString _charUuidAt(const QString &id, const QString &path) const {
        // For an id that is not connected value() gives an empty Gatt, so the search finds nothing
        // and _charCall() answers NotConnected.
        const Gatt g = m_connected.value(id);
        for (auto it = g.chars.constBegin(); it != g.chars.constEnd(); ++it) {
            if (it.value() == path)
                return it.key();
        }
        return {};
    }

    bool _charCall(const QDBusMessage &m) {
        const QString id = _idAt(m.path());
        const QString uuid = _charUuidAt(id, m.path());
        if (uuid.isEmpty())
            return _error(m, QStringLiteral("org.bluez.Error.NotConnected"),
                          QStringLiteral("Not Connected"));
        const QString member = m.member();
        if (member == QStringLiteral("WriteValue")) {
            // The second argument, the write options, is not looked at. The reply confirms that
            // the hub took the bytes; the card receives them on a later turn of the event loop.
            const QByteArray bytes = m.arguments().value(0).toByteArray();
            if (const auto failure =
                    runNow(m_hub->writeWithoutResponse(id, card_uuid::service(), uuid, bytes)))
                return _error(m, QStringLiteral("org.bluez.Error.Failed"), *failure);
            return _reply(m);
        }
        // Gives the last notified value, or an empty one if there was none since connecting. The
        // card itself is not asked.
        if (member == QStringLiteral("ReadValue"))
            return _reply(m, {m_objects[m.path()][kChar].value(QStringLiteral("Value"))});
        if (member == QStringLiteral("StartNotify")) {
            // The hub looks the characteristic up within the card service, so one from another
            // service is refused here. Notifying turns true after the hub has accepted.
            if (const auto failure = runNow(m_hub->subscribe(id, card_uuid::service(), uuid)))
                return _error(m, QStringLiteral("org.bluez.Error.NotSupported"), *failure);
            _set(m.path(), kChar, QStringLiteral("Notifying"), true);
            return _reply(m);
        }
        if (member == QStringLiteral("StopNotify")) {
            _set(m.path(), kChar, QStringLiteral("Notifying"), false);
            return _reply(m);
        }
        return _error(m, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }

    bool _descCall(const QDBusMessage &m) {
        if (m.member() == QStringLiteral("ReadValue")) {
            // The CCCD's value: notifications on or off.
            const QString charPath = m.path().section(u'/', 0, -2);
            const bool on = m_objects[charPath][kChar].value(QStringLiteral("Notifying")).toBool();
            // Two bytes, little-endian: 1 for on, 0 for off. The length is given because the
            // second byte is zero and would end a C string.
            return _reply(m, {on ? QByteArray("\x01\x00", 2) : QByteArray(2, '\0')});
        }
        // BlueZ does not let a client write the CCCD; StartNotify does that.
        return _error(m, QStringLiteral("org.bluez.Error.NotPermitted"),
                      QStringLiteral("Write not permitted"));
    }

    void _notified(const QString &id, const QString &uuid, const QByteArray &value) {
        // The path is empty when the device is not connected or its GATT objects have not been
        // made, and the value is dropped.
        const QString path = m_connected.value(id).chars.value(uuid.toLower());
        if (path.isEmpty())
            return;
        // The client receives a notification as a change of Value, the way BlueZ delivers one.
        _set(path, kChar, QStringLiteral("Value"), value);
    }

    // The hub and the cards are borrowed: they belong to the test and have to outlive this object.
    FakeBleCentral *m_hub;
    QList<SimulatedCard *> m_cards;
    // A copy of its own, which the setters change while the service runs.
    FakeBluezOptions m_options;
    QDBusConnection m_bus;
    QMap<QString, BluezIfaces> m_objects; // path -> interface -> properties
    QMap<QString, bool> m_devices;        // ids with a device object
    QMap<QString, Gatt> m_connected;      // ids connected
    QStringList m_calls;
    int m_discoveries = 0; // StartDiscovery and StopDiscovery calls, to drop stale starts
};

FakeBluez::FakeBluez(FakeBleCentral *hub, QList<SimulatedCard *> cards, FakeBluezOptions options)
    : m_hub(hub), m_cards(std::move(cards)), m_options(options) {}

FakeBluez::~FakeBluez() {
    // The hub and the cards must be back on their first thread, and the service gone, before the
    // members are destroyed.
    stop();
}

void FakeBluez::onRadio(const std::function<void()> &f) {
    // Without an anchor the thread is not running and the hub is still on the caller's thread, so
    // f can run right here.
    if (!m_anchor) {
        f();
        return;
    }
    // The caller is blocked until f has returned, which is why the callers may capture locals by
    // reference. Calling this from the radio thread itself would deadlock.
    QMetaObject::invokeMethod(m_anchor.get(), f, Qt::BlockingQueuedConnection);
}

bool FakeBluez::start(QString *error) {
    // Asked for first, so a failure here leaves the hub and the cards where they were.
    const QString address = privateSystemBus(error);
    if (address.isEmpty())
        return false;
    qDBusRegisterMetaType<BluezIfaces>();
    qDBusRegisterMetaType<BluezObjects>();
    qDBusRegisterMetaType<BluezManufacturerData>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();

    // An object can be moved away only by the thread it lives on, so start() has to be called on
    // the thread of the hub and the cards. It is remembered for stop().
    m_home = QThread::currentThread();
    m_hub->moveToThread(&m_thread);
    for (SimulatedCard *c : std::as_const(m_cards))
        c->moveToThread(&m_thread);
    // An empty object on the radio thread whose one use is to give onRadio() a place to post to.
    // Its presence also marks the fake as started.
    m_anchor = std::make_unique<QObject>();
    m_anchor->moveToThread(&m_thread);
    m_thread.start();

    QString failure;
    onRadio([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-bluez"));
        if (!bus.isConnected()) {
            failure = QStringLiteral("cannot reach the private bus: ") + bus.lastError().message();
            return;
        }
        // Created inside onRadio() so that the service belongs to the radio thread, together with
        // the hub it listens to.
        m_service = new BluezService(m_hub, m_cards, m_options, bus);
        // SubPath lets this one object answer for the root and all paths below it, so devices can
        // come and go without being registered.
        if (!bus.registerVirtualObject(QStringLiteral("/"), m_service, QDBusConnection::SubPath)) {
            failure = QStringLiteral("cannot export the object tree");
            return;
        }
        // The name is taken last: once a client sees org.bluez on the bus, the tree behind it
        // already answers.
        if (!bus.registerService(kBluez))
            failure = QStringLiteral("cannot own org.bluez: ") + bus.lastError().message();
    });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        // The anchor exists by now, so stop() undoes whatever part of the setup was reached; a
        // service that was not created is a null pointer, which delete accepts.
        stop();
        return false;
    }
    return true;
}

void FakeBluez::stop() {
    // Makes a second stop harmless, such as the one from the destructor after a test has stopped
    // the fake itself.
    if (!m_anchor)
        return;
    onRadio([this] {
        QDBusConnection bus(QStringLiteral("fake-bluez"));
        bus.unregisterService(kBluez);
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        // Deleted on its own thread, which also ends its connections to the hub and drops its
        // pending single-shot timers.
        delete m_service;
        m_service = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-bluez"));
        // This has to happen here, on the radio thread and while its event loop still runs, since
        // only that thread may give the objects away.
        m_hub->moveToThread(m_home);
        for (SimulatedCard *c : std::as_const(m_cards))
            c->moveToThread(m_home);
    });
    m_thread.quit();
    m_thread.wait();
    // Released after the thread has ended. From then on onRadio() runs its function directly, and
    // the null m_service makes the setters skip the service.
    m_anchor.reset();
}

void FakeBluez::setPowered(bool on) {
    // Takes effect on a running service and is not kept for a later start().
    onRadio([&] {
        if (m_service)
            m_service->setPowered(on);
    });
}

void FakeBluez::setResolveServices(bool on) {
    // Kept here as well, so a value set before start() reaches the service through the options.
    m_options.resolveServices = on;
    onRadio([&] {
        if (m_service)
            m_service->setResolveServices(on);
    });
}

void FakeBluez::removeAdapter() {
    // When this returns, the connections are closed and the removal signals have been handed to
    // the bus; a client in another thread may still have to process them.
    onRadio([&] {
        if (m_service)
            m_service->removeAdapter();
    });
}

QStringList FakeBluez::calls() {
    QStringList out;
    // The list is copied on the radio thread, so it is not read while handleMessage() appends to
    // it. Entries look like org.bluez.Adapter1.StartDiscovery, in order of arrival.
    onRadio([&] {
        if (m_service)
            out = m_service->calls();
    });
    return out;
}

} // namespace vorela::test
