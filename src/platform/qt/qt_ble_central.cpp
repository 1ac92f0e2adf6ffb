#include "platform/qt/qt_ble_central.h"

#include "core/base/errors.h"

#include <QBluetoothLocalDevice>
#include <QCoro/QCoroSignal>
#include <exception>

namespace vorela {

namespace detail {

void BlePending::succeed() {
    if (m_done)
        return;
    m_done = true;
    emit finished();
}

void BlePending::fail(const QString &message) {
    if (m_done)
        return;
    m_done = true;
    m_error = message;
    emit finished();
}

QCoro::Task<> BlePending::wait(std::chrono::milliseconds limit, QString timeoutMessage) {
    if (!m_done)
        co_await qCoro(this, &BlePending::finished, limit);
    if (!m_done)
        throw CardError(timeoutMessage);
    if (m_error)
        throw CardError(*m_error);
}

} // namespace detail

namespace {

QString lostText() {
    return QStringLiteral("连接断了");
}

QString controllerErrorText(QLowEnergyController::Error error, const QString &detail) {
    switch (error) {
    case QLowEnergyController::InvalidBluetoothAdapterError:
        return noBluetoothMessage();
    case QLowEnergyController::UnknownRemoteDeviceError:
        return QStringLiteral("找不到这张卡，请靠近一点再试");
    case QLowEnergyController::RemoteHostClosedError:
        return lostText();
    case QLowEnergyController::ConnectionError:
        return QStringLiteral("连接失败：") + detail;
    default:
        return QStringLiteral("蓝牙出错：") + detail;
    }
}

QString discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error error, const QString &detail) {
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
        return noBluetoothMessage();
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
        return QStringLiteral("没有蓝牙权限，请在系统设置里允许本应用使用蓝牙");
    default:
        // BlueZ without an adapter reports InputOutputError; requestPermissions and
        // startScan look for an adapter first, so this is a real radio failure.
        return QStringLiteral("蓝牙扫描失败：") + detail;
    }
}

// True when the machine has a Bluetooth adapter that is switched on. Asks the stack once,
// without waiting: with no adapter or no Bluetooth service the answer is immediate.
bool bluetoothUsable() {
    const QList<QBluetoothHostInfo> adapters = QBluetoothLocalDevice::allDevices();
    if (adapters.isEmpty())
        return false;
    QBluetoothLocalDevice local;
    return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

} // namespace

QtBleCentral::QtBleCentral(QObject *parent, QtBleTimeouts timeouts)
    : BleCentral(parent), m_timeouts(timeouts) {
    m_rescan.setInterval(m_timeouts.rescan);
    connect(&m_rescan, &QTimer::timeout, this, &QtBleCentral::_rescan);
}

QtBleCentral::~QtBleCentral() {
    const QStringList ids = m_devices.keys();
    for (const QString &id : ids)
        _release(id);
}

QString QtBleCentral::uuidText(const QBluetoothUuid &uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

QString QtBleCentral::deviceIdOf(const QBluetoothDeviceInfo &info) {
    if (!info.address().isNull())
        return info.address().toString();
    return uuidText(QBluetoothUuid(info.deviceUuid()));
}

QCoro::Task<> QtBleCentral::requestPermissions() {
    // Qt 6.4 has no permission API; the system asks on first use. What we can tell at once
    // is whether there is a usable adapter.
    if (!bluetoothUsable())
        throw CardError(noBluetoothMessage());
    co_return;
}

QCoro::Task<> QtBleCentral::startScan(QStringList serviceFilter) {
    if (!bluetoothUsable())
        throw CardError(noBluetoothMessage());
    m_rescan.stop();
    if (m_agent) {
        m_agent->stop();
        m_agent->deleteLater();
    }
    m_filter.clear();
    for (const QString &s : serviceFilter)
        m_filter.append(s.toLower());
    QString failure;
    m_agent = _startAgent(&failure);
    if (!m_agent)
        throw CardError(failure);
    m_rescan.start();
    co_return;
}

QBluetoothDeviceDiscoveryAgent *QtBleCentral::_startAgent(QString *failure) {
    auto *agent = new QBluetoothDeviceDiscoveryAgent(this);
    agent->setLowEnergyDiscoveryTimeout(0); // until stopScan
    // Signals first: without an adapter errorOccurred comes from inside start().
    std::optional<QString> error;
    connect(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
            [agent, &error](QBluetoothDeviceDiscoveryAgent::Error e) {
                if (!error)
                    error = discoveryErrorText(e, agent->errorString());
            });
    connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            &QtBleCentral::_onDiscovered);
    connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) {
                _onDiscovered(info);
            });
    agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // The error reference is only valid during this call; later errors end the scan quietly.
    QObject::disconnect(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, nullptr);
    if (!error && agent->error() != QBluetoothDeviceDiscoveryAgent::NoError)
        error = discoveryErrorText(agent->error(), agent->errorString());
    if (error) {
        agent->deleteLater();
        *failure = *error;
        return nullptr;
    }
    return agent;
}

