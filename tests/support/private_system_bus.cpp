#include "support/private_system_bus.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vorela::test {

namespace {

struct Bus {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QString error;
};

Bus *g_bus = nullptr;

void stopBus() {
    if (!g_bus)
        return;
    g_bus->daemon.kill();
    g_bus->daemon.waitForFinished(3000);
    delete g_bus;
    g_bus = nullptr;
}

QByteArray configFor(const QString &socket) {
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>unix:path=") +
           socket.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\"/>\n"
                             "    <allow receive_sender=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

QString privateSystemBus(QString *error) {
    if (g_bus) {
        if (error)
            *error = g_bus->error;
        return g_bus->address;
    }
    g_bus = new Bus;
    qAddPostRoutine(stopBus);
    Bus &bus = *g_bus;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        bus.error = QStringLiteral("dbus-daemon is not installed");
    } else if (!bus.dir.isValid()) {
        bus.error = QStringLiteral("no temporary folder for the bus");
    } else {
        const QString config = bus.dir.filePath(QStringLiteral("system.conf"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly))
            f.write(configFor(bus.dir.filePath(QStringLiteral("system_bus_socket"))));
        f.close();
        bus.daemon.setProgram(program);
        bus.daemon.setArguments({QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus.daemon.setProcessChannelMode(QProcess::SeparateChannels);
        bus.daemon.start();
        // The daemon prints its address once it listens.
        if (bus.daemon.waitForStarted(5000)) {
            while (!bus.daemon.canReadLine() && bus.daemon.waitForReadyRead(5000)) {
            }
        }
        bus.address = QString::fromUtf8(bus.daemon.readLine()).trimmed();
        if (bus.address.isEmpty())
            bus.error = QStringLiteral("dbus-daemon did not start: ") +
                        QString::fromUtf8(bus.daemon.readAllStandardError());
    }
    if (!bus.address.isEmpty()) {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.toUtf8());
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.66");
    }
    if (error)
        *error = bus.error;
    return bus.address;
}

} // namespace vorela::test
