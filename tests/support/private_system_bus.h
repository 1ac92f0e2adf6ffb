#pragma once
// A D-Bus system bus of this process's own, so that the real Qt Bluetooth stack can be driven
// against a fake BlueZ without touching the machine's Bluetooth. It is a dbus-daemon with a
// permissive system-bus configuration on a socket in a temporary folder; the process's
// DBUS_SYSTEM_BUS_ADDRESS points at it. Qt keeps its first system-bus connection for the life
// of the process, so the bus is started once, before the first Qt D-Bus or Bluetooth call, and
// stops when the application object goes.
//
// It also sets BLUETOOTH_FORCE_DBUS_LE_VERSION: Qt picks its LE backend from the version of
// the program that owns org.bluez, which a fake is not; without it Qt falls back to raw HCI
// sockets.

#include <QString>

namespace vorela::test {

// The bus's address, starting it on first use; empty with *error set when dbus-daemon is
// missing or does not come up.
QString privateSystemBus(QString *error = nullptr);

} // namespace vorela::test
