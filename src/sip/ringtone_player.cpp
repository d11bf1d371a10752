#include "sip/ringtone_player.h"

#include "sip/media_sound_player.h"
#include "utils/error_text.h"

#include <QDebug>

// The resources live in the static core library, so their registration must be referenced.
static void registerRingtoneResource()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(ringtone);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

struct RingtoneState
{
    std::unique_ptr<LoopingSoundPlayer> player;
    bool playing = false;
    bool starting = false;
    // Rises with every stop: a start that finds it changed after a step gives up.
    quint64 generation = 0;
};

RingtoneState &state()
{
    static RingtoneState held;
    return held;
}

LoopingSoundPlayer &player()
{
    if (!state().player)
        state().player = std::make_unique<MediaSoundPlayer>();
    return *state().player;
}

void printStartFailure(const std::exception_ptr &error)
{
    qDebug().noquote() << QStringLiteral("RingtonePlayer.start FAILED (着信音が鳴らない可能性): ")
                    + errorText(error);
}

void printStopFailure(const std::exception_ptr &error)
{
    qDebug().noquote() << QStringLiteral("RingtonePlayer.stop failed: ") + errorText(error);
}

bool overtaken(quint64 generation)
{
    return generation != state().generation;
}

} // namespace

QUrl RingtonePlayer::ringtoneUrl()
{
    registerRingtoneResource();
    return QUrl(QStringLiteral("qrc:/sounds/ringtone.wav"));
}

QCoro::Task<> RingtonePlayer::start()
{
    if (state().playing || state().starting)
        co_return;
    state().starting = true;
    const quint64 generation = state().generation;
    try {
        LoopingSoundPlayer &sound = player();
        co_await sound.stop();
        if (overtaken(generation))
            co_return;
        co_await sound.setLooping();
        if (overtaken(generation))
            co_return;
        co_await sound.play(ringtoneUrl());
        if (overtaken(generation))
            co_return; // the stop that overtook this start has stopped the player
        state().starting = false;
        state().playing = true;
    } catch (...) {
        // A stop that came while the sound was starting ends its playback on purpose: nothing
        // failed then.
        if (!overtaken(generation)) {
            state().starting = false;
            printStartFailure(std::current_exception());
        }
    }
}

QCoro::Task<> RingtonePlayer::stop()
{
    const bool active = state().playing || state().starting;
    ++state().generation;
    state().playing = false;
    state().starting = false;
    if (!active)
        co_return;
    try {
        co_await player().stop();
    } catch (...) {
        printStopFailure(std::current_exception());
    }
}

QCoro::Task<> RingtonePlayer::configureGlobalAudioContext()
{
    co_return;
}

bool RingtonePlayer::isPlaying()
{
    return state().playing;
}

void RingtonePlayer::usePlayerForTest(std::unique_ptr<LoopingSoundPlayer> player)
{
    state() = RingtoneState();
    state().player = std::move(player);
}
