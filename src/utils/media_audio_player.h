#pragma once

#include "utils/audio_player.h"

#include <QPointer>

#include <chrono>

class QAudioOutput;
class QMediaPlayer;

// The audio player on QtMultimedia's media player and the default audio output.
class MediaAudioPlayer : public AudioPlayer
{
public:
    // How long a sound may take to begin before playing it counts as failed.
    static constexpr std::chrono::milliseconds startTimeout{30'000};

    MediaAudioPlayer();
    ~MediaAudioPlayer() override;

    QCoro::Task<> stop() override;
    QCoro::Task<> playUrl(QUrl url) override;

private:
    QPointer<QMediaPlayer> _player;
    QAudioOutput *_output;
};
