/*
 * Plays a URL through a QMediaPlayer whose audio output is its child, and turns the start of
 * playback into something a caller awaits. playUrl throws when the system has no audio output;
 * otherwise it puts a StartWatch on the player, starts playback and awaits the watch's Completion.
 * An empty answer means the sound began; any text is thrown as a runtime_error. stop only halts
 * the player.
 */
#include "utils/media_audio_player.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <stdexcept>

namespace {

// Watches one start of playback: answers an empty text once the sound plays, or why it does
// not. Lives on the player, so that it goes with it.
class StartWatch : public QObject
{
public:
    StartWatch(QMediaPlayer *player, std::chrono::milliseconds timeout) : QObject(player)
    {
        connect(player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    // Buffering, buffered and ended all count as started, so a sound that ends
                    // before it is seen still succeeds; any other status gives no answer and
                    // leaves it to an error or the timeout.
                    if (status == QMediaPlayer::BufferingMedia
                        || status == QMediaPlayer::BufferedMedia
                        || status == QMediaPlayer::EndOfMedia)
                        _done.complete(QString());
                    else if (status == QMediaPlayer::InvalidMedia)
                        _done.complete(QStringLiteral("invalid media"));
                });
        connect(player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &reason) {
                    _done.complete(reason.isEmpty() ? QStringLiteral("media error") : reason);
                });
        // This is the text playUrl throws if neither a status nor an error answers first.
        _done.completeAfter(timeout, QStringLiteral("the sound did not start"));
    }

    // The player went before the sound began: nothing more to report.
    ~StartWatch() override { _done.complete(QString()); }

    const Completion &done() const { return _done; }

private:
    Completion _done;
};

QString noOutputLine(const QUrl &url)
{
    return QString::fromUtf8("MediaAudioPlayer: 音声出力が無いため再生しません url=")
            + url.toString();
}

} // namespace

MediaAudioPlayer::MediaAudioPlayer()
    : _player(new QMediaPlayer), _output(new QAudioOutput(_player.data()))
{
    _player->setAudioOutput(_output);
}

// Deleting the player also deletes its output and any StartWatch, whose destructor answers with an
// empty text, so a waiting playUrl resumes without an error.
MediaAudioPlayer::~MediaAudioPlayer()
{
    // Ends a sound that still plays.
    delete _player.data();
}

QCoro::Task<> MediaAudioPlayer::stop()
{
    if (_player)
        _player->stop();
    co_return;
}

QCoro::Task<> MediaAudioPlayer::playUrl(QUrl url)
{
    // Checked before the player is touched: without an output device nothing plays, and the caller
    // gets an exception after the log line.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        DebugLogger::instance().log(noOutputLine(url));
        throw std::runtime_error("no audio output");
    }
    if (!_player)
        co_return;
    const QPointer<StartWatch> watch = new StartWatch(_player, startTimeout);
    // Copied into the coroutine because the watch may be deleted with the player while waiting; as
    // a QPointer it then reads null, and the later delete does nothing.
    const Completion done = watch->done();
    _player->setSource(url);
    // Rewinds, so that a source that is already set, such as the same URL played again, starts
    // from the beginning.
    _player->setPosition(0);
    _player->play();
    const QVariant answer = co_await done.wait();
    delete watch.data();
    // For example, an answer of "invalid media" becomes runtime_error("invalid media"), while an
    // empty text returns normally.
    const QString failure = answer.toString();
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}
