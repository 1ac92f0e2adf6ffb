#pragma once
// The app as a desktop companion: a tray icon with the sync state and a small menu, closing
// the window into the tray while passes go on (when the user asked for it), a notice when a
// pass has finished recordings into scenes (a click opens the window at the newest one), a
// notice once per problem the user has to act on, and the login entry kept in step with its
// setting. It lives as long as the program's core objects and watches them; the window may
// go away before it (a plain close), which it notices through QPointer.

#include "app/companion_text.h"
#include "core/ports/login_item.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vorela {

class MainWindow;
class Notifier;
class StatusSource;
class Store;
class Syncer;

struct CompanionOptions {
    // Whether the desktop shows a system tray; QSystemTrayIcon::isSystemTrayAvailable when
    // empty.
    std::function<bool()> trayAvailable;
    // Milliseconds since the epoch; the system clock when empty.
    std::function<qint64()> now;
};

class DesktopCompanion : public QObject {
    Q_OBJECT
public:
    // The desktop entry's and the icon's name (VORELA_APP_ID in cmake/install.cmake).
    static inline const QString kAppId = QStringLiteral("com.pemmo.Vorela");

    // Notices go to notifier; loginItem is the login entry kept in step with its setting.
    // store, syncer, status, notifier and loginItem must outlive the companion.
    DesktopCompanion(Store *store, Syncer *syncer, StatusSource *status, Notifier *notifier,
                     LoginItem *loginItem, CompanionOptions options = {},
                     QObject *parent = nullptr);
    ~DesktopCompanion() override;

    // Watches the window's close: with background syncing on and a tray, it only hides.
    void attachWindow(MainWindow *window);
    MainWindow *window() const { return m_window; }

    // A setting of the companion (companion_keys), or its default when absent or not a bool.
    bool setting(const char *key) const;
    // Background syncing is on and a tray shows: closing the window hides it.
    bool keepsRunning() const;

    // Shows the window (from the tray or after being hidden) and brings it to the front.
    void openWindow();
    // Opens the window at one scene of a recording (when it is still there).
    void openScene(const QString &stem, const QString &sceneId);
    // Opens the window and its settings dialog (a click on the notice of a refused key).
    void openSettings();

    // Called after every change of the engine: looks for recordings finished since the last
    // look and for problems worth a notice; keeps the tray current.
    void checkPass();
    // Writes or removes the login entry when the setting changed since the last call.
    void applyAutostart();

    QSystemTrayIcon *tray() const { return m_tray; }
    QMenu *trayMenu() const { return m_menu; }
    TrayLook trayLook() const { return m_look; }
    LoginItem *loginItem() const { return m_loginItem; }
    // The autostart entry could not be written or removed (shown in the tray's tooltip).
    QString autostartError() const { return m_autostartError; }

signals:
    // The tray's "退出" was chosen.
    void quitRequested();

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void makeTray();
    void refreshTray();
    QSet<QString> doneStems() const;
    qint64 nowMs() const;

    Store *m_store;
    Syncer *m_syncer;
    StatusSource *m_status;
    std::function<bool()> m_trayAvailable;
    LoginItem *m_loginItem;
    QPointer<Notifier> m_notifier;
    std::function<qint64()> m_now;
    QPointer<MainWindow> m_window;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_stateAction = nullptr;
    TrayLook m_look;
    QSet<QString> m_done;                                   // recordings already finished when seen
    QHash<QString, std::pair<QString, QString>> m_tagScene; // notice tag -> (stem, scene id)
    QString m_problemKind; // the problem notified and still present; empty when none
    qint64 m_cardSeenMs = 0;
    std::optional<std::pair<bool, bool>> m_autostartApplied; // (on, hidden) last written
    QString m_autostartError;
};

} // namespace vorela
