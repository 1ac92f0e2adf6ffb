#pragma once
// A BleCentral with no radio: peripherals (usually SimulatedCard) register with it, and it
// plays the central's part of scanning, connecting, GATT look-ups, writes and notifications
// on the event loop. Faults of the central itself (refused permission, a failing scan or
// connect, a failing MTU request) are set as fields.

#include "core/ports/ble_central.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <chrono>
#include <optional>

namespace vorela::test {

// A device as the fake central sees it.
class FakePeripheral {
public:
    virtual ~FakePeripheral() = default;
    virtual ScannedDevice advertisement() const = 0;
    // Delay from the start of a scan to this device's advertisement; none = not advertising.
    virtual std::optional<std::chrono::milliseconds> advertiseDelay() const {
        return std::chrono::milliseconds(0);
    }
    virtual QList<BleServiceInfo> gatt() const = 0;
    // The negotiated ATT MTU; 0 makes the MTU request fail.
    virtual int mtu() const { return 247; }
    virtual void onConnected() {}
    virtual void onDisconnected() {}
    // Bytes the central wrote (in order, one call per write, after the write completed).
    virtual void onWrite(const QString &characteristic, const QByteArray &bytes) = 0;
};

class FakeBleCentral : public BleCentral {
    Q_OBJECT
public:
    using BleCentral::BleCentral;

    // Peripherals are not owned; a peripheral removes itself before it goes away.
    void addPeripheral(FakePeripheral *p);
    void removePeripheral(FakePeripheral *p);

    // Faults of the central itself: the message of the error the call raises.
    std::optional<QString> permissionError;
    std::optional<QString> scanError;
    std::optional<QString> connectError;
    std::optional<QString> discoverError;

    // The peripheral's side.
    // Delivers one notification when the device is connected and subscribed to characteristic.
    void notify(const QString &deviceId, const QString &characteristic, const QByteArray &value);
    // The peripheral drops the connection.
    void dropConnection(const QString &deviceId);
    // Reports an advertisement now (while scanning), as the radio would.
    void advertise(const ScannedDevice &device);

    // Observations.
    bool scanning() const { return m_scanning; }
    int scansStarted() const { return m_scansStarted; }
    QStringList lastScanFilter() const { return m_lastFilter; }
    // Every write piece to deviceId, in order.
    QList<QByteArray> writes(const QString &deviceId) const { return m_writes.value(deviceId); }
    QSet<QString> subscriptions(const QString &deviceId) const {
        return m_subscribed.value(deviceId);
    }
    int disconnects() const { return m_disconnects; }

    // BleCentral
    QCoro::Task<> requestPermissions() override;
    QCoro::Task<> startScan(QStringList serviceFilter) override;
    QCoro::Task<> stopScan() override;
    QCoro::Task<> connectDevice(QString deviceId) override;
    QCoro::Task<QList<BleServiceInfo>> discoverServices(QString deviceId) override;
    QCoro::Task<BleCharacteristicInfo> characteristic(QString deviceId, QString service,
                                                      QString characteristic) override;
    QCoro::Task<int> requestMtu(QString deviceId, int mtu) override;
    QCoro::Task<> writeWithoutResponse(QString deviceId, QString service, QString characteristic,
                                       QByteArray bytes) override;
    QCoro::Task<> subscribe(QString deviceId, QString service, QString characteristic) override;
    bool isConnected(const QString &deviceId) const override;
    QCoro::Task<> disconnectDevice(QString deviceId) override;

private:
    FakePeripheral *peripheral(const QString &deviceId) const;
    void _setDisconnected(const QString &deviceId);

    QList<FakePeripheral *> m_peripherals;
    QSet<QString> m_connected;
    QHash<QString, QSet<QString>> m_subscribed;
    QHash<QString, QList<QByteArray>> m_writes;
    QStringList m_lastFilter;
    bool m_scanning = false;
    int m_scansStarted = 0;
    int m_scanGeneration = 0;
    int m_disconnects = 0;
};

} // namespace vorela::test
