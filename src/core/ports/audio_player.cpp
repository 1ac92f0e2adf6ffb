#include "core/ports/audio_player.h"

#include <QPointer>

namespace vorela {

namespace {
QPointer<AudioPlayer> g_player;
} // namespace

AudioPlayer *AudioPlayer::instance() {
    if (!g_player) {
        static NullAudioPlayer *fallback = new NullAudioPlayer();
        return fallback;
    }
    return g_player;
}

void AudioPlayer::setInstance(AudioPlayer *player) {
    g_player = player;
}

} // namespace vorela
