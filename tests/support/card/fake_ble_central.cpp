/*
 * Plays a Bluetooth central in memory. Calls look peripherals up by device id and change the sets
 * of connected ids and subscriptions, and listeners hear of the results through signals. Scan
 * results and written bytes are put off to a later turn of the event loop and checked against the
 * state again when they arrive. Losing a connection, whichever side ends it, also clears its
 * subscriptions, so a client has to subscribe again after reconnecting.
 */
#include "support/card/fake_ble_central.h"

#include "core/base/errors.h"

#include <QPointer>
#include <QTimer>

namespace vorela::test {

namespace {
bool sameUuid(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

void FakeBleCentral::addPeripheral(FakePeripheral *p) {
    if (!m_peripherals.contains(p))
        m_peripherals.append(p);
}

void FakeBleCentral::removePeripheral(FakePeripheral *p) {
    m_peripherals.removeAll(p);
    // p is asked for its id here, so it must still be able to answer advertisement(). It gets no
    // onDisconnected(), unlike a drop through _setDisconnected(), but listeners still hear of the
    // loss.
    const QString id = p->advertisement().deviceId;
    if (m_connected.remove(id)) {
        m_subscribed.remove(id);
        emit connectionStateChanged(id, false);
    }
}

FakePeripheral *FakeBleCentral::peripheral(const QString &deviceId) const {
    for (FakePeripheral *p : m_peripherals) {
        if (p->advertisement().deviceId == deviceId)
            return p;
    }
    return nullptr;
}

void FakeBleCentral::notify(const QString &deviceId, const QString &characteristic,
                            const QByteArray &value) {
    // The characteristic is compared exactly, so it has to be spelled as in gatt(), which is the
    // form subscribe() stores.
    if (!m_connected.contains(deviceId) || !m_subscribed.value(deviceId).contains(characteristic))
        return;
    emit valueChanged(deviceId, QStringLiteral("0000ae20-0000-1000-8000-00805f9b34fb"),
                      characteristic, value);
}

void FakeBleCentral::_setDisconnected(const QString &deviceId) {
    // Removing the id first makes a second call do nothing, without a second signal, and handlers
    // already see isConnected() as false.
    if (!m_connected.remove(deviceId))
        return;
    m_subscribed.remove(deviceId);
    if (FakePeripheral *p = peripheral(deviceId))
        p->onDisconnected();
    emit connectionStateChanged(deviceId, false);
}

void FakeBleCentral::dropConnection(const QString &deviceId) {
    _setDisconnected(deviceId);
}

void FakeBleCentral::advertise(const ScannedDevice &device) {
    if (m_scanning)
        emit scanResult(device);
}

QCoro::Task<> FakeBleCentral::requestPermissions() {
    if (permissionError)
        throw CardError(*permissionError);
    co_return;
}

QCoro::Task<> FakeBleCentral::startScan(QStringList serviceFilter) {
    if (scanError)
        throw CardError(*scanError);
    // The filter is recorded for tests to look at; results are not filtered by it.
    m_lastFilter = serviceFilter;
    m_scanning = true;
    ++m_scansStarted;
    // A timer left from an earlier scan must not report into the next one. With a delay of 50 ms,
    // a scan stopped and restarted at 20 ms drops the first timer at 50 ms and reports at 70 ms.
    const int generation = ++m_scanGeneration;
    for (FakePeripheral *p : std::as_const(m_peripherals)) {
        const auto delay = p->advertiseDelay();
        if (!delay)
            continue;
        const QString id = p->advertisement().deviceId;
        QTimer::singleShot(*delay, this, [this, id, generation] {
            // Looked up again by id, as the peripheral may have been removed during the delay.
            FakePeripheral *now = peripheral(id);
            if (now && m_scanning && generation == m_scanGeneration)
                emit scanResult(now->advertisement());
        });
    }
    co_return;
}

QCoro::Task<> FakeBleCentral::stopScan() {
    m_scanning = false;
    co_return;
}

QCoro::Task<> FakeBleCentral::connectDevice(QString deviceId) {
    if (connectError)
        throw CardError(*connectError);
    FakePeripheral *p = peripheral(deviceId);
    if (!p)
        throw CardError(QStringLiteral("连不上这张卡"));
    // Connecting twice succeeds without a second onConnected() or signal.
    if (!m_connected.contains(deviceId)) {
        m_connected.insert(deviceId);
        p->onConnected();
        emit connectionStateChanged(deviceId, true);
    }
    co_return;
}

QCoro::Task<QList<BleServiceInfo>> FakeBleCentral::discoverServices(QString deviceId) {
    if (discoverError)
        throw CardError(*discoverError);
    FakePeripheral *p = peripheral(deviceId);
    if (!p || !m_connected.contains(deviceId))
        throw CardError(QStringLiteral("连接断了"));
    co_return p->gatt();
}

QCoro::Task<BleCharacteristicInfo> FakeBleCentral::characteristic(QString deviceId, QString service,
                                                                  QString characteristic) {
    FakePeripheral *p = peripheral(deviceId);
    if (!p || !m_connected.contains(deviceId))
        throw CardError(QStringLiteral("连接断了"));
    for (const BleServiceInfo &s : p->gatt()) {
        if (!sameUuid(s.uuid, service))
            continue;
        for (const BleCharacteristicInfo &c : s.characteristics) {
            // The entry carries the peripheral's own spelling of the UUID, whatever case the
            // caller used.
            if (sameUuid(c.uuid, characteristic))
                co_return c;
        }
    }
    throw CardError(QStringLiteral("卡上没有这个特征：") + characteristic);
}

QCoro::Task<int> FakeBleCentral::requestMtu(QString deviceId, int) {
    // The size asked for is ignored in favour of the peripheral's own value, and no connection is
    // required.
    FakePeripheral *p = peripheral(deviceId);
    if (!p || p->mtu() <= 0)
        throw CardError(QStringLiteral("MTU 协商失败"));
    co_return p->mtu();
}

QCoro::Task<> FakeBleCentral::writeWithoutResponse(QString deviceId, QString,
                                                   QString characteristic, QByteArray bytes) {
    if (!m_connected.contains(deviceId))
        throw CardError(QStringLiteral("连接断了"));
    // Recorded at once, even if the link drops before the peripheral gets the bytes.
    m_writes[deviceId].append(bytes);
    // The peripheral receives the bytes after the write completed, in write order.
    QTimer::singleShot(0, this, [this, deviceId, characteristic, bytes] {
        if (!m_connected.contains(deviceId))
            return;
        if (FakePeripheral *p = peripheral(deviceId))
            p->onWrite(characteristic, bytes);
    });
    co_return;
}

QCoro::Task<> FakeBleCentral::subscribe(QString deviceId, QString service, QString characteristic) {
    const BleCharacteristicInfo c =
        co_await this->characteristic(deviceId, service, characteristic);
    if (!c.canNotify)
        throw CardError(QStringLiteral("这个特征不能通知：") + characteristic);
    m_subscribed[deviceId].insert(c.uuid);
}

bool FakeBleCentral::isConnected(const QString &deviceId) const {
    return m_connected.contains(deviceId);
}

QCoro::Task<> FakeBleCentral::disconnectDevice(QString deviceId) {
    // Counts calls, also those for a device that is not connected.
    ++m_disconnects;
    _setDisconnected(deviceId);
    co_return;
}

} // namespace vorela::test
