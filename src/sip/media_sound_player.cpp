#include "sip/media_sound_player.h"

#include "utils/completion.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

#include <stdexcept>

namespace {

// Where a start ended: playing, or why not.
QString startProblem(const QMediaPlayer &player)
{
    if (player.error() != QMediaPlayer::NoError)
        return player.errorString().isEmpty() ? QStringLiteral("playback error")
                                              : player.errorString();
    if (player.playbackState() != QMediaPlayer::PlayingState)
        return QStringLiteral("playback did not start");
    return QString();
}

} // namespace

MediaSoundPlayer::MediaSoundPlayer()
{
    _player.setAudioOutput(&_output);
}

QCoro::Task<> MediaSoundPlayer::stop()
{
    _player.stop();
    co_return;
}

QCoro::Task<> MediaSoundPlayer::setLooping()
{
    _player.setLoops(QMediaPlayer::Infinite);
    co_return;
}

QCoro::Task<> MediaSoundPlayer::play(QUrl sound)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        throw std::runtime_error("no audio output");
    _output.setDevice(QMediaDevices::defaultAudioOutput());
    const Completion settled;
    QObject context;
    QObject::connect(&_player, &QMediaPlayer::mediaStatusChanged, &context,
                     [this, settled](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::BufferedMedia
                             || status == QMediaPlayer::InvalidMedia
                             || _player.playbackState() != QMediaPlayer::PlayingState)
                             settled.complete();
                     });
    QObject::connect(&_player, &QMediaPlayer::errorOccurred, &context,
                     [settled] { settled.complete(); });
    QTimer::singleShot(startLimit, &context, [settled] { settled.complete(); });
    if (_player.source() != sound)
        _player.setSource(sound);
    _player.play();
    if (_player.mediaStatus() != QMediaPlayer::BufferedMedia)
        co_await settled.wait();
    const QString problem = startProblem(_player);
    if (!problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
}
