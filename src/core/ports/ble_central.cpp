/*
 * Supplies the missing-Bluetooth text with two remedies: switch it on or plug in an adapter.
 */
#include "core/ports/ble_central.h"

namespace vorela {

QString noBluetoothMessage() {
    return QStringLiteral("这台电脑没有可用的蓝牙：打开蓝牙，或插上蓝牙适配器");
}

} // namespace vorela
