/*
 * Keeps the program reachable from the tray while its window is closed, and tells the user about
 * finished recordings and lasting problems. The end of a sync pass drives checkPass, which
 * compares the store with what was already announced, while status changes only redraw the tray
 * through refreshTray. Closing the window hides it if keepsRunning allows, and tray clicks and
 * notification clicks bring it back through openWindow. The tags set in checkPass decide where a
 * notification click leads.
 */
#include "app/companion.h"

#include "app/main_window.h"
#include "app/vorela_app.h"
#include "core/base/errors.h"
#include "core/ports/notifier.h"
#include "core/storage/store.h"
#include "core/sync/sync.h"
#include "ui/home/status_source.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vorela {

namespace {

const QString kScenesTag = QStringLiteral("scenes");
const QString kProblemTag = QStringLiteral("problem");

// The app icon with a small dot in its corner for busy (green) and problem (coral) states.
QIcon trayIcon(TrayState state) {
    QPixmap base(QStringLiteral(":/assets/AppIcon.png"));
    if (base.isNull()) {
        base = QPixmap(64, 64);
        base.fill(QColor(0xE8, 0x7A, 0x5D));
    }
    // Keeps the proportions, so an icon that isn't square ends up under 64 pixels on one side. The
    // dot spans 38 to 62, and half of its 4-pixel outline takes it to exactly 64, the edge of a
    // square icon.
    QPixmap icon = base.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (state != TrayState::Idle) {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(state == TrayState::Busy ? QColor(0x4C, 0xAF, 0x7D) : QColor(0xE0, 0x4F, 0x3A));
        p.drawEllipse(QRectF(38, 38, 24, 24));
    }
    return QIcon(icon);
}

} // namespace

DesktopCompanion::DesktopCompanion(Store *store, Syncer *syncer, StatusSource *status,
                                   Notifier *notifier, LoginItem *loginItem,
                                   CompanionOptions options, QObject *parent)
    : QObject(parent), m_store(store), m_syncer(syncer), m_status(status),
      m_trayAvailable(std::move(options.trayAvailable)), m_loginItem(loginItem),
      m_notifier(notifier), m_now(std::move(options.now)) {
    if (!m_trayAvailable)
        m_trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Recordings already done at start count as announced, so a launch doesn't give notice of the
    // whole library.
    m_done = doneStems();
    m_cardSeenMs = nowMs();

    // A scenes notice has an entry in m_tagScene and opens its scene. The problem tag never gets
    // one, so it is judged by the problem kind current at the click, not the one when the notice
    // was shown.
    connect(m_notifier, &Notifier::clicked, this, [this](const QString &tag) {
        const auto it = m_tagScene.constFind(tag);
        if (it != m_tagScene.constEnd())
            openScene(it->first, it->second);
        else if (tag == kProblemTag && m_problemKind == u"key")
            openSettings(); // where the key is changed
        else
            openWindow();
    });
    if (m_syncer)
        connect(m_syncer, &Syncer::passEnded, this, &DesktopCompanion::checkPass);
    if (m_status)
        connect(m_status, &StatusSource::changed, this, &DesktopCompanion::refreshTray);
    // Comes before refreshTray, which has no icon or menu line to update until the tray exists.
    // Availability is asked only here, so a tray that appears later isn't picked up.
    if (m_trayAvailable())
        makeTray();
    refreshTray();
    applyAutostart();
}

DesktopCompanion::~DesktopCompanion() {
    // Neither object has a parent, and setContextMenu takes no ownership. The tray goes first so
    // that it never holds a deleted menu.
    delete m_tray;
    delete m_menu;
}

qint64 DesktopCompanion::nowMs() const {
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

bool DesktopCompanion::setting(const char *key) const {
    using namespace companion_keys;
    // Compares the key's text rather than its pointer. Without a store only notifications count as
    // on; with one, a key that is neither notify nor background reads autostart.
    const std::string_view name(key);
    if (!m_store)
        return name == kNotify;
    const Settings &s = m_store->settings();
    return name == kNotify ? s.notify() : name == kBackground ? s.background() : s.autostart();
}

bool DesktopCompanion::keepsRunning() const {
    // Without a visible tray icon a hidden window would have no menu to bring it back, so the
    // background setting alone isn't enough.
    return m_tray && m_tray->isVisible() && setting(companion_keys::kBackground);
}

void DesktopCompanion::makeTray() {
    m_menu = new QMenu;
    m_stateAction = m_menu->addAction(QString());
    m_stateAction->setEnabled(false);
    m_menu->addSeparator();
    QAction *open = m_menu->addAction(QStringLiteral("打开窗口"));
    open->setObjectName(QStringLiteral("open"));
    connect(open, &QAction::triggered, this, &DesktopCompanion::openWindow);
    QAction *sync = m_menu->addAction(QStringLiteral("立即同步"));
    sync->setObjectName(QStringLiteral("sync"));
    connect(sync, &QAction::triggered, this, [this] {
        if (m_status)
            m_status->runSync();
    });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAction::triggered, this, [this] {
        emit quitRequested();
        QCoreApplication::quit();
    });

    m_tray = new QSystemTrayIcon;
    m_tray->setContextMenu(m_menu);
    m_tray->setIcon(trayIcon(TrayState::Idle));
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    openWindow();
            });
    m_tray->show();
}

