// The commands that register the MCP server with the agents: paths with spaces, quotes and
// other characters a shell or TOML would read otherwise.

#include "core/retrieval/agent_connect.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(AgentConnect, CommandsQuoteThePath) {
    struct Case {
        QString path;
        QString claude;
        QString codex;
    };
    const QList<Case> cases = {
        {QStringLiteral("/usr/local/bin/vorela-mcp"),
         QStringLiteral("claude mcp add --scope user vorela -- /usr/local/bin/vorela-mcp"),
         QStringLiteral("[mcp_servers.vorela]\ncommand = \"/usr/local/bin/vorela-mcp\"")},
        {QStringLiteral("/Users/me/My Apps/vorela-mcp"),
         QStringLiteral("claude mcp add --scope user vorela -- '/Users/me/My Apps/vorela-mcp'"),
         QStringLiteral("[mcp_servers.vorela]\ncommand = \"/Users/me/My Apps/vorela-mcp\"")},
        {QStringLiteral("/home/o'neil/$x/录音/vorela-mcp"),
         QStringLiteral(
             "claude mcp add --scope user vorela -- '/home/o'\\''neil/$x/录音/vorela-mcp'"),
         QStringLiteral("[mcp_servers.vorela]\ncommand = \"/home/o'neil/$x/录音/vorela-mcp\"")},
        {QStringLiteral("C:\\a \"b\"\\vorela-mcp"),
         QStringLiteral("claude mcp add --scope user vorela -- 'C:\\a \"b\"\\vorela-mcp'"),
         QStringLiteral("[mcp_servers.vorela]\ncommand = \"C:\\\\a \\\"b\\\"\\\\vorela-mcp\"")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(claudeConnection(c.path).text, c.claude);
        EXPECT_EQ(codexConnection(c.path).text, c.codex);
    }
    EXPECT_EQ(tomlString(QStringLiteral("a\nb")), QStringLiteral("\"a\\u000ab\""));
}

TEST(AgentConnect, OneConnectionPerAgentFound) {
    const QString server = mcpServerPath(QStringLiteral("/opt/vorela/bin"));
    EXPECT_EQ(server, QStringLiteral("/opt/vorela/bin/vorela-mcp"));
    EXPECT_TRUE(agentConnections(server, std::nullopt, std::nullopt).isEmpty());
    const auto both = agentConnections(server, QStringLiteral("/c"), QStringLiteral("/x"));
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].agentName, QStringLiteral("Claude Code"));
    EXPECT_EQ(both[1].agentName, QStringLiteral("Codex"));
    const auto codexOnly = agentConnections(server, std::nullopt, QStringLiteral("/x"));
    ASSERT_EQ(codexOnly.size(), 1);
    EXPECT_EQ(codexOnly[0].agentName, QStringLiteral("Codex"));
}

} // namespace
} // namespace vorela
