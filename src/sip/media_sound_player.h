#pragma once

#include "sip/looping_sound_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <chrono>
#include <memory>

// Plays sounds through QtMultimedia on the default audio output. Without any audio output,
// `play` fails with "no audio output". The media player itself is made at the first `play`
// that finds an output: a multimedia back end without its media elements can fail while the
// player is being built, and a machine without sound never needs one.
class MediaSoundPlayer : public LoopingSoundPlayer
{
public:
    static constexpr std::chrono::milliseconds startLimit{5000};

    MediaSoundPlayer();

    QCoro::Task<> stop() override;
    QCoro::Task<> setLooping() override;
    QCoro::Task<> play(QUrl sound) override;

private:
    QMediaPlayer &_ensurePlayer();

    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
    bool _looping = false;
};
