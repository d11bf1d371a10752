#pragma once

#include "utils/hub_response.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class QNetworkReply;
class QTimer;

// One hub request from the moment Qt takes it to its answer, or to the cut that leaves none:
// the bounds it runs under, why it was cut, and the answer, whose body is taken as it arrives.
//
// A read is bounded as a whole: `deadline` from its start, and `transferTimeout` without any
// transfer. A change (a request that alters something on the hub) is bounded in three steps:
// while its request goes out (the deadline and the time without transfer), then while the hub
// handles it (`answerWait` from the moment its whole request is out to the first byte of its
// answer), then while its answer comes (the deadline and the time without transfer again, from
// the answer's start). Whatever ends it, the exchange knows whether its whole request went
// out: until it did, the hub cannot hold it.
class HubExchange : public QObject
{
    Q_OBJECT

public:
    struct Bounds
    {
        std::chrono::milliseconds transferTimeout;
        std::chrono::milliseconds deadline;
        qint64 sizeLimit;
        // Set for a change: how long its answer may take to begin once its request is out.
        std::optional<std::chrono::milliseconds> answerWait = std::nullopt;
        // The size of the request's body (0 when it has none).
        qint64 requestBodySize = 0;
        // For a change whose request may take longer than its answer (an upload): the
        // deadline of its answer, from the answer's start; otherwise `deadline`.
        std::optional<std::chrono::milliseconds> answerDeadline = std::nullopt;
    };

    // Why the exchange was stopped here, if it was.
    enum class Cut { none, deadline, stalled, unanswered, tooLarge };

    // Watches `reply` (and lives as long as it, as its child) from now on.
    HubExchange(QNetworkReply *reply, const Bounds &bounds);

    // Whether the whole request may have gone out: Qt took its whole body (or it has none),
    // its answer began, or, for a read, Qt said it went. Until then the hub cannot hold it.
    bool requestWritten() const { return _requestWritten; }
    Cut cut() const { return _cut; }

    // Once the reply has finished: the answer for any HTTP status, or the NetworkException of
    // a request that got none (neverSent when its whole request had not gone out, or when the
    // connection could not be made).
    HubResponse result();

private:
    void _onRequestProgress(qint64 sent);
    void _onRequestWritten();
    void _onAnswerBegins();
    // The one place where the answer's body passes, as it arrives: it is taken over at once,
    // and the reply's own buffer stays small, so that the network side stops reading while the
    // body is not taken (and an answer cut at its limit costs no more than the limit).
    void _takeArrivedBody();
    void _stop(Cut why);
    bool _isChange() const { return _bounds.answerWait.has_value(); }

    QPointer<QNetworkReply> _reply;
    Bounds _bounds;
    QTimer *_deadline = nullptr;
    QTimer *_stall = nullptr;
    QTimer *_unanswered = nullptr;
    Cut _cut = Cut::none;
    bool _requestWritten = false;
    bool _answering = false;
    QByteArray _body;
};
