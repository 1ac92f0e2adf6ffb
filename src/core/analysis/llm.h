#pragma once
// The app's one way to ask a large language model: callers hand over chat messages and get
// the answer as plain text, with every <think>…</think> reasoning block removed and white
// space trimmed. A request goes either to the cloud service's relay (base/v1/llm, signed
// with the device token of the Cloud client) or, when the user has turned on an own
// provider, straight to its OpenAI-compatible "/chat/completions" endpoint.
//
// A user who chose their own provider is never sent to the relay: without an address or a
// key the call fails with a message that asks for them in the settings (the key is first
// looked for again through the key recovery, when one is set).
//
// Llm keeps no state between calls: every call reads the model settings afresh through the
// settings function, so a change applies to the next call.
//
// Failures:
//  - CloudError(message, status): an error status of the relay or the provider, or an
//    address that is not http(s) (status 0). A 401 or 403 reads keyRefusedText(); other
//    statuses give the service's words (from its JSON, never the JSON itself).
//  - NetError: no reply, or no complete reply within the time limit (timedOut()).
//  - FormatError: a 200 reply without the answer where it belongs.
//  - CredentialError: from the key recovery or the cloud's token source, while a stored
//    secret cannot be read.
// The API key and the device token never appear in an error text.

#include "core/storage/json.h"
#include "core/sync/cloud.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace vorela {

// One chat message: {"role": role, "content": content}.
Json chatMessage(const QString &role, const QString &content);

class Llm : public QObject {
    Q_OBJECT
public:
    // The time given to one exchange (one request and its whole reply).
    static constexpr std::chrono::milliseconds kTimeLimit{std::chrono::seconds(300)};

    // Returns the current model settings, the "llm" map: "own" (bool), "provider", "base",
    // "key", "model" (texts). Anything but an object counts as an empty map.
    using Settings = std::function<Json()>;

    // cloud: the client whose base address and token the relay uses (a call made after it
    // is gone fails with a CloudError). This Llm must outlive every call made through it:
    // the engine's client is shared (std::shared_ptr) and every caller holds it until its
    // call has ended; a dialog's test client lives in the coroutine that tests with it.
    Llm(Cloud *cloud, Settings settings, QObject *parent = nullptr);
    ~Llm() override;

    Cloud *cloud() const { return m_cloud; }

    // Whether requests go to the user's own provider: "own" is the boolean true. They never
    // go to the relay then, also while "base" or "key" is empty.
    bool own() const;

    // Asked before a request to the own provider when the settings hold no key: finds the
    // key again if it can (the store reads an unread secret again), or throws.
    using KeyRecovery = std::function<QCoro::Task<>()>;
    void setKeyRecovery(KeyRecovery recovery) { m_keyRecovery = std::move(recovery); }

    // The messages of a call to the own provider without a key or an address.
    static QString missingKeyText();
    // The message when the own provider, or the relay with a fresh token, answers 401 or
    // 403: the key (or the choice of model) has to change in the settings. The service's
    // own words are not kept.
    static QString keyRefusedText();
    // Whether a failure of a call is that refusal.
    static bool refusedKey(const std::exception &e);
    static QString missingBaseText();

    // chatMessages with a system and a user message at temperature 0.2.
    QCoro::Task<QString> chat(QString system, QString user);
    // messages: a JSON array of chat messages, in the caller's order.
    QCoro::Task<QString> chatMessages(Json messages, double temperature);

    // The two ways, each answering the raw text (reasoning not yet removed).
    // Relay: registers first when the cloud client has no token; after a 401 registers
    // once more and repeats the request once.
    QCoro::Task<QString> relay(Json messages, double temperature);
    // Own provider: POST base (trailing "/" removed) + "/chat/completions" with the body
    // keys in the order "model", "temperature", "messages".
    QCoro::Task<QString> direct(Json messages, double temperature);

    // The embeddings of texts from the own provider (never the relay): POST base +
    // "/embeddings" with {"model", "input"}; one vector per input, in the inputs' order (the
    // reply's "data" items are placed by their "index"). Fails like direct, and with a
    // FormatError for a reply without one vector of numbers per input, all of one length.
    static constexpr qsizetype kMostEmbedInputs = 256;
    static constexpr qsizetype kMostEmbedDims = 8192;
    QCoro::Task<QList<QList<float>>> embeddings(QStringList input, QString model);

    // Tests shorten the time limit.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // Removes every "<think>…</think>" block (shortest match each) and trims the result.
    static QString stripReasoning(const QString &answer);

private:
    Json _settings() const;
    // POST base + path with body to the own provider, with the key and the reply limits; a
    // refused key or another status than 200 throws CloudError.
    QCoro::Task<HttpReply> _postOwn(QString path, Json body);
    QCoro::Task<HttpReply> _postRelay(QByteArray body);

    QPointer<Cloud> m_cloud;
    Settings m_settings;
    KeyRecovery m_keyRecovery;
    std::chrono::milliseconds m_timeLimit = kTimeLimit;
    QNetworkAccessManager *m_net;
};

} // namespace vorela
