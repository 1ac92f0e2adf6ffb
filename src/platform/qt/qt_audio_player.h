#pragma once
// AudioPlayer on QMediaPlayer + QAudioOutput (the default GStreamer backend).
//
// QMediaPlayer ignores setPosition until it reports seekableChanged(true), which only comes
// once the pipeline was started by pause() or play(). A seek on a freshly loaded file is
// therefore parked: the player is paused, and when it becomes seekable the parked position is
// applied and, if resume() was asked for meanwhile, playback starts from there.

#include "platform/audio_player.h"

#include <optional>

class QMediaPlayer;
class QAudioOutput;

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

private:
    void onSeekable(bool seekable);

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    std::optional<qint64> m_pendingSeek;
    bool m_playWhenSeekable = false;
};

} // namespace vorela
