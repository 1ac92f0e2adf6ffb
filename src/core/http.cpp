#include "core/http.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

namespace vorela {

namespace {

struct DeleteLater {
    void operator()(QObject *o) const {
        if (o)
            o->deleteLater();
    }
};

// "host" or "host:port" of a URL: what a failure text may name (never user info, path or
// query).
QString hostOf(const QUrl &url) {
    QString host = url.host();
    if (url.port() > 0)
        host += u':' + QString::number(url.port());
    return host;
}

QString describe(QNetworkReply::NetworkError error, const QUrl &url) {
    const QString host = hostOf(url);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连不上 %1（对方拒绝连接）").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器 %1").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 中途断开了连接").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接 %1 超时").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("和 %1 的安全连接没建立起来（证书不可信）").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("网络不通，稍后再试");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("请求被取消了");
    default:
        return QStringLiteral("网络出错（%1）").arg(int(error));
    }
}

// Errors that mean the reply did not arrive whole (as opposed to the 2xx-5xx error codes Qt
// derives from an HTTP status, whose replies are complete and handed to the caller).
bool isTransportError(QNetworkReply::NetworkError error) {
    // ProtocolInvalidOperationError (302) is what Qt reports for a plain 400 reply.
    const int e = int(error);
    return (e > 0 && e < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

} // namespace

QCoro::Task<HttpReply> httpExchange(QNetworkAccessManager *net, QByteArray method,
                                    QNetworkRequest request, std::optional<QByteArray> body,
                                    HttpLimits limits) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const QUrl url = request.url();

    QNetworkReply *sent = nullptr;
    if (method == "GET" && !body)
        sent = net->get(request);
    else if (method == "DELETE" && !body)
        sent = net->deleteResource(request);
    else if (body)
        sent = net->sendCustomRequest(request, method, *body);
    else
        sent = net->sendCustomRequest(request, method); // no body, no Content-Length
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);

    // A limit aborts the reply from the event loop, never from inside the timer's signal:
    // the abort finishes the reply, which resumes this coroutine and ends the timers' lives.
    bool timedOut = false;
    bool overTotal = false; // the total limit ran out while the reply was coming in
    bool replying = false;  // some of the reply arrived
    auto expire = [&timedOut, sent] {
        if (timedOut)
            return;
        timedOut = true;
        QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QTimer total;
    QTimer idle;
    if (limits.total.count() > 0) {
        total.setSingleShot(true);
        QObject::connect(sent, &QNetworkReply::downloadProgress, sent,
                         [&replying](qint64 received, qint64) { replying = received > 0; });
        QObject::connect(&total, &QTimer::timeout, sent,
                         [&timedOut, &overTotal, &replying, expire] {
                             if (!timedOut)
                                 overTotal = replying;
                             expire();
                         });
        total.start(limits.total);
    }
    if (limits.idle.count() > 0) {
        idle.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout, sent, expire);
        auto moved = [&idle] { idle.start(); };
        QObject::connect(sent, &QNetworkReply::uploadProgress, &idle, moved);
        QObject::connect(sent, &QNetworkReply::downloadProgress, &idle, moved);
        idle.start(limits.idle);
    }
    bool tooLarge = false;
    if (limits.maxBytes > 0) {
        QObject::connect(sent, &QNetworkReply::downloadProgress, sent,
                         [&tooLarge, sent, max = limits.maxBytes](qint64 received, qint64 all) {
                             if (tooLarge || (received <= max && all <= max))
                                 return;
                             tooLarge = true;
                             QMetaObject::invokeMethod(sent, &QNetworkReply::abort,
                                                       Qt::QueuedConnection);
                         });
    }

    co_await qCoro(sent).waitForFinished();
    total.stop();
    idle.stop();

    if (tooLarge)
        throw FormatError(limits.tooLargeMessage.isEmpty()
                              ? QStringLiteral("回复太大（超过 %1 MB），没有收下")
                                    .arg(limits.maxBytes / (1024 * 1024))
                              : limits.tooLargeMessage);

    if (timedOut) {
        QString text = overTotal ? limits.totalMessage : QString();
        if (text.isEmpty())
            text = limits.timeoutMessage;
        if (text.isEmpty())
            text = QStringLiteral("等了太久没有回音，稍后再试");
        throw NetError(text, true);
    }
    const QNetworkReply::NetworkError error = sent->error();
    const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || !status.isValid() || status.toInt() <= 0)
        throw NetError(describe(error, url));
    co_return HttpReply{status.toInt(), sent->readAll()};
}

QUrl httpUrl(const QString &address, const QString &invalidMessage) {
    const QUrl url(address);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_qs && scheme != u"https"_qs) || url.host().isEmpty())
        throw CloudError(invalidMessage, 0);
    return url;
}

QString redact(QString text, std::initializer_list<QString> secrets) {
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

QString strictUtf8(const QByteArray &bytes, const QString &message) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw FormatError(message);
    return text;
}

} // namespace vorela
