/*
 * Plays a sound on the default audio output and waits, bounded by startLimit, until the start
 * settles. The player and its output are built on the first play, and a looping choice made
 * earlier is applied then. The handlers are tied to a local context object, so they detach when
 * play returns; the player's final state decides between success and a thrown reason.
 */
#include "sip/media_sound_player.h"

#include "utils/completion.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <stdexcept>

namespace {

// Where a start ended: playing, or why not.
QString startProblem(const QMediaPlayer &player)
{
    // An error takes precedence over the playback state, and an empty error text is replaced with
    // a generic one.
    if (player.error() != QMediaPlayer::NoError)
        return player.errorString().isEmpty() ? QStringLiteral("playback error")
                                              : player.errorString();
    if (player.playbackState() != QMediaPlayer::PlayingState)
        return QStringLiteral("playback did not start");
    return QString();
}

} // namespace

MediaSoundPlayer::MediaSoundPlayer() = default;

QMediaPlayer &MediaSoundPlayer::_ensurePlayer()
{
    if (!_player) {
        _output = std::make_unique<QAudioOutput>();
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_output.get());
        // setLooping can run before any player exists; the flag carries that choice over.
        if (_looping)
            _player->setLoops(QMediaPlayer::Infinite);
    }
    return *_player;
}

QCoro::Task<> MediaSoundPlayer::stop()
{
    if (_player)
        _player->stop();
    co_return;
}

QCoro::Task<> MediaSoundPlayer::setLooping()
{
    _looping = true;
    if (_player)
        _player->setLoops(QMediaPlayer::Infinite);
    co_return;
}

QCoro::Task<> MediaSoundPlayer::play(QUrl sound)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        throw std::runtime_error("no audio output");
    QMediaPlayer &player = _ensurePlayer();
    _output->setDevice(QMediaDevices::defaultAudioOutput());
    const Completion settled;
    QObject context;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &context,
                     [&player, settled](QMediaPlayer::MediaStatus status) {
                         // Settles on buffered or invalid media, or as soon as the player is not
                         // playing, as after a stop or a failed start.
                         if (status == QMediaPlayer::BufferedMedia
                             || status == QMediaPlayer::InvalidMedia
                             || player.playbackState() != QMediaPlayer::PlayingState)
                             settled.complete();
                     });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &context,
                     [settled] { settled.complete(); });
    settled.completeAfter(startLimit);
    // The source is set only when it differs, so playing the same sound again reuses it.
    if (player.source() != sound)
        player.setSource(sound);
    player.play();
    // Media that is already buffered is judged at once, without waiting for a status change.
    if (player.mediaStatus() != QMediaPlayer::BufferedMedia)
        co_await settled.wait();
    const QString problem = startProblem(player);
    if (!problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
}