void DesktopCompanion::refreshTray() {
    const TrayLook look = m_status ? vorela::trayLook(m_status->input()) : TrayLook{};
    // Must be worked out before m_look is overwritten; the icon is redrawn only when the state
    // differs.
    const bool stateChanged = look.state != m_look.state;
    m_look = look;
    if (!m_tray)
        return;
    if (stateChanged)
        m_tray->setIcon(trayIcon(look.state));
    QString tip = look.tooltip;
    if (!m_autostartError.isEmpty())
        tip += u'\n' + m_autostartError;
    m_tray->setToolTip(tip);
    // A long problem text would stretch the menu across the screen; the tooltip has it whole.
    constexpr int kMenuLine = 32;
    // A 40-unit line becomes 31 units plus the ellipsis, 32 in all; a line of exactly 32 stays
    // whole.
    m_stateAction->setText(look.line.size() > kMenuLine ? look.line.left(kMenuLine - 1) + u'…'
                                                        : look.line);
}

void DesktopCompanion::attachWindow(MainWindow *window) {
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool DesktopCompanion::eventFilter(QObject *obj, QEvent *e) {
    if (obj == m_window && e->type() == QEvent::Close && keepsRunning()) {
        // The window goes into the tray; the engine, its timer and any pass carry on. The
        // application must not end when its last window is gone from the screen.
        m_window->saveFrame();
        QApplication::setQuitOnLastWindowClosed(false);
        m_window->hide();
        e->ignore();
        return true;
    }
    return QObject::eventFilter(obj, e);
}

void DesktopCompanion::openWindow() {
    if (!m_window)
        return;
    // Undoes what eventFilter set when it hid the window, so a later real close ends the program
    // again.
    QApplication::setQuitOnLastWindowClosed(true);
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopCompanion::openScene(const QString &stem, const QString &sceneId) {
    openWindow();
    if (!m_window || !m_store)
        return;
    auto *root = qobject_cast<VorelaApp *>(m_window->content());
    const QList<Scene> *scenes = m_store->byStem().find(stem);
    if (!root || !root->home() || !scenes)
        return;
    // wellTyped comes before id because accessors of a malformed scene can throw FormatError.
    for (const Scene &s : *scenes)
        if (s.wellTyped() && s.id() == sceneId) {
            root->home()->openFound(s);
            return;
        }
}

void DesktopCompanion::openSettings() {
    openWindow();
    if (!m_window)
        return;
    if (auto *root = qobject_cast<VorelaApp *>(m_window->content()); root && root->home())
        root->home()->openSettings();
}

QSet<QString> DesktopCompanion::doneStems() const {
    QSet<QString> out;
    if (!m_store)
        return out;
    for (const auto &r : m_store->recs())
        if (r->stage == Stage::Done)
            out.insert(r->stem);
    return out;
}

void DesktopCompanion::checkPass() {
    refreshTray();
    // Returning while busy loses nothing: m_done is still untouched, so a later call finds the
    // same recordings.
    if (!m_store || (m_syncer && m_syncer->busy()))
        return;
    const bool notify = setting(companion_keys::kNotify);

    // Recordings finished since the last look, in record order.
    int count = 0;
    QStringList titles;
    std::optional<Scene> newest;
    for (const auto &r : m_store->recs()) {
        if (r->stage != Stage::Done || m_done.contains(r->stem))
            continue;
        // Marked even when notifications are off or no scenes are found, so turning them on later
        // doesn't announce old recordings.
        m_done.insert(r->stem);
        const QList<Scene> *scenes = m_store->byStem().find(r->stem);
        if (!scenes)
            continue;
        for (const Scene &s : *scenes) {
            if (!s.wellTyped() || s.noise())
                continue;
            ++count;
            titles << s.title();
            // On equal sort keys the later scene wins, and it is the one a click opens.
            if (!newest || s.sortKey() >= newest->sortKey())
                newest = s;
        }
    }
    if (count > 0 && notify) {
        // One tag for every such notice: the newest replaces an unread older one.
        m_tagScene.insert(kScenesTag, {newest->stem, newest->id()});
        m_notifier->show(
            {kScenesTag, QStringLiteral("阿禾录音卡"), scenesNoticeText(count, titles)});
    }

    // A problem is told once while it lasts; when it clears, a later one is told again.
    CardStatusInput in = m_status ? m_status->input() : CardStatusInput{};
    if (in.connected)
        m_cardSeenMs = nowMs();
    const std::optional<UserProblem> problem = userProblem(in, nowMs(), m_cardSeenMs);
    if (!problem) {
        m_problemKind.clear();
    } else if (problem->kind != m_problemKind) {
        // Recorded even with notifications off, so switching them on doesn't announce a problem
        // already under way. Only the kind is compared: new wording for the same kind stays quiet,
        // while a change of kind is told at once.
        m_problemKind = problem->kind;
        if (notify)
            m_notifier->show({kProblemTag, problem->title, problem->body});
    }
}

void DesktopCompanion::applyAutostart() {
    const bool on = setting(companion_keys::kAutostart);
    const bool hidden = setting(companion_keys::kBackground);
    const std::pair<bool, bool> want{on, hidden};
    // Both flags count: going from {true, false} to {true, true} writes the entry again, since it
    // also carries the hidden start.
    if (m_autostartApplied == want)
        return;
    // At start an entry the user never asked for is left alone (it may be their own).
    if (!m_autostartApplied && !on) {
        m_autostartApplied = want;
        return;
    }
    try {
        m_loginItem->setEnabled(on, hidden);
        m_autostartError.clear();
        // Set only after setEnabled succeeds, so after a failure the next call tries again;
        // meanwhile refreshTray adds the error to the tooltip.
        m_autostartApplied = want;
    } catch (const std::exception &e) {
        m_autostartError = errorText(e);
    }
    refreshTray();
}

} // namespace vorela
