/*
 * Plays a transcription service by driving a fake server from a repeating timer. Each tick walks
 * the server's jobs: one in processing gets a track on first sight, reports progress, and ends as
 * finished or failed once its time is up and its audio conversion is over. The conversion is a
 * coroutine that hands its result back through the same track table.
 */
#include "support/demo/demo_cloud.h"

#include <QPointer>

#include <cmath>

namespace vorela::test {

DemoCloud::DemoCloud(const DemoTakes *takes, DemoCloudOptions options, QObject *parent)
    : QObject(parent), m_takes(takes), m_options(std::move(options)),
      m_server(new FakeCloudServer(this)) {
    m_server->relayChat().setAnswerer(
        [this](const Json &request) { return m_model.answer(request); });
    m_server->setRelayDelay(m_options.modelDelay);
    m_timer.setInterval(m_options.tick);
    connect(&m_timer, &QTimer::timeout, this, [this] { _tick(); });
    m_timer.start();
}

void DemoCloud::_tick() {
    for (const QString &id : m_server->jobIds()) {
        FakeCloudServer::Job *job = m_server->job(id);
        if (!job || job->status != u"processing"_qs)
            continue;
        auto track = m_tracks.find(id);
        if (track == m_tracks.end()) {
            // A new upload: the clock starts and the audio goes to the converter.
            track = m_tracks.insert(id, Track{});
            track->since.start();
            if (m_options.convertAudio && !m_options.workDir.isEmpty())
                _convert(id, job->bytes);
            else
                track->converted = true;
        }
        // At least 1, as the progress below divides by it. With 6000 ms, 3000 spent gives 50; at
        // 7000 with the conversion still running, 116 is held at 99.
        const qint64 total = std::max<qint64>(1, m_options.jobTime.count());
        const qint64 spent = track->since.elapsed();
        if (spent < total || !track->converted) {
            // Never 100 before the transcript is really there.
            m_server->setProgress(id, std::min(99.0, std::floor(spent * 100.0 / total)));
            continue;
        }
        QString stem = job->name;
        if (stem.endsWith(u'.'))
            stem.chop(1);
        const DemoTake *take = m_takes ? m_takes->find(stem) : nullptr;
        if (take)
            m_server->finish(id, take->transcript(), track->audio);
        else
            m_server->fail(id, QStringLiteral("演示云端只认得演示卡上的录音（%1）").arg(stem));
        ++m_finished;
        m_tracks.erase(track);
    }
}

QCoro::Task<> DemoCloud::_convert(QString id, QByteArray bytes) {
    QPointer<DemoCloud> self(this);
    const QString workDir = m_options.workDir;
    const QString name = QStringLiteral("cloud-") + id;
    QByteArray audio = co_await convertToM4a(std::move(bytes), workDir, name);
    // The cloud may be destroyed while the conversion is awaited, so no member is touched before
    // this check.
    if (!self)
        co_return;
    // Looked up again by id, as the table can have changed during the wait.
    auto track = m_tracks.find(id);
    if (track != m_tracks.end()) {
        track->audio = std::move(audio);
        track->converted = true;
    }
}

} // namespace vorela::test
