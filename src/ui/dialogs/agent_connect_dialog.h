#pragma once
// "连接到 Agent": for each command-line agent found, the one command (or the configuration
// lines) that registers the library's MCP server with it, with a copy button. Opened from the
// hand-off sheet.

#include "core/retrieval/agent_connect.h"

#include <QDialog>
#include <QList>

class QPushButton;

namespace vorela {

class Desktop;

class AgentConnectDialog : public QDialog {
    Q_OBJECT
public:
    // The copy buttons put a command on desktop's clipboard (desktop outlives the dialog).
    AgentConnectDialog(const QList<AgentConnection> &connections, Desktop *desktop,
                       QWidget *parent = nullptr);

    // The copy button of each connection, in order.
    const QList<QPushButton *> &copyButtons() const { return m_copy; }

private:
    QList<QPushButton *> m_copy;
};

} // namespace vorela
