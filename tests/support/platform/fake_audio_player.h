#pragma once
// An AudioPlayer that plays nothing: it records every call and lets the test report a
// position, a length or the playing state as the real player would.

#include "core/ports/audio_player.h"

#include <QStringList>

namespace vorela::test {

class FakeAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    using AudioPlayer::AudioPlayer;

    void load(const QString &path) override;
    void seek(qint64 ms) override;
    void resume() override;
    void pause() override;
    void release() override;
    void setRate(double rate) override { rates << rate; }
    bool hasOutput() const override { return output; }

    // What the code under test asked for.
    QStringList loads;
    QList<qint64> seeks;
    QString source;
    int resumes = 0;
    int pauses = 0;
    int releases = 0;
    bool playing = false;
    QList<double> rates;
    // Whether a sound output is there; setOutput changes it as a device coming or going does.
    bool output = true;

    // Reports as the platform would.
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportDuration(qint64 ms) { emit durationChanged(ms); }
    void setOutput(bool available) {
        output = available;
        emit outputChanged(available);
    }
};

} // namespace vorela::test
