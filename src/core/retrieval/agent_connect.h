#pragma once
// Registering the library's MCP server (the program vorela-mcp) with the command-line agents:
// the one thing a user has to type or paste so that Claude Code or Codex can look things up
// in the recordings themselves.

#include <QList>
#include <QString>
#include <optional>

namespace vorela {

// The name the server is registered under with every agent.
inline constexpr char kMcpServerName[] = "vorela";
// The program's file name, beside the app's own program.
inline constexpr char kMcpProgramName[] = "vorela-mcp";

struct AgentConnection {
    QString agentName;   // "Claude Code", "Codex"
    QString instruction; // what to do with `text`
    QString text;        // the command, or the configuration lines
};

// The server program beside the running app: its folder + "/vorela-mcp".
QString mcpServerPath(const QString &appDir);

// A path as one word of a POSIX shell command (single-quoted when it needs quoting).
QString shellWord(const QString &word);
// A TOML basic string ("…" with \ and " escaped, control characters as \uXXXX).
QString tomlString(const QString &text);

// "claude mcp add --scope user vorela -- <server>"
AgentConnection claudeConnection(const QString &serverPath);
// The two lines of ~/.codex/config.toml: "[mcp_servers.vorela]" and command = "<server>".
AgentConnection codexConnection(const QString &serverPath);

// One connection per agent found (either may be none), Claude Code first.
QList<AgentConnection> agentConnections(const QString &serverPath,
                                        const std::optional<QString> &claude,
                                        const std::optional<QString> &codex);

// Where an agent is: the hand-off's folders first (findAgent), then PATH.
std::optional<QString> findAgentForConnection(const QString &name);

} // namespace vorela
