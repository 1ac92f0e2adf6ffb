#pragma once
// AudioPlayer on QMediaPlayer + QAudioOutput (the default GStreamer backend).
//
// QMediaPlayer ignores setPosition until it reports seekableChanged(true), which only comes
// once the pipeline was started by pause() or play(). A seek on a freshly loaded file is
// therefore parked: the player is paused, and when it becomes seekable the parked position is
// applied and, if resume() was asked for meanwhile, playback starts from there. Position
// reports meanwhile tell where the pipeline stood before the seek, and are held back.
//
// The output follows the system's default sound device: one plugged in while the app runs is
// played into from then on.

#include "core/ports/audio_player.h"

#include <optional>

class QMediaPlayer;
class QAudioOutput;
class QMediaDevices;

namespace vorela {

class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void load(const QString &path) override;
    void seek(qint64 ms) override;
    void resume() override;
    void pause() override;
    void release() override;
    void setRate(double rate) override;
    bool hasOutput() const override;

private:
    void onSeekable(bool seekable);
    void onOutputs();

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    QMediaDevices *m_devices;
    std::optional<qint64> m_pendingSeek;
    bool m_playWhenSeekable = false;
    bool m_hasOutput = false;
};

} // namespace vorela
