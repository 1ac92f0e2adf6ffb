#pragma once
// A fake of the cloud transcription service on 127.0.0.1, for the cloud client's tests, the
// sync engine's end-to-end tests and the demo. It keeps tokens and jobs in memory:
//
//   POST   /v1/register              -> {"token": "token-<n>"}
//   POST   /v1/recordings?name&tz&asr -> {"id": "job-<n>"}   (the body is kept on the job)
//   GET    /v1/recordings/{id}       -> {"status":"processing","progress":p} |
//                                       {"status":"done","progress":100,"result":{...}} |
//                                       {"status":"error","error":"..."}
//   GET    /v1/recordings/{id}/audio -> the audio bytes once done (and not empty), else 404
//   DELETE /v1/recordings/{id}       -> {} (the job is marked deleted)
//   POST   /v1/llm                   -> {"content": answer}  (answers from relayChat())
//
// Jobs stay "processing" until a test finishes or fails them, or until setAutoFinish lets
// each poll advance them. With requireToken on, an authorised call whose bearer token was
// not handed out (or was revoked) gets 401 {"error":"unauthorized"}. Any reply can be
// overridden once through http().script(method, pattern, reply) with the patterns below.

#include "support/servers/fake_http_server.h"
#include "support/servers/fake_llm_server.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace vorela::test {

class FakeCloudServer : public QObject {
    Q_OBJECT
public:
    static inline const QString kRegister = QStringLiteral("/v1/register");
    static inline const QString kRecordings = QStringLiteral("/v1/recordings");
    static inline const QString kJob = QStringLiteral("/v1/recordings/([^/]+)");
    static inline const QString kAudio = QStringLiteral("/v1/recordings/([^/]+)/audio");
    static inline const QString kLlm = QStringLiteral("/v1/llm");

    struct Job {
        QString id;
        QString name; // the "name" query parameter of the upload
        QString tz;   // the "tz" query parameter
        QByteArray bytes;
        QString status = QStringLiteral("processing"); // "processing", "done", "error"
        double progress = 0;
        Json result;   // the "result" object once done
        QString error; // the "error" text once failed
        QByteArray audio;
        bool deleted = false;
        int polls = 0;
    };
    using ResultMaker = std::function<Json(const Job &job)>;
    using AudioMaker = std::function<QByteArray(const Job &job)>;

    explicit FakeCloudServer(QObject *parent = nullptr);

    FakeHttpServer &http() { return *m_http; }
    // The service address to give the Cloud client, "http://127.0.0.1:<port>".
    QString url() const { return m_http->url(); }

    // Tokens.
    void setRequireToken(bool on) { m_requireToken = on; }
    void revokeTokens() { m_tokens.clear(); }
    // Tokens are handed out as prefix + n ("token-" by default).
    void setTokenPrefix(QString prefix) { m_tokenPrefix = std::move(prefix); }
    // Every token handed out so far, in order.
    QStringList tokensIssued() const { return m_issued; }
    int registrations() const { return m_registrations; }
    QString lastToken() const { return m_lastToken; }

    // Jobs, by id, in upload order.
    QStringList jobIds() const { return m_order; }
    Job *job(const QString &id);
    void setProgress(const QString &id, double progress);
    // Marks the job done with that result; `audio` is what GET …/audio returns.
    void finish(const QString &id, Json result, QByteArray audio = "fake-m4a-audio");
    void fail(const QString &id, QString error);
    // From now on every poll of a running job advances it by 100/polls percent; the poll
    // that reaches 100 finishes it with result(job) and audio(job) ("fake-m4a-audio" when
    // no audio maker is given).
    void setAutoFinish(int polls, ResultMaker result, AudioMaker audio = {});
    // As a real service does: a deleted job is gone, its status and audio answer 404.
    // (By default a deleted job is only marked and still answers.)
    void setForgetDeleted(bool on) { m_forgetDeleted = on; }

    // The answers of the model relay, and how long each takes.
    ChatScript &relayChat() { return m_relay; }
    void setRelayDelay(std::chrono::milliseconds delay) { m_relayDelay = delay; }

    // A finished job's result in the service's shape: "start" and "lines" ([time, text]).
    static Json transcript(const QString &start, const QList<QPair<double, QString>> &lines);

private:
    std::optional<FakeReply> unauthorised(const HttpRequest &request) const;
    Json statusOf(const Job &job) const;

    FakeHttpServer *m_http;
    bool m_requireToken = false;
    QSet<QString> m_tokens;
    QString m_lastToken;
    int m_registrations = 0;
    QHash<QString, Job> m_jobs;
    QStringList m_order;
    QString m_tokenPrefix = QStringLiteral("token-");
    QStringList m_issued;
    bool m_forgetDeleted = false;
    int m_autoPolls = 0;
    ResultMaker m_autoResult;
    AudioMaker m_autoAudio;
    ChatScript m_relay;
    std::chrono::milliseconds m_relayDelay{0};
};

} // namespace vorela::test
