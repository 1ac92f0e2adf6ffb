/*
 * Runs a dbus-daemon as a child process and keeps one instance of type "system" for the whole
 * process. The PrivateBus constructor writes a configuration, starts the daemon and reads back its
 * address; a failed step leaves the address empty and a reason in the error text. privateSystemBus
 * puts the shared instance's address in the environment, so it has to run before Qt opens its
 * system bus connection.
 */
#include "support/card/private_system_bus.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vorela::test {

namespace {

// The allow rules let every client own names and send messages, which a fake service needs to take
// org.bluez.
QByteArray configFor(const QString &socket, const QString &type) {
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>") +
           type.toUtf8() + QByteArrayLiteral("</type>\n  <listen>unix:path=") + socket.toUtf8() +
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

PrivateBus *g_bus = nullptr;

void stopBus() {
    delete g_bus;
    g_bus = nullptr;
}

} // namespace

PrivateBus::PrivateBus(const QString &type) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus");
        return;
    }
    const QString config = m_dir.filePath(type + QStringLiteral(".conf"));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(configFor(m_dir.filePath(type + QStringLiteral("_bus_socket")), type));
    f.close();
    m_daemon.setProgram(program);
    // --nofork keeps the daemon as the direct child, so kill() in the destructor reaches it;
    // --print-address=1 sends the address to stdout, which is read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    // The daemon prints its address once it listens.
    if (m_daemon.waitForStarted(5000)) {
        // One wake-up may bring only part of the line, so this waits until the line is complete, 5
        // seconds pass without output or the daemon exits.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon did not start: ") +
                  QString::fromUtf8(m_daemon.readAllStandardError());
}

PrivateBus::~PrivateBus() {
    m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

QString privateSystemBus(QString *error) {
    // A bus that failed to start is kept too, so later calls return the same error instead of
    // trying again.
    if (!g_bus) {
        g_bus = new PrivateBus(QStringLiteral("system"));
        qAddPostRoutine(stopBus);
        if (!g_bus->address().isEmpty()) {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", g_bus->address().toUtf8());
            qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.66");
        }
    }
    if (error)
        *error = g_bus->error();
    return g_bus->address();
}

} // namespace vorela::test
