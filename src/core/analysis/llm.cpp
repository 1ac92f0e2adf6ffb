#include "core/analysis/llm.h"

#include "core/base/http.h"
#include "core/base/text.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace vorela {

namespace {

QString textIn(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() ? QString() : textOrEmpty(*it);
}

QString valueText(const Json &value) {
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    return QString::fromUtf8(dumpCompact(value));
}

const QString &timeoutText() {
    static const QString text = QStringLiteral("模型太久没有回答，稍后再试");
    return text;
}

// A reply body parsed as a JSON object, or none when it is empty or anything else.
std::optional<Json> objectOf(const QByteArray &body) {
    if (body.isEmpty())
        return Json::object();
    try {
        Json j = parseJson(body);
        if (j.is_object())
            return j;
    } catch (const FormatError &) {
    }
    return std::nullopt;
}

// What the user is told of an error reply of their own provider: the status and, when the
// key was not refused, the reason a JSON body gives ("error" as text, its "message", or a
// top-level "message" or "detail"), decoded and redacted. The body itself is never shown
// or kept, so whatever a service echoes (the key included, in any escaping) stays out.
QString providerFailure(int status, const QByteArray &body, const QString &key) {
    const QString head = QStringLiteral("你的模型没回好（%1）").arg(status);
    QString reason;
    if (const std::optional<Json> object = objectOf(body))
        reason = errorWords(*object);
    reason = serviceReason(reason, {key});
    return reason.isEmpty() ? head : head + u'：' + reason;
}

bool refusal(int status) {
    return status == 401 || status == 403;
}

} // namespace

Json chatMessage(const QString &role, const QString &content) {
    Json message = Json::object();
    message["role"] = toStd(role);
    message["content"] = toStd(content);
    return message;
}

Llm::Llm(Cloud *cloud, Settings settings, QObject *parent)
    : QObject(parent), m_cloud(cloud), m_settings(std::move(settings)),
      m_net(new QNetworkAccessManager(this)) {}

Llm::~Llm() = default;

Json Llm::_settings() const {
    Json settings = m_settings ? m_settings() : Json::object();
    return settings.is_object() ? settings : Json::object();
}

bool Llm::own() const {
    const Json settings = _settings();
    auto it = settings.find("own");
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

QString Llm::missingKeyText() {
    return QStringLiteral("你选了用自己的模型，还缺 API key，请在设置里填上（不会改用阿禾的模型）");
}

QString Llm::keyRefusedText() {
    return QStringLiteral("模型的 API key 不对，去设置里换一个");
}

bool Llm::refusedKey(const std::exception &e) {
    const auto *cloud = dynamic_cast<const CloudError *>(&e);
    return cloud && refusal(cloud->code()) && cloud->message() == keyRefusedText();
}

QString Llm::missingBaseText() {
    return QStringLiteral("你选了用自己的模型，还缺接口地址，请在设置里填上（不会改用阿禾的模型）");
}

QString Llm::stripReasoning(const QString &answer) {
    static const QRegularExpression reasoning = ecmaRegex(u"<think>[\\s\\S]*?</think>"_qs);
    QString text = answer;
    text.remove(reasoning);
    return trim(text);
}

QCoro::Task<QString> Llm::chat(QString system, QString user) {
    Json messages = Json::array();
    messages.push_back(chatMessage(u"system"_qs, system));
    messages.push_back(chatMessage(u"user"_qs, user));
    co_return co_await chatMessages(std::move(messages), 0.2);
}

QCoro::Task<QString> Llm::chatMessages(Json messages, double temperature) {
    QString answer;
    if (own()) {
        if (textIn(_settings(), "key").isEmpty() && m_keyRecovery)
            co_await m_keyRecovery();
        answer = co_await direct(std::move(messages), temperature);
    } else {
        answer = co_await relay(std::move(messages), temperature);
    }
    co_return stripReasoning(answer);
}

QCoro::Task<HttpReply> Llm::_postRelay(QByteArray body) {
    if (!m_cloud)
        throw CloudError(QStringLiteral("云端还没准备好"), 0);
    const QString base = m_cloud->base();
    httpUrl(base, QStringLiteral("云端地址不对，要以 http:// 或 https:// 开头"));
    QNetworkRequest request{QUrl(base + QStringLiteral("/v1/llm"))};
    request.setRawHeader("Authorization", m_cloud->authorization());
    request.setRawHeader("Content-Type", "application/json");
    HttpLimits limits;
    limits.total = m_timeLimit;
    limits.timeoutMessage = timeoutText();
    limits.maxBytes = kModelReplyLimit;
    limits.tooLargeMessage = QStringLiteral("模型的回复太大（超过 %1 MB），没有收下")
                                 .arg(kModelReplyLimit / (1024 * 1024));
    co_return co_await httpExchange(m_net, "POST", std::move(request), std::move(body),
                                    std::move(limits));
}

QCoro::Task<QString> Llm::relay(Json messages, double temperature) {
    if (!m_cloud)
        throw CloudError(QStringLiteral("云端还没准备好"), 0);
    if (!m_cloud->hasToken())
        co_await m_cloud->ensureToken();

    Json request = Json::object();
    request["messages"] = std::move(messages);
    request["temperature"] = temperature;
    const QByteArray body = dumpCompact(request);

    HttpReply reply = co_await _postRelay(body);
    if (reply.status == 401) {
        if (!m_cloud)
            throw CloudError(QStringLiteral("云端还没准备好"), 0);
        co_await m_cloud->registerDevice();
        reply = co_await _postRelay(body);
    }
    const QString token = m_cloud ? m_cloud->token() : QString();

    if (reply.status == 200) {
        strictUtf8(reply.body, QStringLiteral("模型的回复不是有效的文字"));
        const std::optional<Json> object = objectOf(reply.body);
        if (!object)
            throw FormatError(QStringLiteral("模型的回复格式不对"));
        auto it = object->find("content");
        if (it == object->end() || !it->is_string())
            throw FormatError(QStringLiteral("模型的回复里没有回答"));
        co_return fromStd(it->get_ref<const std::string &>());
    }
    // Refused even with a fresh token: the user is asked to change the model, whatever the
    // service's words.
    if (refusal(reply.status))
        throw CloudError(keyRefusedText(), reply.status);
    // An error reply that is not a JSON object still fails with its status; its words are
    // shown, never its JSON.
    const std::optional<Json> object = objectOf(reply.body);
    if (object) {
        auto it = object->find("error");
        const QString reason =
            it == object->end() ? QString() : serviceReason(errorWords(*it), {token});
        if (!reason.isEmpty())
            throw CloudError(reason, reply.status);
    }
    throw CloudError(QStringLiteral("整理出错（%1）").arg(reply.status), reply.status);
}

namespace {

// A reply of the own provider read as JSON (its shape bounded first).
Json modelJson(const QByteArray &bytes) {
    checkShape(bytes);
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("模型的回复不是有效的 JSON"));
    }
}

} // namespace

