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

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vorela::test {

// A dbus-daemon of its own with a permissive configuration of the given type ("session" or
// "system") on a socket in a temporary folder; it stops with the object. Nothing in the
// environment points at it: clients connect by address (QDBusConnection::connectToBus).
class PrivateBus {
public:
    explicit PrivateBus(const QString &type = QStringLiteral("session"));
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not come up (error() says why).
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

// The bus's address, starting it on first use; empty with *error set when dbus-daemon is
// missing or does not come up.
QString privateSystemBus(QString *error = nullptr);

} // namespace vorela::test
