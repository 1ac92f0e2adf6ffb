#pragma once
// The demo's guided tour for screenshots and unattended checks. With the environment
// variable VORELA_DEMO_TOUR set to a folder, the demo drives itself like a user would: it
// binds the nearest card in the card picker, waits for the road to finish, opens today's
// first scene and plays it, searches, asks 阿禾 to find a recording, opens the hand-off and
// quits, saving a screenshot of each step into that folder and printing every change of
// the status line. Without the variable it does nothing.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vorela {

class Syncer;
class VorelaApp;

class DemoAutopilot : public QObject {
    Q_OBJECT
public:
    DemoAutopilot(QWidget *window, VorelaApp *root, Syncer *syncer, QObject *parent = nullptr);

private:
    enum class Step { Picker, Syncing, Day, Play, Search, Ask, Handoff, Done };
    void tick();
    void go(Step step, int waitMs = 0);
    void shot(const QString &name);
    void logStatus();

    QPointer<QWidget> m_window;
    QPointer<VorelaApp> m_root;
    QPointer<Syncer> m_syncer;
    QString m_folder;
    QTimer m_timer;
    Step m_step = Step::Picker;
    QDateTime m_waitUntil;
    QDateTime m_started;
    QString m_lastStatus;
    int m_syncShots = 0;
    QDateTime m_lastSyncShot;
    bool m_handedOff = false;
    bool m_searched = false;
};

} // namespace vorela
