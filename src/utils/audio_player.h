#pragma once

#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>

// A player for short sounds (voice samples, announcements): stop what plays, play a sound
// from an address. Screens own one each and get it from create(), which tests point at a
// player of their own.
class AudioPlayer
{
public:
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;

    virtual ~AudioPlayer() = default;

    // Stops the sound that plays now; nothing when none does.
    virtual QCoro::Task<> stop() = 0;
    // Plays the sound at `url` from its start and completes once it has begun; the sound then
    // plays on. Fails when the sound cannot be played, also without an audio output.
    virtual QCoro::Task<> playUrl(QUrl url) = 0;

    // A new player: QtMultimedia's, or what the factory set for tests makes.
    static std::unique_ptr<AudioPlayer> create();
    // An empty factory goes back to QtMultimedia's player.
    static void setFactory(Factory factory);
};
