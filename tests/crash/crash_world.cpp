#include "crash_world.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <cmath>

namespace vorela::test {

namespace {

const QByteArray kMagic = "VORELA-CRASH ";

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

QByteArray cardBytes(const DemoRecording &r, int index) {
    const QByteArray head = kMagic + r.stem().toUtf8() + '\n';
    // Sizes of tens of kilobytes: a download takes several bursts of the simulated card.
    return head + filler(r.fileName.toUtf8(), 30000 + 11000 * index);
}

// The recording a card file's bytes belong to, or none.
const DemoRecording *recordingOf(const QByteArray &bytes) {
    if (!bytes.startsWith(kMagic))
        return nullptr;
    const qsizetype eol = bytes.indexOf('\n');
    const QString stem = QString::fromUtf8(bytes.mid(kMagic.size(), eol - kMagic.size()));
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
    const QDateTime start(crashDay().addDays(-r.daysAgo), r.start);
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

CrashWorld::CrashWorld(QString modelKey, QObject *parent)
    : QObject(parent), m_key(std::move(modelKey)) {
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
