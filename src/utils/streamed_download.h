#pragma once

#include "utils/hub_response.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// A GET whose answer is read as it arrives, on the download thread (never the window's), into
// a body that grows with what came (no room is made for the length the answer announces), and
// that may be judged as it grows: a judge that refuses what the first bytes tell stops the
// transfer there, and one that tells how large the whole can be lowers its limit. An announced
// length above the limit stops it at once.
//
// The download thread runs no app logic: it reads the network and asks the judge, a pure
// function of the bytes. It goes with the application object.
class StreamedDownload
{
public:
    struct Bounds
    {
        // Without any transfer (the connection, the answer's start, any further bytes).
        std::chrono::milliseconds transferTimeout;
        // For the whole answer.
        std::chrono::milliseconds deadline;
        // The most body bytes.
        qint64 sizeLimit;
    };

    // What a judge says of the body of a 200 as far as it came.
    struct Verdict
    {
        // Not empty: the body is refused for this, and the transfer stops.
        QString refusal;
        // Lowers the size limit.
        std::optional<qint64> sizeLimit;
        // Nothing more of the body changes the verdict: the judge is not asked again.
        bool decided = false;
    };
    // Called on the download thread with the whole body so far, at sizes that double, and once
    // more with all of it (`whole`) when it was never decided: it must be pure (no object of
    // the app touched).
    using Judge = std::function<Verdict(const QByteArray &body, bool whole)>;

    struct Answer
    {
        int status = 0;
        HubResponse::Headers headers;
        // What was read; cut short when the transfer was stopped.
        QByteArray body;
        // The judge refused the body.
        QString refusal;
        // The body passed the size limit in force (`sizeLimit`), or announced a length above it.
        bool tooLarge = false;
        qint64 sizeLimit = 0;

        HubResponse response() const { return HubResponse(status, body, headers); }
    };

    // The answer, whatever its status, or a stop (refused, too large). Throws NetworkException
    // when no HTTP answer arrives, the transfer stalls or the deadline passes
    // (Kind::timeout). The request's own settings (headers, redirect policy, priority) are kept.
    static QCoro::Task<Answer> get(QNetworkRequest request, Bounds bounds, Judge judge = {});
    // The same without a judge, a body past the limit thrown as Kind::answerTooLarge.
    static QCoro::Task<HubResponse> fetch(QNetworkRequest request, Bounds bounds);
};
