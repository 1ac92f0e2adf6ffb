#pragma once
// The Model Context Protocol over one stream of newline-delimited JSON-RPC 2.0 messages (the
// stdio transport): the handshake (initialize with version negotiation,
// notifications/initialized), ping, tools/list and tools/call. Input from the agent is
// bounded like every input from outside: a line past kMaxLineBytes, JSON nested past the
// app's depth limit or with too many members is refused with a JSON-RPC error, and the
// server goes on with the next line.

#include "core/storage/json.h"
#include "mcp/tools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorela::mcp {

// The longest request line accepted (a draft of 200,000 characters fits easily).
inline constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;

// JSON-RPC error codes.
enum RpcCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
};

// The protocol versions this server speaks, newest first.
const QStringList &supportedProtocolVersions();

class Server {
public:
    explicit Server(Tools &tools, QString version = QStringLiteral("1.0"));

    // Handles one line (without its line feed) and returns the one line to answer (without a
    // line feed), or none for a notification, a response or a blank line.
    std::optional<QByteArray> handleLine(const QByteArray &line);
    // The answer to a line that was longer than kMaxLineBytes (and was not read whole).
    static QByteArray tooLongAnswer();

    // The version agreed at initialize (empty before).
    const QString &protocolVersion() const { return m_protocolVersion; }
    bool initialized() const { return m_initialized; }

private:
    Json handleRequest(const Json &id, const std::string &method, const Json &params);
    Json initialize(const Json &params);
    Json callTool(const Json &id, const Json &params);

    Tools &m_tools;
    QString m_version;
    QString m_protocolVersion;
    bool m_initialized = false;
};

// Builds the error answer of a request (id null when the request's id is unknown).
QByteArray rpcError(const Json &id, int code, const QString &message);

} // namespace vorela::mcp
