#pragma once

#include "sip/engine/engine_vocabulary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// The OPTIONS keep-alive of a line: an OPTIONS request to the line's server at each interval,
// sent through the line's own SIP provider (its socket over UDP, its connection over TCP and
// TLS, so that it keeps the NAT binding and the connection of the registration open), and the
// server's answer watched. A ping that stays unanswered tells a registrar that stopped
// answering; REGISTER then goes out only at the registration's own refresh.
//
// The request is sent without a transaction of the stack's (which would hand its outcome to the
// stack's own handlers, written for the stack's requests only); over UDP it is sent again, with
// the same branch, until answered or given up. The answer comes back to a listener of its own on
// the provider; the stack sees it as a stray answer and drops it.
class LinphoneOptionsPing
{
public:
    struct Target
    {
        QString serverHost;
        int serverPort = 0;
        TransportType transport = TransportType::udp;
        QString username;
        QString domain;
        QString userAgent;
    };

    enum class Outcome {
        none,
        // A ping went unanswered for the wait (reported once, until an answer comes).
        lost,
        // The server answered again after a loss.
        back,
    };

    // A ping is answered within half the interval, up to this long.
    static constexpr qint64 longestWaitMs = 16000;

    // `provider` is the line's belle-sip provider (belle_sip_provider_t); none: nothing is sent.
    LinphoneOptionsPing(void *provider, Target target, int intervalSeconds);
    ~LinphoneOptionsPing();
    LinphoneOptionsPing(const LinphoneOptionsPing &) = delete;
    LinphoneOptionsPing &operator=(const LinphoneOptionsPing &) = delete;

    // Sends what is due and tells what changed; called as the stack is iterated.
    Outcome poll();
    // The first ping goes out one interval from now (the registration just succeeded).
    void restart();
    // Pings sent so far.
    int sent() const { return _sent; }

    // A final answer with this Call-ID arrived (from the provider's listener).
    void noteAnswer(const QByteArray &callId);

private:
    void _send(bool again);

    void *_provider = nullptr;
    void *_listener = nullptr;
    Target _target;
    qint64 _intervalMs = 0;
    qint64 _waitMs = 0;
    // Since the last ping went out first (invalid before the first).
    QElapsedTimer _since;
    // Since the pending ping was last sent (again).
    QElapsedTimer _lastSent;
    qint64 _resendAfterMs = 0;
    // The Call-ID of the ping waiting for its answer; empty when none waits.
    QByteArray _pendingCallId;
    void *_pendingRequest = nullptr;
    bool _answered = false;
    bool _lost = false;
    int _sent = 0;
};
