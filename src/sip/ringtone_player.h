#pragma once

#include "sip/looping_sound_player.h"

#include <QUrl>

#include <qcorotask.h>

#include <memory>

// The looping ringtone of an incoming call, "sounds/ringtone.wav" from the application's
// resources, on one player that lives for the whole process (created on first use).
//
// Nothing here throws: a failure is printed to the debug console and the call goes on without
// a ringtone. A `stop` always wins over a `start` still on its way (the phone screen does not
// wait for the start before the call is answered, declined or ended): that start does not go
// on to play.
class RingtonePlayer
{
public:
    static QUrl ringtoneUrl();

    // Starts the ringtone unless it plays or is being started.
    static QCoro::Task<> start();
    // Stops the ringtone when it plays or is being started.
    static QCoro::Task<> stop();
    // Nothing to set up on the desktop; start-up awaits it once.
    static QCoro::Task<> configureGlobalAudioContext();

    // Started successfully and not stopped since.
    static bool isPlaying();

    // Replaces the player (tests script one) and forgets the state.
    static void usePlayerForTest(std::unique_ptr<LoopingSoundPlayer> player);
};
