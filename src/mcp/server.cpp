#include "mcp/server.h"

#include "core/base/errors.h"

namespace vorela::mcp {

namespace {

// A JSON-RPC error raised while handling one request.
struct RpcFailure {
    int code;
    QString message;
};

QByteArray line(const Json &message) {
    // Compact JSON never holds a raw line feed: strings escape theirs.
    return dumpCompact(message);
}

Json response(const Json &id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

} // namespace

const QStringList &supportedProtocolVersions() {
    static const QStringList versions = {QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"),
                                         QStringLiteral("2025-03-26"),
                                         QStringLiteral("2024-11-05")};
    return versions;
}

QByteArray rpcError(const Json &id, int code, const QString &message) {
    return line(Json{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"error", Json{{"code", code}, {"message", toStd(message)}}}});
}

Server::Server(Tools &tools, QString version) : m_tools(tools), m_version(std::move(version)) {}

QByteArray Server::tooLongAnswer() {
    return rpcError(nullptr, kInvalidRequest,
                    QStringLiteral("请求太长（超过 %1 MB），没有处理 / request line longer than "
                                   "%1 MiB, ignored")
                        .arg(kMaxLineBytes / (1024 * 1024)));
}

std::optional<QByteArray> Server::handleLine(const QByteArray &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    if (text.size() > kMaxLineBytes)
        return tooLongAnswer();
    Json message;
    try {
        message = parseJson(text);
    } catch (const Error &e) {
        return rpcError(nullptr, kParseError, e.message() + QStringLiteral(" / parse error"));
    }
    if (message.is_array())
        return rpcError(nullptr, kInvalidRequest,
                        QStringLiteral("不支持批量请求 / batch requests are not supported"));
    if (!message.is_object())
        return rpcError(nullptr, kInvalidRequest,
                        QStringLiteral("请求应是对象 / a message must be an object"));
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const Json id = hasId ? *idIt : Json(nullptr);
    if (hasId && !id.is_string() && !id.is_number_integer())
        return rpcError(nullptr, kInvalidRequest,
                        QStringLiteral("id 应是文字或整数 / id must be a string or an integer"));
    const auto methodIt = message.find("method");
    if (methodIt == message.end()) {
        // A response to a request of ours (we send none) or junk without a method.
        if (hasId && (message.contains("result") || message.contains("error")))
            return std::nullopt;
        return rpcError(id, kInvalidRequest,
                        QStringLiteral("缺少 method / a request needs a method"));
    }
    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0" || !methodIt->is_string())
        return rpcError(id, kInvalidRequest,
                        QStringLiteral("不是 JSON-RPC 2.0 请求 / not a JSON-RPC 2.0 request"));
    const std::string method = methodIt->get<std::string>();
    const Json params = message.value("params", Json(nullptr));
    if (!hasId) {
        // Notifications are never answered.
        if (method == "notifications/initialized")
            m_initialized = true;
        return std::nullopt;
    }
    if (!params.is_null() && !params.is_object())
        return rpcError(id, kInvalidParams,
                        QStringLiteral("params 应是对象 / params must be an object"));
    try {
        return line(handleRequest(id, method, params));
    } catch (const RpcFailure &f) {
        return rpcError(id, f.code, f.message);
    } catch (const std::exception &e) {
        return rpcError(
            id, kInternalError,
            QStringLiteral("出错了：%1 / internal error").arg(QString::fromUtf8(e.what())));
    }
}

Json Server::handleRequest(const Json &id, const std::string &method, const Json &params) {
    if (method == "initialize")
        return response(id, initialize(params));
    if (method == "ping")
        return response(id, Json::object());
    if (method == "tools/list")
        return response(id, Json{{"tools", m_tools.list()}});
    if (method == "tools/call")
        return callTool(id, params);
    throw RpcFailure{kMethodNotFound, QStringLiteral("没有这个方法：%1 / method not found")
                                          .arg(QString::fromStdString(method).left(80))};
}

Json Server::initialize(const Json &params) {
    const Json asked = params.is_object() ? params.value("protocolVersion", Json()) : Json();
    if (!asked.is_string())
        throw RpcFailure{
            kInvalidParams,
            QStringLiteral("缺少 protocolVersion / initialize needs a protocolVersion")};
    // The client's version when we speak it, else our newest; the client decides whether it
    // can go on with that.
    const QString wanted = fromStd(asked.get<std::string>());
    m_protocolVersion = supportedProtocolVersions().contains(wanted)
                            ? wanted
                            : supportedProtocolVersions().constFirst();
    return Json{
        {"protocolVersion", toStd(m_protocolVersion)},
        {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
        {"serverInfo",
         Json{{"name", "vorela-mcp"}, {"title", "Vorela 录音库"}, {"version", toStd(m_version)}}},
        {"instructions",
         "这是用户录音卡整理出来的录音库：每段录音切成场景（会议、谈判、拜访、通话……），每个场景有"
         "笔记和逐字稿。先用 recall（一句话的问题）、search_scenes 或 list_days 找场景，再用 "
         "get_scene 读全文；写好的东西"
         "用 save_draft 存成稿。/ The user's library of recorded conversations, cut into scenes "
         "with notes and transcripts. Find scenes with search_scenes or list_days, read one with "
         "get_scene, a whole day with day_markdown; recall picks the scenes a question in plain "
         "words is about; save finished writing with save_draft."}};
}

Json Server::callTool(const Json &id, const Json &params) {
    const Json name = params.is_object() ? params.value("name", Json()) : Json();
    if (!name.is_string())
        throw RpcFailure{kInvalidParams,
                         QStringLiteral("缺少工具名 name / tools/call needs a tool name")};
    const QString toolName = fromStd(name.get<std::string>());
    if (!m_tools.has(toolName))
        throw RpcFailure{
            kInvalidParams,
            QStringLiteral("没有这个工具：%1 / unknown tool: %1").arg(toolName.left(80))};
    const ToolResult r = m_tools.call(toolName, params.value("arguments", Json(nullptr)));
    Json content = Json::array();
    content.push_back(Json{{"type", "text"}, {"text", toStd(r.text)}});
    Json result{{"content", std::move(content)}, {"isError", r.isError}};
    if (r.structured)
        result["structuredContent"] = *r.structured;
    return response(id, std::move(result));
}

} // namespace vorela::mcp
