#pragma once
// One HTTP exchange over QNetworkAccessManager, shared by the cloud client and the model
// client. Invariants kept for every request sent through here:
//  - TLS certificates are verified (Qt's default); nothing here or in its callers ignores
//    TLS errors.
//  - Redirects are never followed: a 3xx reply comes back as a status, so a request (and
//    its Authorization header) cannot be sent somewhere else.
//  - Failure texts never carry request headers, bodies or URLs with credentials; the
//    callers redact their secrets from any reply text they show.

#include "core/base/errors.h"
#include "core/storage/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace vorela {

// A request that got no HTTP reply: no connection, refused, reset, TLS failure, or a time
// limit ran out (timedOut()). The message is the user's Chinese text.
class NetError : public Error {
public:
    explicit NetError(QString message, bool timedOut = false)
        : Error(std::move(message)), m_timedOut(timedOut) {}
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};

// Time limits of one exchange; zero means no limit.
struct HttpLimits {
    std::chrono::milliseconds total{0}; // the whole exchange, from send to last byte
    std::chrono::milliseconds idle{0};  // no byte sent or received for this long
    QString timeoutMessage;             // the NetError text when a limit runs out
    // The text when the total limit ran out while the reply was coming in (one that trickles
    // in); timeoutMessage when empty or when no byte of the reply had arrived.
    QString totalMessage;
    // The largest reply body taken; a larger one is cut off and fails with tooLargeMessage
    // (a FormatError), so a reply can never take the machine's memory. Zero: no limit.
    qint64 maxBytes = 0;
    QString tooLargeMessage;
};

// Reply size limits: a JSON reply of the service or a model, and the converted audio.
inline constexpr qint64 kJsonReplyLimit = 64LL * 1024 * 1024;
inline constexpr qint64 kModelReplyLimit = 16LL * 1024 * 1024;
inline constexpr qint64 kAudioReplyLimit = 512LL * 1024 * 1024;

// Status and raw body of a reply that arrived completely (any status, 4xx/5xx included).
struct HttpReply {
    int status = 0;
    QByteArray body;
};

// Sends one request and waits for the whole reply. body: none sends no body at all (no
// Content-Length, no Content-Type), otherwise the bytes as given. Throws NetError on a
// transport failure or when a limit runs out (the request is then aborted).
QCoro::Task<HttpReply> httpExchange(QNetworkAccessManager *net, QByteArray method,
                                    QNetworkRequest request, std::optional<QByteArray> body,
                                    HttpLimits limits);

// The URL of an address when it is an absolute http:// or https:// URL with a host;
// otherwise throws CloudError(invalidMessage, 0). No request is made to anything else.
QUrl httpUrl(const QString &address, const QString &invalidMessage);

// The text with every occurrence of each non-empty secret replaced by "***", looked for also
// behind escapes: \uXXXX, \xHH, %XX (as UTF-8) and &#N; / &#xH; are decoded (again while that
// changes something, a few rounds) and the secrets replaced in the decoded text, which is
// what comes back. A service that echoes a key as "sk\u002d..." or "sk%2D..." gives "***";
// a text still holding escapes after four rounds comes back as "***" alone.
QString redact(QString text, std::initializer_list<QString> secrets);

// A reason a service gave in an error reply, fit to show and to keep in the state file:
// redacted as above, every control, format and line-separator character (line breaks, bidi
// overrides) made a space, runs of white space made one, trimmed, and cut to `limit` units.
QString serviceReason(const QString &text, std::initializer_list<QString> secrets,
                      qsizetype limit = 200);

// The words a service's "error" value gives, never its JSON: a text as it is (unless the text
// is itself a JSON object or array, which is read as such), from an object its "message",
// else its "error" (looked into the same way), "detail" or "msg" text; empty for anything
// else. Not yet redacted or cut: pass it through serviceReason.
QString errorWords(const Json &value);

// Decodes bytes as UTF-8; invalid UTF-8 throws FormatError(message).
QString strictUtf8(const QByteArray &bytes, const QString &message);

} // namespace vorela
