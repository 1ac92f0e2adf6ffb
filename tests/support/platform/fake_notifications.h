#pragma once
// A freedesktop notification service (org.freedesktop.Notifications) for tests, on a bus
// given by address: it records every Notify call and can play the user's click back through
// ActionInvoked, as a desktop's notification daemon does.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vorela::test {

struct ShownNotice {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Connects to the bus at address and takes the service name; ok() tells whether it did.
    explicit FakeNotificationServer(const QString &address, QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    bool ok() const { return m_ok; }
    const QList<ShownNotice> &shown() const { return m_shown; }

    // The user clicks the notice (its "default" action); the service closes it after.
    void click(uint id);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_ok = false;
    uint m_next = 1;
    QList<ShownNotice> m_shown;
};

} // namespace vorela::test
