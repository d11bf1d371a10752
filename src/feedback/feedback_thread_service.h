#pragma once

#include "feedback/feedback_thread.h"
#include "feedback/feedback_thread_summary.h"
#include "utils/picked_file.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

// The hub's feedback threads: the user's reports and the support team's answers. Every outcome
// is logged with "feedback-thread: " in front.
class FeedbackThreadService
{
public:
    static constexpr int maxScreenshots = 3;

    // GET /api/feedback: the user's threads in the hub's order. Anything but a 200 with a
    // list of well-formed threads fails with "お問い合わせ履歴を取得できませんでした".
    static QCoro::Task<QList<FeedbackThreadSummary>> list();
    // GET /api/feedback/<id>. Anything but a 200 with a well-formed thread fails with
    // "お問い合わせを取得できませんでした".
    static QCoro::Task<FeedbackThread> show(qint64 id);
    // POST /api/feedback/<id>/reply as a multipart form: "body", "debug_log" when given and not
    // empty, and the first three screenshots as "screenshots[]". A 413 fails with
    // "添付のサイズが大きすぎます", any other refusal with a request to try again later.
    static QCoro::Task<> reply(qint64 id, QString body, std::optional<QString> debugLog,
                               QList<PickedFile> screenshots);
    // How many thread replies the signed-in user has not read. Never fails: any trouble
    // gives 0 and a log line.
    static QCoro::Task<int> unreadCount();

    // A response body for a log line: its first 300 characters and "…" when longer.
    static QString head(const QString &body);

private:
    static HubHttp &_http();
};
