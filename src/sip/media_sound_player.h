#pragma once

#include "sip/looping_sound_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <chrono>

// Plays sounds through QtMultimedia on the default audio output. Without any audio output,
// `play` fails with "no audio output".
class MediaSoundPlayer : public LoopingSoundPlayer
{
public:
    static constexpr std::chrono::milliseconds startLimit{5000};

    MediaSoundPlayer();

    QCoro::Task<> stop() override;
    QCoro::Task<> setLooping() override;
    QCoro::Task<> play(QUrl sound) override;

private:
    QMediaPlayer _player;
    QAudioOutput _output;
};
