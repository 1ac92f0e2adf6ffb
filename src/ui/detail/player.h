#pragma once
// The one audio player of the home screen. It remembers which recording is loaded and which
// transcript line was played last, mirrors the platform player's reports and notifies its
// listeners through changed() after each of them.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace vorela {

class AudioPlayer;
class Store;

class Player : public QObject {
    Q_OBJECT
public:
    // Uses the registered platform player when none is given.
    explicit Player(AudioPlayer *audio = nullptr, QObject *parent = nullptr);
    ~Player() override;

    // Plays the recording `stem` from `seconds`, marking transcript line `t` as played.
    // Does nothing when the recording's audio file does not exist.
    void play(const Store &store, const QString &stem, const QString &t, double seconds);
    // The same with the audio file already located.
    void playFile(const QString &path, const QString &stem, const QString &t, double seconds);
    void toggle();
    // Seeks to `fraction` (0..1) of the known length.
    void seekTo(double fraction);

    const std::optional<QString> &recording() const { return m_recording; }
    const QString &lineTime() const { return m_lineTime; }
    qint64 position() const { return m_position; } // ms
    qint64 duration() const { return m_duration; } // ms
    bool playing() const { return m_playing; }
    AudioPlayer *audio() const { return m_audio; }

signals:
    void changed();

private:
    AudioPlayer *m_audio;
    std::optional<QString> m_recording;
    QString m_lineTime;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
};

// Seconds since midnight of a transcript time: hours ":" minutes with optional ":" seconds.
// None for anything else.
std::optional<int> clockSeconds(const QString &t);

// Seconds into a recording's audio of the transcript time t of a scene that starts at
// sceneStart, sceneOffset seconds into the audio. A time earlier on the clock than the start
// counts as after midnight. None when t or the start is not a time.
std::optional<double> audioOffset(const QDateTime &sceneStart, double sceneOffset,
                                  const QString &t);

// A playback time as minutes ":" two-digit seconds (65 s read 1:05, 3725 s read 62:05).
QString playTime(qint64 ms);

} // namespace vorela
