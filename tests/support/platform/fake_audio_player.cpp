/*
 * Logs every request in public fields and signals a change of the playing state only when the
 * state really flips; a second resume in a row raises the counter but emits nothing.
 */
#include "support/platform/fake_audio_player.h"

namespace vorela::test {

void FakeAudioPlayer::load(const QString &path) {
    loads << path;
    source = path;
}

void FakeAudioPlayer::seek(qint64 ms) {
    seeks << ms;
    emit positionChanged(ms);
}

void FakeAudioPlayer::resume() {
    ++resumes;
    if (!playing) {
        playing = true;
        emit playingChanged(true);
    }
}

void FakeAudioPlayer::pause() {
    ++pauses;
    if (playing) {
        playing = false;
        emit playingChanged(false);
    }
}

void FakeAudioPlayer::release() {
    ++releases;
    source.clear();
    if (playing) {
        playing = false;
        emit playingChanged(false);
    }
}

} // namespace vorela::test
