#pragma once
// The demo's cloud service on 127.0.0.1: the fake cloud server (register, upload, job
// polling, audio, delete, model relay) driven like a real service. A job takes `jobTime`
// from upload to a finished transcript, its progress growing with the time spent; the
// transcript is the script's, timed like the uploaded speech; the audio is the upload
// converted to AAC in an .m4a by ffmpeg. The model relay answers through DemoModel, each
// answer after `modelDelay`, so the analysis shows its progress.

#include "support/demo/demo_model.h"
#include "support/demo/demo_recordings.h"
#include "support/servers/fake_cloud_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace vorela::test {

struct DemoCloudOptions {
    std::chrono::milliseconds jobTime{6000};
    std::chrono::milliseconds tick{250};       // how often running jobs move on
    std::chrono::milliseconds modelDelay{800}; // per model answer
    bool convertAudio = true;                  // off: no audio for finished jobs
    QString workDir;                           // for the conversion's files (must exist)
};

class DemoCloud : public QObject {
    Q_OBJECT
public:
    // takes must outlive the cloud.
    DemoCloud(const DemoTakes *takes, DemoCloudOptions options, QObject *parent = nullptr);

    FakeCloudServer &server() { return *m_server; }
    QString url() const { return m_server->url(); }
    const DemoModel &model() const { return m_model; }
    // Jobs finished so far (done or failed).
    int finishedJobs() const { return m_finished; }

private:
    struct Track {
        QElapsedTimer since;
        bool converted = false; // the audio conversion ended (with or without audio)
        QByteArray audio;
    };
    void _tick();
    QCoro::Task<> _convert(QString id, QByteArray bytes);

    const DemoTakes *m_takes;
    DemoCloudOptions m_options;
    FakeCloudServer *m_server;
    DemoModel m_model;
    QTimer m_timer;
    QHash<QString, Track> m_tracks;
    int m_finished = 0;
};

} // namespace vorela::test
