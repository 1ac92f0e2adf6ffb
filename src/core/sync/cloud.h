#pragma once
// The client of the cloud transcription service: registers the device for a token,
// uploads a raw recording to start a transcription job, polls the job, fetches the
// converted audio and deletes the job. One instance, owned by start-up, lives for the whole
// process; the sync engine drives it, the model relay (Llm) shares its base address and token
// and the settings dialog changes its address (both reach it through the engine).
//
// Every operation is a coroutine; callers hold the Cloud for longer than any request.
// Failures:
//  - CloudError(message, code): a reply this client does not accept; code is the HTTP
//    status (401 means the token was rejected: register again), 0 when not from a status.
//  - NetError: no reply at all (connection refused, reset, TLS failure, a time limit). The
//    sync engine takes every NetError for "the cloud is not there": the card, the inbox and
//    the own model go on, and the cloud steps wait for the next pass.
//  - FormatError: a 200 reply whose body is not what the service promises.
// The device token never appears in an error text.

#include "core/base/errors.h"
#include "core/base/http.h"
#include "core/storage/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vorela {

// The built-in service address, used when the settings hold no "cloud" address.
inline constexpr char kDefaultCloudBase[] = "https://api.vorela.app:8443";

// Every time limit of the client, with its default. Tests shorten them (through the start-up
// options or the constructor). A request that runs out of one is aborted and fails with
// NetError (timedOut()).
struct CloudLimits {
    // No byte sent or received for this long.
    std::chrono::milliseconds idle{std::chrono::seconds(120)};
    // The whole of a small exchange (register, job status, delete), and the fixed part of a
    // transfer's limit. A service that drips its reply a byte at a time never passes the
    // idle limit; this one ends it.
    std::chrono::milliseconds exchange{std::chrono::seconds(60)};
    // A transfer (the upload, the converted audio) gets `exchange` plus its size at this
    // rate: a slow line that still moves (64 KiB/s, about 0.5 Mbit/s) is waited for.
    qint64 bytesPerSecond = 64 * 1024;
    // The converted audio may be this many times the size of the recording it was made from
    // (a low-rate Opus original becomes AAC).
    int audioGrowth = 4;

    // The total limit of a transfer of that many bytes.
    std::chrono::milliseconds transfer(qint64 bytes) const;
};

class Cloud : public QObject {
    Q_OBJECT
public:
    // base: the service address (trailing "/" removed); token: empty when none yet.
    explicit Cloud(QString base = QString::fromLatin1(kDefaultCloudBase), QString token = {},
                   CloudLimits limits = {}, QObject *parent = nullptr);
    ~Cloud() override;

    const CloudLimits &limits() const { return m_limits; }
    void setLimits(CloudLimits limits) { m_limits = std::move(limits); }

    QString base() const { return m_base; }
    // Replaces the address at run time (the settings dialog); trailing "/" are removed.
    void setBase(QString base);

    // The device token; empty when there is none (an empty token counts as none).
    QString token() const { return m_token; }
    bool hasToken() const { return !m_token.isEmpty(); }
    void setToken(QString token) { m_token = std::move(token); }

    // Told every token that registerDevice() obtains (the sync engine stores it).
    using TokenCallback = std::function<void(const QString &token)>;
    void setOnToken(TokenCallback callback) { m_onToken = std::move(callback); }

    // Where a token the client lacks may still be found before a new one is registered (the
    // credential store read again): the token, or empty when there is none. It throws while
    // it cannot tell, because a new registration would lose every job of the old token.
    using TokenSource = std::function<QCoro::Task<QString>()>;
    void setTokenSource(TokenSource source) { m_tokenSource = std::move(source); }
    // Makes sure the client has a token: the one the token source finds, or a newly
    // registered one when there is none. A failure of the source reaches the caller.
    QCoro::Task<> ensureToken();

    // The "Authorization" value: "Bearer " + token ("Bearer " alone without a token).
    QByteArray authorization() const;

    // POST base/v1/register (no headers, no body): the new token, also stored in token()
    // and passed to the token callback. ("register" is a C++ keyword.)
    QCoro::Task<QString> registerDevice();
    // POST base/v1/recordings?name=…&tz=…&asr=1 with the raw bytes: the job id.
    QCoro::Task<QString> upload(QString name, QByteArray bytes, QString tz);
    // Job ids travel as one percent-encoded path segment ("/", "?", "#" are encoded); an
    // empty id, "." or ".." throws CloudError("转写任务编号不对", 0) without a request.
    // A base address that is not http(s) throws CloudError("云端地址不对，…", 0).
    //
    // GET base/v1/recordings/{id}: the job's JSON object ("status", "progress", "result",
    // "error").
    QCoro::Task<Json> job(QString id);
    // The percent done a job reply reports under "progress": none when absent or null, a
    // number truncated to an integer and held to 0..100 (a service gone wrong may send any
    // number); any other value throws FormatError.
    static std::optional<qint64> jobProgress(const Json &reply);
    // Whether a job id can name a job in a URL at all ("", "." and ".." cannot).
    static bool acceptsJobId(const QString &id);
    // GET base/v1/recordings/{id}/audio: the converted audio; any status but 200 throws
    // CloudError("音频还没好", 0). originalBytes: the size of the recording it was made from,
    // which sizes the time limit (0 when unknown: the limit of a small exchange).
    QCoro::Task<QByteArray> audio(QString id, qint64 originalBytes = 0);
    // DELETE base/v1/recordings/{id}; the reply is not inspected, only a transport failure
    // throws. ("delete" is a C++ keyword.)
    QCoro::Task<> deleteJob(QString id);

    // The reply check of registerDevice, upload and job: status 200 with an empty body or
    // a JSON object gives the object; any other status throws CloudError with the reply's
    // "error" text (the token redacted) or "云端出错（status）" — also when an error reply's
    // body is not a JSON object. A 200 body that is not an object throws FormatError.
    Json replyJson(int status, const QByteArray &body) const;

private:
    // path: already percent-encoded; query: already encoded, without "?".
    // total: the whole exchange's limit. maxBytes: the largest reply body taken (a larger
    // one fails with a FormatError).
    QCoro::Task<HttpReply> _send(QByteArray method, QString path, QByteArray query,
                                 std::optional<QByteArray> body, bool authorised,
                                 std::chrono::milliseconds total,
                                 qint64 maxBytes = kJsonReplyLimit);

    QString m_base;
    QString m_token;
    TokenCallback m_onToken;
    TokenSource m_tokenSource;
    CloudLimits m_limits;
    QNetworkAccessManager *m_net;
};

} // namespace vorela
