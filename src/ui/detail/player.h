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
    // Plays through audio, which must outlive the player.
    explicit Player(AudioPlayer *audio, QObject *parent = nullptr);
    ~Player() override;

    // Plays the recording `stem` from `seconds`, marking transcript line `t` as played; the
    // bar names the recording by `title` (the scene played from). Does nothing when the
    // recording's audio file does not exist.
    void play(const Store &store, const QString &stem, const QString &t, double seconds,
              const QString &title = {});
    // The same with the audio file already located.
    void playFile(const QString &path, const QString &stem, const QString &t, double seconds,
                  const QString &title = {});
    void toggle();
    // Seeks to `fraction` (0..1) of the known length.
    void seekTo(double fraction);
    // Moves by ms (back when negative), staying within the start and the known length.
    void skip(qint64 ms);
    // The playback speeds offered, slowest first; the next one after the current speed (after
    // the fastest, the slowest again).
    static const QList<double> &rates();
    void nextRate();
    double rate() const { return m_rate; }
    // Stops and unloads the recording: nothing is loaded afterwards.
    void close();

    const std::optional<QString> &recording() const { return m_recording; }
    const QString &lineTime() const { return m_lineTime; }
    const QString &title() const { return m_title; }
    qint64 position() const { return m_position; } // ms
    qint64 duration() const { return m_duration; } // ms
    bool playing() const { return m_playing; }
    // Whether what plays can be heard: the computer has a sound output.
    bool hasOutput() const;
    AudioPlayer *audio() const { return m_audio; }

signals:
    void changed();

private:
    // Seeks and shows the new position at once: the platform reports it a moment later.
    void seekNow(qint64 ms);

    AudioPlayer *m_audio;
    std::optional<QString> m_recording;
    QString m_lineTime;
    QString m_title;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_playing = false;
    double m_rate = 1.0;
};

// What plays on a speaker-less computer.
inline const QString kNoSoundOutput = QStringLiteral("这台电脑没有可用的声音输出，放不出声音");

// The transcript line playing `at` seconds into the audio, of lines that start at `starts`
// (seconds into the audio, none for a line without a time): the first of the lines that share
// the latest start at or before `at`, or `preferred` when it is one of those. None before the
// first start and from `until` on (where the next scene of the recording begins).
std::optional<int> playingLine(const QList<std::optional<double>> &starts, double at, double until,
                               std::optional<int> preferred = std::nullopt);

// The wording of a playback speed: "0.75×", "1×", "1.5×".
QString rateText(double rate);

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