// Qt's BlueZ backend (6.4) learns of devices from the device list it reads when its agent
// starts and from property changes of those devices, but never subscribes to the signal of a
// device BlueZ adds later: a card heard for the first time during a scan would stay unseen.
// So while scanning, a fresh agent reads the list again every so often. The new agent starts
// before the old one stops, so BlueZ's discovery (counted per client) never pauses.
void QtBleCentral::_rescan() {
    if (!m_agent)
        return;
    QString failure;
    QBluetoothDeviceDiscoveryAgent *fresh = _startAgent(&failure);
    if (!fresh)
        return; // keep the running agent; the next turn tries again
    m_agent->stop();
    m_agent->deleteLater();
    m_agent = fresh;
}

void QtBleCentral::_onDiscovered(const QBluetoothDeviceInfo &info) {
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    // BlueZ lists every device it still remembers when a scan starts, also one that went out
    // of range a while ago; those come without a signal strength. Only a device heard in this
    // scan is near (a remembered one that is heard again comes back with its RSSI).
    if (info.rssi() == 0)
        return;
    ScannedDevice d;
    d.deviceId = deviceIdOf(info);
    if (!info.name().isEmpty())
        d.name = info.name();
    if (info.rssi() != 0)
        d.rssi = info.rssi();
    for (const QBluetoothUuid &u : info.serviceUuids())
        d.services.append(uuidText(u));
    // The stack does not filter by service for us. A device that advertised services of which
    // none is wanted is dropped; one whose list the stack did not keep is passed on (the link
    // filters again).
    if (!m_filter.isEmpty() && !d.services.isEmpty()) {
        bool wanted = false;
        for (const QString &s : std::as_const(d.services))
            wanted = wanted || m_filter.contains(s);
        if (!wanted)
            return;
    }
    Device &dev = m_devices[d.deviceId];
    if (!dev.controller)
        dev.info = info;
    emit scanResult(d);
}

QCoro::Task<> QtBleCentral::stopScan() {
    m_rescan.stop();
    if (m_agent) {
        m_agent->stop();
        m_agent->deleteLater();
    }
    co_return;
}

QtBleCentral::Device &QtBleCentral::_device(const QString &deviceId) {
    auto it = m_devices.find(deviceId);
    if (it == m_devices.end())
        throw CardError(QStringLiteral("找不到这张卡，请靠近一点再试"));
    return *it;
}

QLowEnergyController *QtBleCentral::_controller(const QString &deviceId) {
    Device &d = _device(deviceId);
    if (!d.controller || !d.connected)
        throw CardError(lostText());
    return d.controller;
}

void QtBleCentral::_release(const QString &deviceId) {
    auto it = m_devices.find(deviceId);
    if (it == m_devices.end())
        return;
    for (const auto &s : std::as_const(it->services)) {
        if (s)
            s->deleteLater();
    }
    it->services.clear();
    if (it->controller) {
        it->controller->disconnect(this);
        it->controller->deleteLater();
    }
    it->controller = nullptr;
    it->connected = false;
}

