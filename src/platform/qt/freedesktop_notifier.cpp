#include "platform/qt/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vorela {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// How long a notice stays up, in milliseconds; -1 would leave it to the server.
constexpr int kTimeoutMs = 10000;
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : Notifier(parent), m_bus(std::move(bus)) {
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

void FreedesktopNotifier::show(const Notice &notice) {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kIcon);
    // "default" is the click on the notice itself; servers without actions ignore it.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("打开")};
    call << kAppName << m_ids.value(notice.tag, 0u) << kIcon << notice.title << notice.body
         << actions << hints << kTimeoutMs;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString tag = notice.tag;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError())
                    return; // no service: the notice is lost, the app carries on
                const uint id = reply.value();
                m_tags.insert(id, tag);
                m_ids.insert(tag, id);
            });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action) {
    Q_UNUSED(action); // the one action is the click
    const auto it = m_tags.constFind(id);
    if (it != m_tags.constEnd())
        emit clicked(*it);
}

void FreedesktopNotifier::onClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    const QString tag = m_tags.take(id);
    if (!tag.isEmpty() && m_ids.value(tag) == id)
        m_ids.remove(tag);
}

} // namespace vorela
