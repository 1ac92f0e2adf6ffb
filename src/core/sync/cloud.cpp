#include "core/sync/cloud.h"

#include "core/base/http.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

namespace vorela {

namespace {

const QString &invalidAddress() {
    static const QString text = QStringLiteral("云端地址不对，要以 http:// 或 https:// 开头");
    return text;
}

QString percent(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "/v1/recordings/" + the id as one percent-encoded path segment. "/", "?", "#" and every
// other reserved character are encoded; "." and ".." are refused because a URL library
// would treat them as a step within the path, not as a name.
QString jobPath(const QString &id) {
    if (!Cloud::acceptsJobId(id))
        throw CloudError(QStringLiteral("转写任务编号不对"), 0);
    return QStringLiteral("/v1/recordings/") + percent(id);
}

} // namespace

std::chrono::milliseconds CloudLimits::transfer(qint64 bytes) const {
    if (bytes <= 0 || bytesPerSecond <= 0)
        return exchange;
    // Bytes are at most a few GB here, so the product stays far inside qint64.
    return exchange + std::chrono::milliseconds(bytes * 1000 / bytesPerSecond);
}

Cloud::Cloud(QString base, QString token, CloudLimits limits, QObject *parent)
    : QObject(parent), m_token(std::move(token)), m_limits(std::move(limits)),
      m_net(new QNetworkAccessManager(this)) {
    setBase(std::move(base));
}

Cloud::~Cloud() = default;

std::optional<qint64> Cloud::jobProgress(const Json &reply) {
    if (!reply.is_object())
        return std::nullopt;
    auto it = reply.find("progress");
    if (it == reply.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw FormatError(QStringLiteral("字段“progress”的类型不对"));
    // Compared as a double first: converting one outside qint64's range is undefined.
    const double v = it->get<double>();
    if (!(v > 0))
        return 0;
    if (v >= 100)
        return 100;
    return qint64(v);
}

bool Cloud::acceptsJobId(const QString &id) {
    return !id.isEmpty() && id != u"."_qs && id != u".."_qs;
}

void Cloud::setBase(QString base) {
    while (base.endsWith(u'/'))
        base.chop(1);
    m_base = std::move(base);
}

QByteArray Cloud::authorization() const {
    return QByteArray("Bearer ") + m_token.toUtf8();
}

QCoro::Task<HttpReply> Cloud::_send(QByteArray method, QString path, QByteArray query,
                                    std::optional<QByteArray> body, bool authorised,
                                    std::chrono::milliseconds total, qint64 maxBytes) {
    httpUrl(m_base, invalidAddress());
    QString address = m_base + path;
    if (!query.isEmpty())
        address += u'?' + QString::fromLatin1(query);
    QNetworkRequest request{QUrl(address)};
    if (authorised)
        request.setRawHeader("Authorization", authorization());
    if (body)
        request.setRawHeader("Content-Type", "application/octet-stream");
    HttpLimits limits;
    limits.total = total;
    limits.idle = m_limits.idle;
    limits.timeoutMessage = QStringLiteral("云端太久没有回音，稍后再试");
    limits.totalMessage = QStringLiteral("云端回得太慢，这次先不等了");
    limits.maxBytes = maxBytes;
    limits.tooLargeMessage =
        QStringLiteral("云端的回复太大（超过 %1 MB），没有收下").arg(maxBytes / (1024 * 1024));
    co_return co_await httpExchange(m_net, std::move(method), std::move(request), std::move(body),
                                    std::move(limits));
}

Json Cloud::replyJson(int status, const QByteArray &body) const {
    Json object = Json::object();
    bool isObject = true;
    bool isText = true;
    const JsonShape shape = jsonShape(body);
    if (shape != JsonShape::Fine) {
        isObject = false;
    } else if (!body.isEmpty()) {
        try {
            strictUtf8(body, QString());
            object = Json::parse(body.constBegin(), body.constEnd());
            isObject = object.is_object();
        } catch (const FormatError &) {
            isText = false;
            isObject = false;
        } catch (const Json::exception &) {
            isObject = false;
        }
    }
    if (status == 200) {
        if (shape == JsonShape::TooDeep)
            throw FormatError(QStringLiteral("云端的回复嵌套太深，不是本应用认得的格式"));
        if (shape == JsonShape::TooManyMembers)
            throw FormatError(QStringLiteral("云端的回复里条目多得不正常，不是本应用认得的格式"));
        if (!isText)
            throw FormatError(QStringLiteral("云端的回复不是有效的文字"));
        if (!isObject)
            throw FormatError(QStringLiteral("云端的回复格式不对"));
        return object;
    }
    // Error replies that are not a JSON object (a proxy's HTML page, a bare "Unauthorized")
    // still fail with their status, so a 401 is recognised and repaired by registering.
    if (isObject) {
        // The service's words, never its JSON.
        auto it = object.find("error");
        const QString reason =
            it == object.end() ? QString() : serviceReason(errorWords(*it), {m_token});
        if (!reason.isEmpty())
            throw CloudError(reason, status);
    }
    throw CloudError(QStringLiteral("云端出错（%1）").arg(status), status);
}

QCoro::Task<QString> Cloud::registerDevice() {
    QByteArray query;
    HttpReply reply = co_await _send("POST", QStringLiteral("/v1/register"), query, std::nullopt,
                                     false, m_limits.exchange);
    const Json object = replyJson(reply.status, reply.body);
    auto it = object.find("token");
    if (it == object.end() || !it->is_string())
        throw FormatError(QStringLiteral("云端没有给出设备令牌"));
    const QString token = fromStd(it->get_ref<const std::string &>());
    m_token = token;
    if (m_onToken)
        m_onToken(token);
    co_return token;
}

QCoro::Task<> Cloud::ensureToken() {
    if (hasToken())
        co_return;
    if (m_tokenSource) {
        const QString found = co_await m_tokenSource();
        if (!found.isEmpty() && !hasToken())
            m_token = found;
    }
    if (!hasToken())
        co_await registerDevice();
}

QCoro::Task<QString> Cloud::upload(QString name, QByteArray bytes, QString tz) {
    const QByteArray query =
        "name=" + QUrl::toPercentEncoding(name) + "&tz=" + QUrl::toPercentEncoding(tz) + "&asr=1";
    const std::chrono::milliseconds total = m_limits.transfer(bytes.size());
    HttpReply reply = co_await _send("POST", QStringLiteral("/v1/recordings"), query,
                                     std::move(bytes), true, total);
    const Json object = replyJson(reply.status, reply.body);
    auto it = object.find("id");
    if (it == object.end() || !it->is_string())
        throw FormatError(QStringLiteral("云端没有给出转写任务编号"));
    co_return fromStd(it->get_ref<const std::string &>());
}

QCoro::Task<Json> Cloud::job(QString id) {
    const QString path = jobPath(id);
    QByteArray query;
    HttpReply reply = co_await _send("GET", path, query, std::nullopt, true, m_limits.exchange);
    co_return replyJson(reply.status, reply.body);
}

QCoro::Task<QByteArray> Cloud::audio(QString id, qint64 originalBytes) {
    const QString path = jobPath(id) + QStringLiteral("/audio");
    QByteArray query;
    const qint64 expected =
        std::min(originalBytes * std::max(m_limits.audioGrowth, 1), kAudioReplyLimit);
    HttpReply reply = co_await _send("GET", path, query, std::nullopt, true,
                                     m_limits.transfer(expected), kAudioReplyLimit);
    if (reply.status != 200)
        throw CloudError(QStringLiteral("音频还没好"), 0);
    co_return std::move(reply.body);
}

QCoro::Task<> Cloud::deleteJob(QString id) {
    const QString path = jobPath(id);
    QByteArray query;
    co_await _send("DELETE", path, query, std::nullopt, true, m_limits.exchange);
}

} // namespace vorela
