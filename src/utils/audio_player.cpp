/*
 * create() calls the test factory when one is set and otherwise builds a MediaAudioPlayer;
 * setFactory replaces the factory kept in a function-local static.
 */
#include "utils/audio_player.h"

#include "utils/media_audio_player.h"

namespace {
AudioPlayer::Factory &factory()
{
    static AudioPlayer::Factory current;
    return current;
}
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    if (factory())
        return factory()();
    return std::make_unique<MediaAudioPlayer>();
}

void AudioPlayer::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}
