#pragma once
// A scripted OpenAI-compatible chat-completions endpoint on 127.0.0.1, and the ChatScript
// that both it and the fake cloud's model relay answer from.
//
//   FakeLlmServer llm;
//   settings = {"own": true, "base": llm.base(), "key": "sk-test", "model": "m"};
//   llm.chat().queue(u"好的"_qs);                 // next answer
//   llm.http().script("POST", FakeLlmServer::kCompletions, FakeReply::text("busy", 503));
//   ... llm.http().requests() holds what was sent.

#include "support/servers/fake_http_server.h"

#include <QString>
#include <deque>
#include <functional>

namespace vorela::test {

// Answers of a fake model: queued texts first (in order), then the answerer, then "好的".
class ChatScript {
public:
    // Gets the whole request body (with "messages") and returns the answer text.
    using Answerer = std::function<QString(const Json &request)>;

    void queue(QString answer) { m_queue.push_back(std::move(answer)); }
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }
    // The next answer for a request.
    QString next(const Json &request);
    int calls() const { return m_calls; }

private:
    std::deque<QString> m_queue;
    Answerer m_answerer;
    int m_calls = 0;
};

class FakeLlmServer : public QObject {
    Q_OBJECT
public:
    static inline const QString kCompletions = QStringLiteral("/v1/chat/completions");

    explicit FakeLlmServer(QObject *parent = nullptr);

    FakeHttpServer &http() { return *m_http; }
    ChatScript &chat() { return m_chat; }
    // The server's root, "http://127.0.0.1:<port>".
    QString url() const { return m_http->url(); }
    // What the "base" setting holds for this provider: url() + "/v1".
    QString base() const { return url() + QStringLiteral("/v1"); }

    // When set, a request whose Authorization is not "Bearer " + key gets 401 with an
    // OpenAI-style error body.
    void setKey(QString key) { m_key = std::move(key); }

    // A reply shaped like the provider's: {"choices":[{"index":0,"message":{"role":
    // "assistant","content": content}}]} (content may be null).
    static Json completion(const Json &content);

private:
    FakeHttpServer *m_http;
    ChatScript m_chat;
    QString m_key;
};

} // namespace vorela::test
