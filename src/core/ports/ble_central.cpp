#include "core/ports/ble_central.h"

#include "core/base/errors.h"

#include <QPointer>

namespace vorela {

namespace {

// Stands in until the shell registers a real central: every operation fails at once.
class NoBleCentral : public BleCentral {
public:
    QCoro::Task<> requestPermissions() override {
        throw CardError(noBluetoothMessage());
        co_return;
    }
    QCoro::Task<> startScan(QStringList) override {
        throw CardError(noBluetoothMessage());
        co_return;
    }
    QCoro::Task<> stopScan() override { co_return; }
    QCoro::Task<> connectDevice(QString) override {
        throw CardError(noBluetoothMessage());
        co_return;
    }
    QCoro::Task<QList<BleServiceInfo>> discoverServices(QString) override {
        throw CardError(noBluetoothMessage());
        co_return {};
    }
    QCoro::Task<BleCharacteristicInfo> characteristic(QString, QString, QString) override {
        throw CardError(noBluetoothMessage());
        co_return {};
    }
    QCoro::Task<int> requestMtu(QString, int) override {
        throw CardError(noBluetoothMessage());
        co_return 0;
    }
    QCoro::Task<> writeWithoutResponse(QString, QString, QString, QByteArray) override {
        throw CardError(noBluetoothMessage());
        co_return;
    }
    QCoro::Task<> subscribe(QString, QString, QString) override {
        throw CardError(noBluetoothMessage());
        co_return;
    }
    bool isConnected(const QString &) const override { return false; }
    QCoro::Task<> disconnectDevice(QString) override { co_return; }
};

QPointer<BleCentral> g_central;

} // namespace

QString noBluetoothMessage() {
    return QStringLiteral("这台电脑没有可用的蓝牙：打开蓝牙，或插上蓝牙适配器");
}

BleCentral *BleCentral::instance() {
    if (!g_central) {
        static NoBleCentral *fallback = new NoBleCentral();
        return fallback;
    }
    return g_central;
}

void BleCentral::setInstance(BleCentral *central) {
    g_central = central;
}

} // namespace vorela
