#pragma once

#include "sip/looping_sound_player.h"
#include "utils/completion.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

// A sound player for the ringtone tests: it records each step ("stop", "loop", "play <url>")
// and whether it is sounding, can hold the play step open until the test releases it, and can
// fail a step.
class ScriptedSoundPlayer : public LoopingSoundPlayer
{
public:
    struct Record
    {
        QStringList steps;
        bool sounding = false;
        bool holdPlay = false;
        std::optional<Completion> heldPlay;
        QString failStep; // "stop", "loop" or "play"
        // As the media player does: a stop while the play step is held makes that step fail.
        bool stopFailsHeldPlay = false;
    };

    // The record outlives the player (the ringtone owns the player).
    explicit ScriptedSoundPlayer(std::shared_ptr<Record> record) : _record(std::move(record)) { }

    QCoro::Task<> stop() override
    {
        _record->steps.append(QStringLiteral("stop"));
        _failIf(QStringLiteral("stop"));
        _record->sounding = false;
        co_return;
    }

    QCoro::Task<> setLooping() override
    {
        _record->steps.append(QStringLiteral("loop"));
        _failIf(QStringLiteral("loop"));
        co_return;
    }

    QCoro::Task<> play(QUrl sound) override
    {
        auto record = _record;
        record->steps.append(QStringLiteral("play ") + sound.toString());
        _failIf(QStringLiteral("play"));
        record->sounding = true;
        if (record->holdPlay) {
            record->heldPlay.emplace();
            const Completion held = *record->heldPlay;
            co_await held.wait();
            if (record->stopFailsHeldPlay && !record->sounding)
                throw std::runtime_error("playback did not start");
        }
    }

    // Lets a held play step complete.
    static void releasePlay(Record &record)
    {
        if (record.heldPlay)
            record.heldPlay->complete();
    }

private:
    void _failIf(const QString &step)
    {
        if (_record->failStep == step)
            throw std::runtime_error(("the player refused to " + step).toStdString());
    }

    std::shared_ptr<Record> _record;
};
