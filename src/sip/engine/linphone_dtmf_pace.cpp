#include "sip/engine/linphone_dtmf_pace.h"

#include "sip/engine/linphone_call_stream.h"

#include <linphone++/linphone.hh>
#include <mediastreamer2/msticker.h>

#include <algorithm>

namespace {
// How soon a lagging audio clock is looked at again.
constexpr qint64 clockLookMs = 10;
} // namespace

LinphoneDtmfPace::AudioClock
LinphoneDtmfPace::_audioClock(const std::shared_ptr<linphone::Call> &call)
{
    if (!call)
        return {};
    MediaStream *stream = linphone_call_get_stream(call->cPtr(), LinphoneStreamTypeAudio);
    if (!stream || !stream->sessions.ticker)
        return {};
    MSTicker *ticker = stream->sessions.ticker;
    // The media thread advances the time under this lock, between its ticks.
    ms_mutex_lock(&ticker->lock);
    const std::uint64_t ms = ticker->time;
    ms_mutex_unlock(&ticker->lock);
    return {ticker, ms};
}

void LinphoneDtmfPace::noteSent(const std::shared_ptr<linphone::Call> &call)
{
    _sentAt.start();
    _sentClock = _audioClock(call);
}

qint64 LinphoneDtmfPace::_mediaRemainingMs(const std::shared_ptr<linphone::Call> &call) const
{
    if (!_sentClock.ticker)
        return 0;
    const AudioClock now = _audioClock(call);
    // Another stream (the call was held and resumed) starts with nothing going out.
    if (now.ticker != _sentClock.ticker)
        return 0;
    const auto moved = qint64(now.ms - _sentClock.ms);
    return std::max<qint64>(0, spacingMs - moved);
}

bool LinphoneDtmfPace::clockStoodStill(const std::shared_ptr<linphone::Call> &call) const
{
    return _sentAt.isValid() && _sentAt.elapsed() >= stillClockBoundMs
            && _mediaRemainingMs(call) > 0;
}

qint64 LinphoneDtmfPace::remainingMs(const std::shared_ptr<linphone::Call> &call) const
{
    if (!_sentAt.isValid())
        return 0;
    const qint64 wall = std::max<qint64>(0, spacingMs - _sentAt.elapsed());
    if (wall > 0)
        return wall;
    if (clockStoodStill(call))
        return 0;
    return std::min(_mediaRemainingMs(call), clockLookMs);
}
