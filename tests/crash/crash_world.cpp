#include "crash_world.h"

#include "core/audio/ogg_opus.h"
#include "support/audio/opus_files.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <cmath>

namespace vorela::test {

namespace {

// Bytes that stand in for a file: the same for the same seed, every time.
QByteArray filler(const QByteArray &seed, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    QByteArray block = seed;
    while (out.size() < size) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        out.append(block);
    }
    out.truncate(size);
    return out;
}

// The comment of a card file that names its recording.
const QString kNameTag = QStringLiteral("VORELA_CRASH=");

QDateTime startOf(const DemoRecording &r) {
    return QDateTime(crashDay().addDays(-r.daysAgo), r.start);
}

QByteArray cardBytes(const DemoRecording &r, int index) {
    // A whole Ogg Opus stream (the own transcription service reads it) of tens of kilobytes
    // (a download takes several bursts of the simulated card), naming its recording and
    // dated with its start, so a run's transcripts never depend on the clock.
    return fakeOpusStream(
        70 + 25 * index, 10, 40,
        {kNameTag + r.stem(), QStringLiteral("DATE=") + startOf(r).toString(Qt::ISODate)});
}

// The recording a card file's bytes belong to, or none.
const DemoRecording *recordingOf(const QByteArray &bytes) {
    QString stem;
    try {
        const OpusInfo info = readOpus(bytes);
        for (const QString &c : info.comments)
            if (c.startsWith(kNameTag))
                stem = c.mid(kNameTag.size());
    } catch (const std::exception &) {
        return nullptr;
    }
    for (const CrashRecording &r : cardRecordings())
        if (r.stem() == stem && r.bytes == bytes)
            return r.script;
    return nullptr;
}

QString stemOfUpload(const FakeCloudServer::Job &job) {
    QString stem = job.name;
    if (stem.endsWith(u'.'))
        stem.chop(1);
    return stem;
}

} // namespace

QDate crashDay() {
    return QDate(2025, 6, 16); // a Monday
}

QList<CrashRecording> cardRecordings() {
    QList<CrashRecording> out;
    int index = 0;
    for (const DemoRecording &r : demoRecordings()) {
        if (r.card != 0)
            continue;
        out.append({&r, cardBytes(r, index++)});
    }
    return out;
}

CrashRecording inboxRecording() {
    for (const DemoRecording &r : demoRecordings())
        if (r.card != 0)
            return {&r, {}};
    return {};
}

Json transcriptOf(const DemoRecording &r) {
    const QDateTime start = startOf(r);
    // Timing as if spoken at a steady pace, with a pause between lines.
    double at = 1.5;
    Json lines = Json::array();
    for (const QString &line : r.lines) {
        const QString clock =
            start.addSecs(qint64(std::floor(at))).time().toString(QStringLiteral("HH:mm:ss"));
        lines.push_back(Json::array({jstr(clock), jstr(line)}));
        at += line.size() * 0.25 + 0.7;
    }
    Json result = Json::object();
    result["start"] = jstr(start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    result["lines"] = std::move(lines);
    result["lang"] = "zh";
    return result;
}

QByteArray audioOf(const QByteArray &bytes) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QByteArray("CRASH-M4A ") + digest.toHex() + '\n' + filler(digest, 12000);
}

CrashWorld::CrashWorld(QString modelKey, bool ownAsr, QObject *parent)
    : QObject(parent), m_key(std::move(modelKey)), m_ownAsr(ownAsr) {
    // The own service answers with the same lines as the cloud: a segment per line, at the
    // line's second from the recording's start.
    m_asr.setKey(asrKey());
    m_asr.setAnswerer([](const AsrUpload &upload, int) {
        QList<FakeSegment> segments;
        const FormField *file = upload.field("file");
        const DemoRecording *r = file ? recordingOf(file->value) : nullptr;
        if (!r)
            return segments;
        const QDateTime start = startOf(*r);
        for (const Json &line : transcriptOf(*r)["lines"]) {
            const QTime at = QTime::fromString(fromStd(line[0].get<std::string>()), u"HH:mm:ss"_qs);
            const double offset = double(start.time().secsTo(at));
            segments.append({offset, offset + 1, fromStd(line[1].get<std::string>()), {}});
        }
        return segments;
    });
    m_cloud.setRequireToken(true);
    m_cloud.setForgetDeleted(true);
    // Long, unmistakable tokens: the secrets check looks for them in every file.
    m_cloud.setTokenPrefix(QStringLiteral("crash-device-token-") + m_key.right(12) + u'-');
    // A job is running at its first poll and done at the second (the next pass).
    m_cloud.setAutoFinish(
        2,
        [](const FakeCloudServer::Job &job) {
            const DemoRecording *r = recordingOf(job.bytes);
            return r ? transcriptOf(*r) : Json::object();
        },
        [](const FakeCloudServer::Job &job) { return audioOf(job.bytes); });
    m_cloud.relayChat().setAnswerer(
        [this](const Json &request) { return m_answers.answer(request); });
    m_model.setKey(m_key);
    m_model.chat().setAnswerer([this](const Json &request) { return m_answers.answer(request); });
}

QHash<QString, int> CrashWorld::asrRequests(QStringList *unknown) const {
    QHash<QString, int> out;
    for (const AsrUpload &u : m_asr.uploads()) {
        const FormField *file = u.field("file");
        const DemoRecording *r = file ? recordingOf(file->value) : nullptr;
        if (r)
            ++out[r->stem()];
        else if (unknown)
            *unknown << QString::fromUtf8(file && file->fileName ? *file->fileName : "?");
    }
    return out;
}

CloudTally CrashWorld::tally() {
    CloudTally t;
    for (const QString &id : m_cloud.jobIds()) {
        const FakeCloudServer::Job *job = m_cloud.job(id);
        ++t.uploads;
        const QString stem = stemOfUpload(*job);
        ++t.uploadsByStem[stem];
        if (!recordingOf(job->bytes))
            t.unknown << id + u' ' + stem;
        if (job->deleted)
            continue;
        (job->polls > 0 ? t.forgotten : t.abandoned) << id + u' ' + stem;
    }
    t.tokens = m_cloud.tokensIssued();
    return t;
}

} // namespace vorela::test
