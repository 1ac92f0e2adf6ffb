#pragma once
// Handing a day to another tool: the sheet that rises from the bottom of the window with one
// tile per destination (the agents found on this machine, copy for any assistant, share,
// save to Downloads), and the output dialog of an agent run. The work itself is in
// core/handoff.

#include "core/retrieval/agent_connect.h"
#include "core/storage/scene.h"
#include "ui/shared/panel_widgets.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
class QPropertyAnimation;

namespace vorela {

class Desktop;
class Store;

// One destination of the sheet: icon, title, subtitle; a click, Space or Enter runs its
// action.
class DestTile : public QWidget {
    Q_OBJECT
public:
    DestTile(PanelIcon icon, const QString &title, const QString &subtitle,
             std::function<void()> onTap, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    void tap();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    PanelIcon m_icon;
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
    bool m_hover = false;
};

// The modal sheet: covers the window with a dimmed layer and rises from its bottom edge.
// From the keyboard: Tab and ↑ ↓ go through the destinations (Tab stays in the sheet, the
// screen under it is out of reach), Esc closes it.
class HandoffSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRiseMs = 220;

    // claude, codex: the agents found when the sheet opened. The copy, share and connect
    // destinations go through desktop; it and store outlive the sheet.
    HandoffSheet(QWidget *window, Store *store, Desktop *desktop, QString day, QList<Scene> scenes,
                 std::optional<QString> claude, std::optional<QString> codex);

    QString titleText() const;
    QString subtitleText() const;
    QList<DestTile *> tiles() const { return m_tiles; }
    DestTile *tile(const QString &title) const;
    QWidget *panel() const { return m_panel; }
    bool rising() const;
    // Adds the "连接到 Agent" entry for these agents (none: no entry). Set once.
    void setConnections(QList<AgentConnection> connections);
    // The "连接到 Agent" entry; null when no agent was found.
    DestTile *connectTile() const { return m_connectTile; }
    // Closes the sheet (it deletes itself).
    void dismiss();

    // The destinations.
    void runAgent(const QString &executable, const QString &agentName);
    void copy();
    void share();
    void save();
    void connectAgent();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    // The destinations in order, the "连接到 Agent" entry last.
    QList<DestTile *> allTiles() const;

    QPointer<QWidget> m_window;
    Store *m_store;
    Desktop *m_desktop;
    QString m_day;
    QList<Scene> m_scenes;
    QWidget *m_panel;
    QLabel *m_title;
    QLabel *m_subtitle;
    QList<DestTile *> m_tiles;
    DestTile *m_connectTile = nullptr;
    QList<AgentConnection> m_connections;
    QPropertyAnimation *m_rise = nullptr;
    bool m_closed = false;
    QPointer<QWidget> m_returnFocus;
};

// The output of one agent run: the waiting text until the agent exits, then what it said.
class AgentDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 560;
    AgentDialog(const QString &agentName, const QString &day, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    QTextEdit *m_text;
};

// Opens the sheet over the window of context for a day and its scenes (oldest first), or
// shows the notice "这天还没有整理好的录音" when there is nothing to hand over. Returns the sheet.
HandoffSheet *showHandoff(QWidget *context, Store *store, Desktop *desktop, const QString &day,
                          const QList<Scene> &scenes);

// Hands an exported file to other apps: where the desktop offers a mail composer, a small
// chooser (show it in the file manager, or mail it); otherwise the desktop's share action.
void shareExport(QWidget *context, Desktop *desktop, const QString &file, const QString &text);

} // namespace vorela
