#pragma once
// Desktop notifications: a short message outside the window that the user can click. Each
// notice carries a tag chosen by the caller; a click on it comes back as clicked(tag). A
// later notice with the same tag replaces the earlier one where the platform can.
//
// Linux: the freedesktop notification service on the session bus (FreedesktopNotifier,
// src/platform/qt), whose ActionInvoked signal brings clicks back. macOS: the user
// notification centre (UNUserNotificationCenter, authorised at the first notice; the tag is
// the request identifier and the delegate's response handler emits clicked).

#include <QObject>
#include <QString>

namespace vorela {

struct Notice {
    QString tag;   // the caller's name for it; comes back with a click
    QString title; // one short line
    QString body;  // plain text
};

class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Notifier() override = default;

    // Shows a notice (does not wait for the service).
    virtual void show(const Notice &notice) = 0;

signals:
    // The user clicked the notice with this tag (its body or its default action).
    void clicked(const QString &tag);
};

} // namespace vorela
