/*
 * Answers the cloud client's calls from tokens and jobs held in memory. The constructor registers
 * a handler for each endpoint: registering issues the tokens that the other handlers check first
 * through unauthorised(), and an upload creates the job that polls, audio requests and deletes
 * then look up by id. A test moves the same jobs on through setProgress(), finish() and fail(), or
 * lets the status polls do it after setAutoFinish(). A reply queued with http().script() is sent
 * instead of running the handler, so it leaves tokens and jobs unchanged.
 */
#include "support/servers/fake_cloud_server.h"

namespace vorela::test {

namespace {
FakeReply notFound() {
    return FakeReply::json(Json{{"error", "没有这个任务"}}, 404);
}
} // namespace

FakeCloudServer::FakeCloudServer(QObject *parent)
    : QObject(parent), m_http(new FakeHttpServer(this)) {
    m_http->route("POST", kRegister, [this](const HttpRequest &) {
        // revokeTokens() does not reset the counter, so a client that registers again gets a new
        // token: token-1, then token-2.
        m_lastToken = m_tokenPrefix + QString::number(++m_registrations);
        m_tokens.insert(m_lastToken);
        m_issued << m_lastToken;
        return FakeReply::json(Json{{"token", toStd(m_lastToken)}});
    });

    m_http->route("POST", kRecordings, [this](const HttpRequest &request) {
        if (auto denied = unauthorised(request))
            return *denied;
        Job job;
        // Ids count up from job-1. DELETE does not take a job out of m_order, so no id is used
        // twice.
        job.id = QStringLiteral("job-%1").arg(m_order.size() + 1);
        for (const auto &[name, value] : request.query) {
            if (name == u"name"_qs)
                job.name = value;
            else if (name == u"tz"_qs)
                job.tz = value;
        }
        job.bytes = request.body;
        m_order << job.id;
        m_jobs.insert(job.id, job);
        return FakeReply::json(Json{{"id", toStd(job.id)}});
    });

    m_http->route("GET", kJob, [this](const HttpRequest &request) {
        if (auto denied = unauthorised(request))
            return *denied;
        Job *job = this->job(request.args.value(0));
        if (!job || (job->deleted && m_forgetDeleted))
            return notFound();
        ++job->polls;
        // With four polls set, a new job answers 25, 50 and 75, and the fourth poll finishes it
        // before statusOf() runs, so that same reply already says done. The poll count decides the
        // end, so rounding in the progress cannot delay it.
        if (job->status == u"processing"_qs && m_autoPolls > 0) {
            job->progress = std::min(100.0, job->progress + 100.0 / m_autoPolls);
            if (job->polls >= m_autoPolls)
                finish(job->id, m_autoResult ? m_autoResult(*job) : Json::object(),
                       m_autoAudio ? m_autoAudio(*job) : QByteArray("fake-m4a-audio"));
        }
        return FakeReply::json(statusOf(*job));
    });

    m_http->route("GET", kAudio, [this](const HttpRequest &request) {
        if (auto denied = unauthorised(request))
            return *denied;
        Job *job = this->job(request.args.value(0));
        if (!job || job->status != u"done"_qs || job->audio.isEmpty() ||
            (job->deleted && m_forgetDeleted))
            return FakeReply::json(Json{{"error", "not ready"}}, 404);
        return FakeReply::text(job->audio, 200, "audio/mp4");
    });

    m_http->route("DELETE", kJob, [this](const HttpRequest &request) {
        if (auto denied = unauthorised(request))
            return *denied;
        Job *job = this->job(request.args.value(0));
        if (!job)
            return notFound();
        // The entry stays in m_jobs, so a test can still read the flag through job().
        job->deleted = true;
        return FakeReply::json(Json::object());
    });

    m_http->route("POST", kLlm, [this](const HttpRequest &request) {
        if (auto denied = unauthorised(request))
            return *denied;
        Json body;
        // json() throws on a malformed body; caught here, it becomes a 400 instead of escaping
        // into the event loop.
        try {
            body = request.json();
        } catch (const std::exception &) {
            return FakeReply::json(Json{{"error", "bad json"}}, 400);
        }
        return FakeReply::json(Json{{"content", toStd(m_relay.next(body))}}).after(m_relayDelay);
    });
}

// An empty result lets the call go on; otherwise the handler returns the 401 as its own reply.
// Only m_tokens counts: a revoked token is still listed in m_issued but is refused.
std::optional<FakeReply> FakeCloudServer::unauthorised(const HttpRequest &request) const {
    if (!m_requireToken)
        return std::nullopt;
    const QByteArray auth = request.header("Authorization").value_or(QByteArray());
    if (auth.startsWith("Bearer ") && m_tokens.contains(QString::fromUtf8(auth.mid(7))))
        return std::nullopt;
    return FakeReply::json(Json{{"error", "unauthorized"}}, 401);
}

Json FakeCloudServer::statusOf(const Job &job) const {
    Json reply = Json::object();
    reply["status"] = toStd(job.status);
    if (job.status == u"done"_qs) {
        reply["progress"] = 100;
        reply["result"] = job.result;
    } else if (job.status == u"error"_qs) {
        reply["error"] = toStd(job.error);
    } else {
        reply["progress"] = job.progress;
    }
    return reply;
}

// Null for an unknown id. Don't keep the pointer across an upload: inserting into a QHash can move
// its entries.
FakeCloudServer::Job *FakeCloudServer::job(const QString &id) {
    auto it = m_jobs.find(id);
    return it == m_jobs.end() ? nullptr : &*it;
}

void FakeCloudServer::setProgress(const QString &id, double progress) {
    if (Job *j = job(id))
        j->progress = progress;
}

void FakeCloudServer::finish(const QString &id, Json result, QByteArray audio) {
    if (Job *j = job(id)) {
        j->status = QStringLiteral("done");
        j->progress = 100;
        j->result = std::move(result);
        j->audio = std::move(audio);
    }
}

void FakeCloudServer::fail(const QString &id, QString error) {
    if (Job *j = job(id)) {
        j->status = QStringLiteral("error");
        j->error = std::move(error);
    }
}

// With polls at 0 the status handler leaves jobs alone, which switches automatic progress off
// again.
void FakeCloudServer::setAutoFinish(int polls, ResultMaker result, AudioMaker audio) {
    m_autoPolls = polls;
    m_autoResult = std::move(result);
    m_autoAudio = std::move(audio);
}

Json FakeCloudServer::transcript(const QString &start, const QList<QPair<double, QString>> &lines) {
    Json result = Json::object();
    result["start"] = toStd(start);
    Json list = Json::array();
    for (const auto &[time, text] : lines)
        list.push_back(Json::array({time, toStd(text)}));
    result["lines"] = std::move(list);
    return result;
}

} // namespace vorela::test
