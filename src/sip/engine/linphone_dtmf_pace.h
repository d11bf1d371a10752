#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <memory>

namespace linphone {
class Call;
}
struct _MSTicker;

// When the stack is ready for the next digit of a call. The stack sends an RFC 2833 event (and
// an in-band tone) for 100 ms of its own media time and drops a digit handed to it while one is
// still going out; its media thread keeps that time, and on a busy machine it falls behind the
// wall clock. So a digit waits until the call's audio clock (the ticker that runs the audio
// stream, which advances only as the stack processes media) has moved on by the spacing since
// the last one, and the wall clock too. A call without a running audio stream goes by the wall
// clock alone, and so does one whose audio clock stood still for longer than a person waits
// for a key.
class LinphoneDtmfPace
{
public:
    static constexpr qint64 spacingMs = 150;
    static constexpr qint64 stillClockBoundMs = 2000;

    // A digit went to the stack now.
    void noteSent(const std::shared_ptr<linphone::Call> &call);
    // How long the next digit still waits (0: it may go now); while the audio clock lags,
    // the time until it is looked at again.
    qint64 remainingMs(const std::shared_ptr<linphone::Call> &call) const;
    // Whether the audio clock stood still past the bound since the last digit, so that the
    // wall clock decided.
    bool clockStoodStill(const std::shared_ptr<linphone::Call> &call) const;

private:
    struct AudioClock
    {
        _MSTicker *ticker = nullptr;
        std::uint64_t ms = 0;
    };
    static AudioClock _audioClock(const std::shared_ptr<linphone::Call> &call);
    // Media time still due, or 0 when the clock has moved on far enough or cannot tell.
    qint64 _mediaRemainingMs(const std::shared_ptr<linphone::Call> &call) const;

    QElapsedTimer _sentAt;
    AudioClock _sentClock;
};
