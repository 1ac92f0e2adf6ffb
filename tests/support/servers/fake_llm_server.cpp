#include "support/servers/fake_llm_server.h"

namespace vorela::test {

QString ChatScript::next(const Json &request) {
    ++m_calls;
    if (!m_queue.empty()) {
        QString answer = std::move(m_queue.front());
        m_queue.pop_front();
        return answer;
    }
    if (m_answerer)
        return m_answerer(request);
    return QStringLiteral("好的");
}

Json FakeLlmServer::completion(const Json &content) {
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = content;
    Json choice = Json::object();
    choice["index"] = 0;
    choice["message"] = std::move(message);
    Json reply = Json::object();
    reply["id"] = "chatcmpl-fake";
    reply["object"] = "chat.completion";
    reply["choices"] = Json::array({std::move(choice)});
    return reply;
}

FakeLlmServer::FakeLlmServer(QObject *parent) : QObject(parent), m_http(new FakeHttpServer(this)) {
    m_http->route("POST", kCompletions, [this](const HttpRequest &request) {
        if (!m_key.isEmpty() &&
            request.header("Authorization") != QByteArray("Bearer ") + m_key.toUtf8()) {
            Json error = {
                {"error",
                 {{"message", "Incorrect API key provided"}, {"type", "invalid_request_error"}}}};
            return FakeReply::json(error, 401);
        }
        Json body;
        try {
            body = request.json();
        } catch (const std::exception &) {
            return FakeReply::json(Json{{"error", {{"message", "bad json"}}}}, 400);
        }
        return FakeReply::json(completion(toStd(m_chat.next(body))));
    });
}

} // namespace vorela::test
