#include "core/base/http.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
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

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `count` hex digits of text from `at`, or -1.
qint64 hexAt(const QString &text, qsizetype at, int count) {
    if (at + count > text.size())
        return -1;
    qint64 v = 0;
    for (int k = 0; k < count; ++k) {
        const int d = hexDigit(text.at(at + k));
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// A character reference "&#N;" or "&#xH;" at `at`: its code point and length, or none.
std::optional<std::pair<char32_t, qsizetype>> characterReference(const QString &text,
                                                                 qsizetype at) {
    if (!QStringView(text).mid(at).startsWith(u"&#"))
        return std::nullopt;
    qsizetype i = at + 2;
    const bool hex = i < text.size() && (text.at(i) == u'x' || text.at(i) == u'X');
    if (hex)
        ++i;
    char32_t v = 0;
    const qsizetype digits = i;
    for (; i < text.size() && i - digits < 7; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0 || (!hex && d > 9))
            break;
        v = v * (hex ? 16 : 10) + char32_t(d);
    }
    if (i == digits || i >= text.size() || text.at(i) != u';' || v == 0 || v > 0x10FFFF)
        return std::nullopt;
    return std::pair{v, i + 1 - at};
}

// One round of decoding the escapes a reply may hide a text behind.
QString unescapedOnce(const QString &text) {
    QString out;
    out.reserve(text.size());
    QByteArray bytes; // a run of %XX, decoded as UTF-8 once it ends
    const auto flush = [&] {
        if (!bytes.isEmpty())
            out += QString::fromUtf8(bytes);
        bytes.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'%') {
            const qint64 v = hexAt(text, i + 1, 2);
            if (v >= 0) {
                bytes.append(char(v));
                i += 3;
                continue;
            }
        }
        flush();
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar e = text.at(i + 1);
            const qint64 v = e == u'u'   ? hexAt(text, i + 2, 4)
                             : e == u'x' ? hexAt(text, i + 2, 2)
                                         : -1;
            if (v >= 0) {
                out += QChar(char16_t(v));
                i += e == u'u' ? 6 : 4;
                continue;
            }
            if (e == u'/') {
                out += e;
                i += 2;
                continue;
            }
        }
        if (c == u'&') {
            if (const auto ref = characterReference(text, i)) {
                out += QString::fromUcs4(&ref->first, 1);
                i += ref->second;
                continue;
            }
        }
        out += c;
        ++i;
    }
    flush();
    return out;
}

void replaceSecrets(QString &text, std::initializer_list<QString> secrets) {
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
}

} // namespace

QString redact(QString text, std::initializer_list<QString> secrets) {
    // Before decoding too: a secret that itself looks like an escape is found as it stands.
    replaceSecrets(text, secrets);
    for (int round = 0;; ++round) {
        QString decoded = unescapedOnce(text);
        if (decoded == text)
            break;
        // Escapes nested deeper than any service writes them: nothing of it is shown.
        if (round == 4)
            return QStringLiteral("***");
        text = std::move(decoded);
    }
    replaceSecrets(text, secrets);
    return text;
}

QString serviceReason(const QString &text, std::initializer_list<QString> secrets,
                      qsizetype limit) {
    const QString redacted = redact(text, secrets);
    QString out;
    out.reserve(std::min(redacted.size(), limit));
    bool space = false;
    for (const QChar c : redacted) {
        const QChar::Category cat = c.category();
        const bool blank = c.isSpace() || cat == QChar::Other_Control ||
                           cat == QChar::Other_Format || cat == QChar::Separator_Line ||
                           cat == QChar::Separator_Paragraph;
        if (blank) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
        if (out.size() >= limit)
            break;
    }
    return out.left(limit);
}

namespace {

QString wordsOf(const Json &value, int depth) {
    // A few levels are enough for every shape services use ({"error": {"error": {...}}}).
    if (depth > 4)
        return {};
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
            // A body passed on inside a text: its words, or nothing.
            try {
                return wordsOf(parseJson(QByteArray::fromStdString(text)), depth + 1);
            } catch (const std::exception &) {
                return {};
            }
        }
        return fromStd(text);
    }
    if (value.is_array())
        return value.empty() ? QString() : wordsOf(value.front(), depth + 1);
    if (!value.is_object())
        return {};
    for (const char *key : {"message", "error", "detail", "msg"}) {
        const auto it = value.find(key);
        if (it == value.end())
            continue;
        const QString words = wordsOf(*it, depth + 1);
        if (!words.isEmpty())
            return words;
    }
    return {};
}

} // namespace

QString errorWords(const Json &value) {
    return wordsOf(value, 0);
}

QString strictUtf8(const QByteArray &bytes, const QString &message) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw FormatError(message);
    return text;
}

} // namespace vorela
