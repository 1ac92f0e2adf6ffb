#pragma once
// Notifications through the freedesktop notification service (org.freedesktop.Notifications
// on the session bus). Notify is called asynchronously, so a slow or missing service never
// holds the event loop; the id it returns is mapped to the notice's tag, and the service's
// ActionInvoked signal for that id ("default" for a click on the body) comes back as
// clicked(tag). A new notice with a tag already shown replaces it (replaces_id).

#include "core/ports/notifier.h"

#include <QDBusConnection>
#include <QHash>

namespace vorela {

class FreedesktopNotifier : public Notifier {
    Q_OBJECT
public:
    // bus: the session bus in the program; a private bus in tests.
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    void show(const Notice &notice) override;

    // The application name and icon sent with every notice.
    static inline const QString kAppName = QStringLiteral("阿禾录音卡");
    static inline const QString kIcon = QStringLiteral("com.pemmo.Vorela");

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QHash<uint, QString> m_tags; // service id -> tag, while the notice may still be clicked
    QHash<QString, uint> m_ids;  // tag -> the id of its latest notice
};

} // namespace vorela
