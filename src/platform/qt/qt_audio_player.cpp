#include "platform/qt/qt_audio_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace vorela {

QtAudioPlayer::QtAudioPlayer(QObject *parent)
    : AudioPlayer(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)),
      m_devices(new QMediaDevices(this)) {
    m_player->setAudioOutput(m_output);
    m_hasOutput = !QMediaDevices::defaultAudioOutput().isNull();
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &QtAudioPlayer::onOutputs);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!m_pendingSeek)
            emit positionChanged(ms);
    });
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

void QtAudioPlayer::setRate(double rate) {
    m_player->setPlaybackRate(rate);
}

bool QtAudioPlayer::hasOutput() const {
    return m_hasOutput;
}

void QtAudioPlayer::onOutputs() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (m_output->device() != device)
        m_output->setDevice(device);
    const bool has = !device.isNull();
    if (has == m_hasOutput)
        return;
    m_hasOutput = has;
    emit outputChanged(has);
}

void QtAudioPlayer::onSeekable(bool seekable) {
    if (!seekable || !m_pendingSeek)
        return;
    const qint64 at = *m_pendingSeek;
    m_pendingSeek.reset();
    m_player->setPosition(at);
    if (m_playWhenSeekable) {
        m_playWhenSeekable = false;
        m_player->play();
    }
}

} // namespace vorela
