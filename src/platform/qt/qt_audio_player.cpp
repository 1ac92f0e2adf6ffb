#include "platform/qt/qt_audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace vorela {

QtAudioPlayer::QtAudioPlayer(QObject *parent)
    : AudioPlayer(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)) {
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { emit positionChanged(ms); });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { emit durationChanged(ms); });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState s) {
                emit playingChanged(s == QMediaPlayer::PlayingState);
            });
    connect(m_player, &QMediaPlayer::seekableChanged, this, &QtAudioPlayer::onSeekable);
}

QtAudioPlayer::~QtAudioPlayer() {
    m_player->stop();
}

void QtAudioPlayer::load(const QString &path) {
    m_pendingSeek.reset();
    m_playWhenSeekable = false;
    m_player->setSource(QUrl::fromLocalFile(path));
}

void QtAudioPlayer::seek(qint64 ms) {
    if (m_player->isSeekable()) {
        m_player->setPosition(ms);
        return;
    }
    m_pendingSeek = ms;
    // Starting the pipeline paused is what makes the media seekable.
    if (m_player->playbackState() == QMediaPlayer::StoppedState)
        m_player->pause();
}

void QtAudioPlayer::resume() {
    if (m_pendingSeek) {
        m_playWhenSeekable = true;
        return;
    }
    m_player->play();
}

void QtAudioPlayer::pause() {
    m_playWhenSeekable = false;
    m_player->pause();
}

void QtAudioPlayer::release() {
    m_pendingSeek.reset();
    m_playWhenSeekable = false;
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtAudioPlayer::onSeekable(bool seekable) {
    if (!seekable || !m_pendingSeek)
        return;
    m_player->setPosition(*m_pendingSeek);
    m_pendingSeek.reset();
    if (m_playWhenSeekable) {
        m_playWhenSeekable = false;
        m_player->play();
    }
}

} // namespace vorela
