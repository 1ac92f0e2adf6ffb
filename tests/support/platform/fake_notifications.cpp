/*
 * Registers an object and a service name on a given bus, then answers notification calls from
 * other connections by recording them. Notify hands out the id that a test passes to click, which
 * sends the signals back over the same bus. Construction must have succeeded, as ok() tells,
 * before clients can reach it.
 */
#include "support/platform/fake_notifications.h"

#include <QDBusConnectionInterface>

namespace vorela::test {

namespace {
// Qt hands back the existing connection when a connection name is reused, so the counter gives
// each server its own.
int g_count = 0;
} // namespace

FakeNotificationServer::FakeNotificationServer(const QString &address, QObject *parent)
    : QObject(parent), m_name(QStringLiteral("fake-notifications-%1").arg(++g_count)),
      m_bus(QDBusConnection::connectToBus(address, m_name)) {
    // The object is registered before the service name, so a client that sees the name can already
    // call it.
    m_ok =
        m_bus.isConnected() &&
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_name);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &icon,
                                    const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints,
                                    int timeout) {
    // Replacing keeps the caller's id and uses up no new one: calls with replacesId 0, 1, 0 return
    // 1, 1, 2.
    const uint id = replacesId ? replacesId : m_next++;
    m_shown.append({id, appName, replacesId, icon, summary, body, actions, hints, timeout});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotificationServer::CloseNotification(uint id) {
    emit NotificationClosed(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &specVersion) {
    vendor = QStringLiteral("vorela tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::click(uint id) {
    emit ActionInvoked(id, QStringLiteral("default"));
    emit NotificationClosed(id, 2);
}

} // namespace vorela::test
