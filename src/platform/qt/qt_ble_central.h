#pragma once
// The BLE central on Qt Bluetooth (BlueZ on Linux, CoreBluetooth on macOS). Without an adapter
// or a Bluetooth service every operation fails at once with noBluetoothMessage(); every radio
// wait has its own time limit, so nothing hangs when the stack does not answer.

#include "core/ports/ble_central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace vorela {

// How long each radio step may take before it fails with a message.
struct QtBleTimeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds discover{15000};
    std::chrono::milliseconds details{10000};
    std::chrono::milliseconds subscribe{5000};
    std::chrono::milliseconds disconnect{3000};
    // While scanning, how often a fresh look at the stack's device list is taken (see
    // QtBleCentral::_rescan).
    std::chrono::milliseconds rescan{500};
};

namespace detail {
// One awaited radio step: finished by a signal handler with success or an error message.
// A step that finished before it was awaited (Qt reports some errors synchronously) is seen
// at once.
class BlePending : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void succeed();
    void fail(const QString &message);
    bool done() const { return m_done; }
    // Raises CardError with the failure's message, or timeoutMessage when the limit passes.
    QCoro::Task<> wait(std::chrono::milliseconds limit, QString timeoutMessage);

signals:
    void finished();

private:
    bool m_done = false;
    std::optional<QString> m_error;
};
} // namespace detail

class QtBleCentral : public BleCentral {
    Q_OBJECT
public:
    explicit QtBleCentral(QObject *parent = nullptr, QtBleTimeouts timeouts = {});
    ~QtBleCentral() override;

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

    // The identifier the app uses for a device: its address, or its UUID where the platform
    // hides addresses (macOS).
    static QString deviceIdOf(const QBluetoothDeviceInfo &info);
    static QString uuidText(const QBluetoothUuid &uuid);

private:
    struct Device {
        QBluetoothDeviceInfo info;
        QPointer<QLowEnergyController> controller;
        QHash<QString, QPointer<QLowEnergyService>> services; // by lower-case UUID
        bool connected = false;
    };

    void _onDiscovered(const QBluetoothDeviceInfo &info);
    // A started discovery agent, or none with *failure set.
    QBluetoothDeviceDiscoveryAgent *_startAgent(QString *failure);
    void _rescan();
    Device &_device(const QString &deviceId);
    QLowEnergyController *_controller(const QString &deviceId);
    QCoro::Task<QLowEnergyService *> _service(QString deviceId, QString service);
    void _release(const QString &deviceId);
    // Disconnects c and waits (within the disconnect limit) until the stack says it is closed.
    QCoro::Task<> _close(QPointer<QLowEnergyController> c);

    QtBleTimeouts m_timeouts;
    QPointer<QBluetoothDeviceDiscoveryAgent> m_agent;
    QTimer m_rescan;
    QStringList m_filter;
    QHash<QString, Device> m_devices;
};

} // namespace vorela
