#pragma once
// The Bluetooth Low Energy central the card link runs on: the operations table of the card's
// link. The program passes in the Qt Bluetooth implementation
// (platform/qt/qt_ble_central.h); tests pass a FakeBleCentral with simulated cards. Every operation
// is asynchronous and fails with an Error whose message is shown to the user (CardError for radio
// failures). Characteristics are named by (device id, service UUID, characteristic UUID); UUIDs are
// written in their full lower-case form.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela {

// One advertisement as the radio reports it.
struct ScannedDevice {
    QString deviceId; // the platform's identifier of the peripheral
    std::optional<QString> name;
    std::optional<int> rssi; // dBm
    QStringList services;    // advertised service UUIDs
};

struct BleCharacteristicInfo {
    QString uuid;
    bool canNotify = false;
    bool canWriteWithoutResponse = false;
};

struct BleServiceInfo {
    QString uuid;
    QList<BleCharacteristicInfo> characteristics;
};

class BleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BleCentral() override = default;

    // Completes when the app may use Bluetooth.
    virtual QCoro::Task<> requestPermissions() = 0;
    // Starts delivering scanResult for devices advertising one of serviceFilter (a device
    // may still be reported without its services; callers filter again).
    virtual QCoro::Task<> startScan(QStringList serviceFilter) = 0;
    virtual QCoro::Task<> stopScan() = 0;

    virtual QCoro::Task<> connectDevice(QString deviceId) = 0;
    virtual QCoro::Task<QList<BleServiceInfo>> discoverServices(QString deviceId) = 0;
    // The characteristic of a discovered service; an error when either is missing.
    virtual QCoro::Task<BleCharacteristicInfo> characteristic(QString deviceId, QString service,
                                                              QString characteristic) = 0;
    // The negotiated ATT MTU in bytes, or an error.
    virtual QCoro::Task<int> requestMtu(QString deviceId, int mtu) = 0;
    // Completes when the bytes are queued for sending.
    virtual QCoro::Task<> writeWithoutResponse(QString deviceId, QString service,
                                               QString characteristic, QByteArray bytes) = 0;
    // Enables notifications; an error when the characteristic cannot notify. Values then
    // arrive through valueChanged.
    virtual QCoro::Task<> subscribe(QString deviceId, QString service, QString characteristic) = 0;
    virtual bool isConnected(const QString &deviceId) const = 0;
    virtual QCoro::Task<> disconnectDevice(QString deviceId) = 0;

signals:
    void scanResult(const vorela::ScannedDevice &device);
    // One notification's value.
    void valueChanged(const QString &deviceId, const QString &service,
                      const QString &characteristic, const QByteArray &value);
    // true while connected.
    void connectionStateChanged(const QString &deviceId, bool connected);
};

// What every central says when the machine has no usable Bluetooth.
QString noBluetoothMessage();

} // namespace vorela

Q_DECLARE_METATYPE(vorela::ScannedDevice)
