#include "ui/detail/player.h"

#include "core/ports/audio_player.h"
#include "core/storage/store.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vorela {

Player::Player(AudioPlayer *audio, QObject *parent) : QObject(parent), m_audio(audio) {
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
    connect(m_audio, &AudioPlayer::outputChanged, this, &Player::changed);
}

Player::~Player() {
    disconnect(m_audio, nullptr, this, nullptr);
    m_audio->release();
}

void Player::play(const Store &store, const QString &stem, const QString &t, double seconds,
                  const QString &title) {
    QString path;
    try {
        path = store.playableAudio(stem);
    } catch (const std::exception &) {
        return; // a stem that could leave its folder has no audio
    }
    playFile(path, stem, t, seconds, title);
}

void Player::playFile(const QString &path, const QString &stem, const QString &t, double seconds,
                      const QString &title) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (m_recording != stem) {
        m_audio->load(path);
        m_audio->setRate(m_rate);
        m_recording = stem;
        m_position = 0;
        m_duration = 0;
    }
    m_lineTime = t;
    if (!title.isEmpty())
        m_title = title;
    seekNow(std::llround(std::max(0.0, seconds) * 1000.0));
    m_audio->resume();
    emit changed();
}

void Player::toggle() {
    if (!m_recording)
        return;
    if (m_playing)
        m_audio->pause();
    else
        m_audio->resume();
}

void Player::seekNow(qint64 ms) {
    m_position = ms;
    m_audio->seek(ms);
}

void Player::seekTo(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    seekNow(std::llround(double(m_duration) * fraction));
    emit changed();
}

void Player::skip(qint64 ms) {
    if (!m_recording)
        return;
    qint64 to = std::max<qint64>(0, m_position + ms);
    if (m_duration > 0)
        to = std::min(to, m_duration);
    seekNow(to);
    emit changed();
}

const QList<double> &Player::rates() {
    static const QList<double> steps{0.75, 1.0, 1.25, 1.5, 2.0};
    return steps;
}

void Player::nextRate() {
    const QList<double> &steps = rates();
    const auto next = std::upper_bound(steps.begin(), steps.end(), m_rate + 1e-9);
    m_rate = next == steps.end() ? steps.first() : *next;
    m_audio->setRate(m_rate);
    emit changed();
}

void Player::close() {
    if (!m_recording)
        return;
    // Forgotten first: what the platform reports while it stops belongs to no recording.
    m_recording.reset();
    m_lineTime.clear();
    m_title.clear();
    m_position = 0;
    m_duration = 0;
    m_playing = false;
    m_audio->release();
    emit changed();
}

bool Player::hasOutput() const {
    return m_audio->hasOutput();
}

std::optional<int> playingLine(const QList<std::optional<double>> &starts, double at, double until,
                               std::optional<int> preferred) {
    // A seek lands on the start rounded to the millisecond.
    constexpr double kSlack = 0.0005;
    if (at >= until)
        return std::nullopt;
    std::optional<int> best;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const auto &s = starts.at(i);
        if (!s || *s > at + kSlack)
            continue;
        if (!best || *s > *starts.at(*best) + kSlack)
            best = int(i);
    }
    if (best && preferred && *preferred >= 0 && *preferred < starts.size() &&
        starts.at(*preferred) && std::abs(*starts.at(*preferred) - *starts.at(*best)) <= kSlack)
        return preferred;
    return best;
}

QString rateText(double rate) {
    return QString::number(rate, 'g', 3) + QStringLiteral("×");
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
