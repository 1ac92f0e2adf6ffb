/*
 * Builds the setup text a user pastes so that a command-line agent can start the server program.
 * The server path is quoted for where it goes, by shellWord for a shell command and by tomlString
 * for a configuration line, so the two are not interchangeable. agentConnections only tests
 * whether each agent path is set; the path itself does not appear in the text.
 */
#include "core/retrieval/agent_connect.h"

#include "core/retrieval/handoff.h"

#include <QStandardPaths>

namespace vorela {

QString mcpServerPath(const QString &appDir) {
    return appDir + u'/' + QLatin1String(kMcpProgramName);
}

QString shellWord(const QString &word) {
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@%=");
    // An empty word must be quoted too, since without quotes the shell would see no argument at
    // all.
    bool needsQuotes = word.isEmpty();
    for (QChar c : word)
        if (!plain.contains(c))
            needsQuotes = true;
    if (!needsQuotes)
        return word;
    QString out = word;
    // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    out.replace(u'\'', QStringLiteral("'\\''"));
    return QStringLiteral("'") + out + QStringLiteral("'");
}

QString tomlString(const QString &text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += QStringLiteral("\\") + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

AgentConnection claudeConnection(const QString &serverPath) {
    return {QStringLiteral("Claude Code"), QStringLiteral("在终端里运行这一行："),
            QStringLiteral("claude mcp add --scope user %1 -- %2")
                .arg(QLatin1String(kMcpServerName), shellWord(serverPath))};
}

AgentConnection codexConnection(const QString &serverPath) {
    return {QStringLiteral("Codex"), QStringLiteral("把这两行加进 ~/.codex/config.toml："),
            QStringLiteral("[mcp_servers.%1]\ncommand = %2")
                .arg(QLatin1String(kMcpServerName), tomlString(serverPath))};
}

QList<AgentConnection> agentConnections(const QString &serverPath,
                                        const std::optional<QString> &claude,
                                        const std::optional<QString> &codex) {
    QList<AgentConnection> out;
    if (claude)
        out.append(claudeConnection(serverPath));
    if (codex)
        out.append(codexConnection(serverPath));
    return out;
}

std::optional<QString> findAgentForConnection(const QString &name) {
    if (auto found = findAgent(name))
        return found;
    const QString onPath = QStandardPaths::findExecutable(name);
    if (onPath.isEmpty())
        return std::nullopt;
    return onPath;
}

} // namespace vorela