QCoro::Task<> QtBleCentral::connectDevice(QString deviceId) {
    if (!bluetoothUsable())
        throw CardError(noBluetoothMessage());
    Device &d = _device(deviceId);
    if (d.controller && d.connected)
        co_return;
    _release(deviceId);
    QLowEnergyController *c = QLowEnergyController::createCentral(d.info, this);
    if (!c)
        throw CardError(noBluetoothMessage());
    if (c->error() != QLowEnergyController::NoError) {
        const QString text = controllerErrorText(c->error(), c->errorString());
        c->deleteLater();
        throw CardError(text);
    }
    d.controller = c;
    connect(c, &QLowEnergyController::connected, this, [this, deviceId] {
        auto it = m_devices.find(deviceId);
        if (it != m_devices.end())
            it->connected = true;
        emit connectionStateChanged(deviceId, true);
    });
    connect(c, &QLowEnergyController::disconnected, this, [this, deviceId] {
        auto it = m_devices.find(deviceId);
        if (it != m_devices.end())
            it->connected = false;
        emit connectionStateChanged(deviceId, false);
    });

    detail::BlePending pending;
    connect(c, &QLowEnergyController::connected, &pending, &detail::BlePending::succeed);
    connect(c, &QLowEnergyController::errorOccurred, &pending,
            [c, &pending](QLowEnergyController::Error e) {
                // BlueZ refusing Connect (the card went quiet since the scan) reaches Qt as
                // an unknown error with an English text of its own.
                pending.fail(e == QLowEnergyController::UnknownError
                                 ? QStringLiteral("连不上这张卡，请靠近一点再试")
                                 : controllerErrorText(e, c->errorString()));
            });
    c->connectToDevice();
    std::exception_ptr failure;
    try {
        co_await pending.wait(m_timeouts.connect, QStringLiteral("连接卡超时，请靠近一点再试"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Qt has no time limit of its own while it waits for the services (BlueZ's
        // ServicesResolved); a link left half open would stay so for the next attempt.
        const auto it = m_devices.find(deviceId);
        if (it != m_devices.end())
            co_await _close(it->controller);
        _release(deviceId);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> QtBleCentral::_close(QPointer<QLowEnergyController> c) {
    if (!c || c->state() == QLowEnergyController::UnconnectedState)
        co_return;
    // Waits for the stack to finish: Qt deleting a controller whose disconnect is still on its
    // way sends another one from its destructor, which BlueZ applies to whatever connection
    // the device has by then (the next attempt's).
    detail::BlePending closing;
    connect(c, &QLowEnergyController::stateChanged, &closing,
            [&closing](QLowEnergyController::ControllerState st) {
                if (st == QLowEnergyController::UnconnectedState)
                    closing.succeed();
            });
    c->disconnectFromDevice();
    try {
        co_await closing.wait(m_timeouts.disconnect, QString());
    } catch (const CardError &) {
        // The stack did not confirm; the controller is dropped all the same.
    }
}

QCoro::Task<QList<BleServiceInfo>> QtBleCentral::discoverServices(QString deviceId) {
    QPointer<QLowEnergyController> c = _controller(deviceId);
    if (c->state() != QLowEnergyController::DiscoveredState) {
        detail::BlePending pending;
        connect(c, &QLowEnergyController::discoveryFinished, &pending,
                &detail::BlePending::succeed);
        connect(c, &QLowEnergyController::errorOccurred, &pending,
                [c, &pending](QLowEnergyController::Error e) {
                    pending.fail(controllerErrorText(e, c ? c->errorString() : QString()));
                });
        connect(c, &QLowEnergyController::disconnected, &pending,
                [&pending] { pending.fail(lostText()); });
        c->discoverServices();
        co_await pending.wait(m_timeouts.discover, QStringLiteral("读取卡的服务超时"));
    }
    if (!c)
        throw CardError(lostText());
    QList<BleServiceInfo> out;
    const Device &d = _device(deviceId);
    for (const QBluetoothUuid &u : c->services()) {
        BleServiceInfo s{uuidText(u), {}};
        const QLowEnergyService *known = d.services.value(s.uuid);
        if (known && known->state() == QLowEnergyService::RemoteServiceDiscovered) {
            for (const QLowEnergyCharacteristic &ch : known->characteristics()) {
                s.characteristics.append(
                    {uuidText(ch.uuid()), bool(ch.properties() & QLowEnergyCharacteristic::Notify),
                     bool(ch.properties() & QLowEnergyCharacteristic::WriteNoResponse)});
            }
        }
        out.append(s);
    }
    co_return out;
}

QCoro::Task<QLowEnergyService *> QtBleCentral::_service(QString deviceId, QString service) {
    const QString key = service.toLower();
    {
        QLowEnergyService *known = _device(deviceId).services.value(key);
        if (known && known->state() == QLowEnergyService::RemoteServiceDiscovered)
            co_return known;
    }
    QPointer<QLowEnergyController> c = _controller(deviceId);
    QPointer<QLowEnergyService> s = c->createServiceObject(QBluetoothUuid(key), c);
    if (!s)
        throw CardError(QStringLiteral("卡上没有这个服务：") + key);
    connect(s, &QLowEnergyService::characteristicChanged, this,
            [this, deviceId, key](const QLowEnergyCharacteristic &ch, const QByteArray &value) {
                emit valueChanged(deviceId, key, uuidText(ch.uuid()), value);
            });
    _device(deviceId).services.insert(key, s);

    detail::BlePending pending;
    connect(s, &QLowEnergyService::stateChanged, &pending,
            [&pending](QLowEnergyService::ServiceState st) {
                if (st == QLowEnergyService::RemoteServiceDiscovered)
                    pending.succeed();
            });
    connect(s, &QLowEnergyService::errorOccurred, &pending,
            [&pending](QLowEnergyService::ServiceError) {
                pending.fail(QStringLiteral("读取卡的特征失败"));
            });
    connect(c, &QLowEnergyController::disconnected, &pending,
            [&pending] { pending.fail(lostText()); });
    s->discoverDetails();
    co_await pending.wait(m_timeouts.details, QStringLiteral("读取卡的特征超时"));
    if (!s)
        throw CardError(lostText());
    co_return s.data();
}

QCoro::Task<BleCharacteristicInfo> QtBleCentral::characteristic(QString deviceId, QString service,
                                                                QString characteristic) {
    QLowEnergyService *s = co_await _service(deviceId, service);
    const QLowEnergyCharacteristic ch = s->characteristic(QBluetoothUuid(characteristic));
    if (!ch.isValid())
        throw CardError(QStringLiteral("卡上没有这个特征：") + characteristic.toLower());
    co_return BleCharacteristicInfo{
        uuidText(ch.uuid()), bool(ch.properties() & QLowEnergyCharacteristic::Notify),
        bool(ch.properties() & QLowEnergyCharacteristic::WriteNoResponse)};
}

QCoro::Task<int> QtBleCentral::requestMtu(QString deviceId, int) {
    // Qt negotiates the MTU itself when connecting; what we can do is read the result.
    const int mtu = _controller(deviceId)->mtu();
    if (mtu <= 0)
        throw CardError(QStringLiteral("读不到 MTU"));
    co_return mtu;
}

QCoro::Task<> QtBleCentral::writeWithoutResponse(QString deviceId, QString service,
                                                 QString characteristic, QByteArray bytes) {
    _controller(deviceId); // raises "连接断了" when the link is gone
    QLowEnergyService *s = co_await _service(deviceId, service);
    const QLowEnergyCharacteristic ch = s->characteristic(QBluetoothUuid(characteristic));
    if (!ch.isValid())
        throw CardError(QStringLiteral("卡上没有这个特征：") + characteristic.toLower());
    s->writeCharacteristic(ch, bytes, QLowEnergyService::WriteWithoutResponse);
    if (s->error() == QLowEnergyService::CharacteristicWriteError ||
        s->error() == QLowEnergyService::OperationError)
        throw CardError(QStringLiteral("写入卡失败"));
}

QCoro::Task<> QtBleCentral::subscribe(QString deviceId, QString service, QString characteristic) {
    QPointer<QLowEnergyService> s = co_await _service(deviceId, service);
    const QLowEnergyCharacteristic ch = s->characteristic(QBluetoothUuid(characteristic));
    if (!ch.isValid())
        throw CardError(QStringLiteral("卡上没有这个特征：") + characteristic.toLower());
    const QLowEnergyDescriptor cccd =
        ch.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!(ch.properties() & QLowEnergyCharacteristic::Notify) || !cccd.isValid())
        throw CardError(QStringLiteral("这个特征不能通知：") + characteristic.toLower());
    detail::BlePending pending;
    const QBluetoothUuid cccdUuid = cccd.uuid();
    connect(s, &QLowEnergyService::descriptorWritten, &pending,
            [&pending, cccdUuid](const QLowEnergyDescriptor &d, const QByteArray &) {
                if (d.uuid() == cccdUuid)
                    pending.succeed();
            });
    connect(s, &QLowEnergyService::errorOccurred, &pending,
            [&pending](QLowEnergyService::ServiceError) {
                pending.fail(QStringLiteral("打开卡的通知失败"));
            });
    s->writeDescriptor(cccd, QLowEnergyCharacteristic::CCCDEnableNotification);
    co_await pending.wait(m_timeouts.subscribe, QStringLiteral("打开卡的通知超时"));
}

bool QtBleCentral::isConnected(const QString &deviceId) const {
    auto it = m_devices.constFind(deviceId);
    return it != m_devices.constEnd() && it->controller && it->connected;
}

QCoro::Task<> QtBleCentral::disconnectDevice(QString deviceId) {
    auto it = m_devices.find(deviceId);
    if (it == m_devices.end() || !it->controller)
        co_return;
    co_await _close(it->controller);
    const bool wasConnected = isConnected(deviceId);
    _release(deviceId);
    if (wasConnected)
        emit connectionStateChanged(deviceId, false);
}

} // namespace vorela
