#include "ui/detail/player.h"

#include "core/store.h"
#include "platform/audio_player.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vorela {

Player::Player(AudioPlayer *audio, QObject *parent)
    : QObject(parent), m_audio(audio ? audio : AudioPlayer::instance()) {
    connect(m_audio, &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        m_position = ms;
        emit changed();
    });
    connect(m_audio, &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        m_duration = ms;
        emit changed();
    });
    connect(m_audio, &AudioPlayer::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        emit changed();
    });
}

Player::~Player() {
    disconnect(m_audio, nullptr, this, nullptr);
    m_audio->release();
}

void Player::play(const Store &store, const QString &stem, const QString &t, double seconds) {
    QString path;
    try {
        path = store.playableAudio(stem);
    } catch (const std::exception &) {
        return; // a stem that could leave its folder has no audio
    }
    playFile(path, stem, t, seconds);
}

void Player::playFile(const QString &path, const QString &stem, const QString &t, double seconds) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (m_recording != stem) {
        m_audio->load(path);
        m_recording = stem;
        m_position = 0;
        m_duration = 0;
    }
    m_lineTime = t;
    m_audio->seek(std::llround(std::max(0.0, seconds) * 1000.0));
    m_audio->resume();
    emit changed();
}

void Player::toggle() {
    if (m_playing)
        m_audio->pause();
    else
        m_audio->resume();
}

void Player::seekTo(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    m_audio->seek(std::llround(double(m_duration) * fraction));
}

std::optional<int> clockSeconds(const QString &t) {
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    int secs = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60;
    if (m.hasCaptured(3))
        secs += m.captured(3).toInt();
    return secs;
}

std::optional<double> audioOffset(const QDateTime &sceneStart, double sceneOffset,
                                  const QString &t) {
    const auto line = clockSeconds(t);
    if (!line || !sceneStart.isValid())
        return std::nullopt;
    const QTime s = sceneStart.time();
    const int start = s.hour() * 3600 + s.minute() * 60 + s.second();
    const int d = ((*line - start) % 86400 + 86400) % 86400;
    return sceneOffset + d;
}

QString playTime(qint64 ms) {
    const qint64 secs = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vorela
