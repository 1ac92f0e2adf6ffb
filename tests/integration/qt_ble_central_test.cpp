// The Qt Bluetooth central on a machine without Bluetooth: every step fails at once with the
// clear message, nothing hangs (ctest's timeout guards that). Skipped where an adapter exists.
#include "core/base/errors.h"
#include "core/card/ble_link.h"
#include "platform/qt/qt_ble_central.h"
#include "support/async.h"

#include <QBluetoothLocalDevice>
#include <gtest/gtest.h>

using namespace vorela;

TEST(QtBleCentralNoAdapter, FailsFastWithClearMessage) {
    if (!QBluetoothLocalDevice::allDevices().isEmpty())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    QtBleCentral central;
    auto message = [](auto &&call) {
        try {
            call();
        } catch (const Error &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    const QString expected = noBluetoothMessage();
    EXPECT_EQ(message([&] { test::run(central.requestPermissions()); }), expected);
    EXPECT_EQ(message([&] { test::run(central.startScan({card_uuid::service()})); }), expected);
    EXPECT_EQ(message([&] { test::run(BleLink::find(&central, QStringLiteral("AA:BB"), {})); }),
              expected);
    EXPECT_EQ(message([&] { test::run(central.connectDevice(QStringLiteral("AA:BB"))); }),
              expected);
    EXPECT_FALSE(central.isConnected(QStringLiteral("AA:BB")));
    test::run(central.stopScan());
    test::run(central.disconnectDevice(QStringLiteral("AA:BB")));
}
