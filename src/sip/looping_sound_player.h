#pragma once

#include <QUrl>

#include <qcorotask.h>

// What the ringtone plays through: the application's media player, or a stand-in that tests
// script. Each step fails with an exception whose text says why.
class LoopingSoundPlayer
{
public:
    virtual ~LoopingSoundPlayer() = default;

    virtual QCoro::Task<> stop() = 0;
    // Plays the next sound over and over until stopped.
    virtual QCoro::Task<> setLooping() = 0;
    // Completes once the sound is playing.
    virtual QCoro::Task<> play(QUrl sound) = 0;
};