QCoro::Task<HttpReply> Llm::_postOwn(QString path, Json body) {
    const Json settings = _settings();
    static const QRegularExpression trailingSlashes(u"/+$"_qs);
    QString base = textIn(settings, "base");
    if (base.isEmpty())
        throw CloudError(missingBaseText(), 0);
    base.remove(trailingSlashes);
    const QString key = textIn(settings, "key");
    if (key.isEmpty())
        throw CloudError(missingKeyText(), 0);
    httpUrl(base, QStringLiteral("模型地址不对，要以 http:// 或 https:// 开头"));

    QNetworkRequest request{QUrl(base + path)};
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + key.toUtf8());

    HttpLimits limits;
    limits.total = m_timeLimit;
    limits.timeoutMessage = timeoutText();
    limits.maxBytes = kModelReplyLimit;
    limits.tooLargeMessage = QStringLiteral("模型的回复太大（超过 %1 MB），没有收下")
                                 .arg(kModelReplyLimit / (1024 * 1024));
    HttpReply reply = co_await httpExchange(m_net, "POST", std::move(request), dumpCompact(body),
                                            std::move(limits));
    if (refusal(reply.status))
        throw CloudError(keyRefusedText(), reply.status);
    if (reply.status != 200)
        throw CloudError(providerFailure(reply.status, reply.body, key), reply.status);
    co_return reply;
}

QCoro::Task<QString> Llm::direct(Json messages, double temperature) {
    const Json settings = _settings();
    Json body = Json::object();
    auto model = settings.find("model");
    body["model"] = model == settings.end() ? Json(nullptr) : *model;
    body["temperature"] = temperature;
    body["messages"] = std::move(messages);
    const HttpReply reply = co_await _postOwn(QStringLiteral("/chat/completions"), std::move(body));

    strictUtf8(reply.body, QStringLiteral("模型的回复不是有效的文字"));
    const Json object = modelJson(reply.body);
    const Json *message = nullptr;
    if (object.is_object()) {
        auto choices = object.find("choices");
        if (choices != object.end() && choices->is_array() && !choices->empty() &&
            (*choices)[0].is_object()) {
            auto m = (*choices)[0].find("message");
            if (m != (*choices)[0].end() && m->is_object())
                message = &*m;
        }
    }
    if (!message)
        throw FormatError(QStringLiteral("模型的回复里没有回答"));
    auto content = message->find("content");
    if (content == message->end() || content->is_null())
        co_return QString();
    co_return valueText(*content);
}

QCoro::Task<QList<QList<float>>> Llm::embeddings(QStringList input, QString model) {
    if (!own())
        throw CloudError(QStringLiteral("按意思找录音要用自己的模型服务，先在设置里填好"), 0);
    if (input.size() > kMostEmbedInputs)
        throw FormatError(QStringLiteral("一次要算的文字太多了"));
    if (textIn(_settings(), "key").isEmpty() && m_keyRecovery)
        co_await m_keyRecovery();
    Json body = Json::object();
    body["model"] = toStd(model);
    Json texts = Json::array();
    for (const QString &t : input)
        texts.push_back(toStd(t));
    body["input"] = std::move(texts);

    const HttpReply reply = co_await _postOwn(QStringLiteral("/embeddings"), std::move(body));
    const Json object = modelJson(reply.body);
    const FormatError wrong(QStringLiteral("模型给的向量格式不对"));
    const auto data = object.is_object() ? object.find("data") : object.end();
    if (!object.is_object() || data == object.end() || !data->is_array() ||
        qsizetype(data->size()) != input.size())
        throw wrong;
    QList<QList<float>> out(input.size());
    qsizetype dims = -1;
    for (const Json &item : *data) {
        if (!item.is_object())
            throw wrong;
        const auto index = item.find("index");
        const auto vector = item.find("embedding");
        if (index == item.end() || !index->is_number_integer() || vector == item.end() ||
            !vector->is_array())
            throw wrong;
        const qint64 at = index->get<qint64>();
        const qsizetype n = qsizetype(vector->size());
        if (at < 0 || at >= input.size() || !out[at].isEmpty() || n == 0 || n > kMostEmbedDims ||
            (dims >= 0 && n != dims))
            throw wrong;
        dims = n;
        out[at].reserve(n);
        for (const Json &x : *vector) {
            if (!x.is_number())
                throw wrong;
            out[at].append(x.get<float>());
        }
    }
    co_return out;
}

} // namespace vorela
