#pragma once
// Plays one local audio file at a time. The program passes in the Qt Multimedia
// implementation; tests pass a FakeAudioPlayer. Reports arrive asynchronously as signals.

#include <QObject>
#include <QString>

namespace vorela {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Replaces the current source with a local file; playback stays paused.
    virtual void load(const QString &path) = 0;
    // Moves to ms from the start; a seek issued before the file is seekable is applied as
    // soon as it is.
    virtual void seek(qint64 ms) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    // Stops and unloads the source.
    virtual void release() = 0;
    // Playback speed: 1 is as recorded, 2 twice as fast. Kept for later sources.
    virtual void setRate(double rate) = 0;
    // Whether the computer has a sound output to play into. Without one the audio still runs
    // (positions are reported) but nothing can be heard.
    virtual bool hasOutput() const = 0;

signals:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void playingChanged(bool playing);
    // A sound output came or went.
    void outputChanged(bool available);
};

} // namespace vorela
