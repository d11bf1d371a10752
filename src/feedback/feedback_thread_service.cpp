#include "feedback/feedback_thread_service.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/json_fields.h"

#include <QJsonObject>

namespace {
// The "unread" of a 200 answer: a number truncated to an integer; absent or null is 0.
int readUnread(const QByteArray &body)
{
    const QJsonObject object =
            JsonFields::requireBodyObject(body, JsonFields::NotJson::formatException);
    return JsonFields::int32(object, QStringLiteral("unread")).value_or(0);
}
} // namespace

HubHttp &FeedbackThreadService::_http()
{
    static HubHttp http;
    return http;
}

void FeedbackThreadService::_log(const QString &line)
{
    DebugLogger::instance().log(QStringLiteral("feedback-thread: ") + line);
}

QCoro::Task<int> FeedbackThreadService::unreadCount()
{
    try {
        const HubResponse response =
                co_await _http().get(QStringLiteral("/api/feedback/unread-count"),
                                     HubRequestOptions(HubHeaderSet::acceptOnly, true));
        if (response.statusCode() != 200) {
            _log(QStringLiteral("未読数の取得に失敗 status=")
                 + QString::number(response.statusCode()));
            co_return 0;
        }
        const int unread = readUnread(response.body());
        _log(QStringLiteral("未読数を取得 unread=") + QString::number(unread));
        co_return unread;
    } catch (...) {
        _log(QStringLiteral("未読数の取得で例外: ") + errorText(std::current_exception()));
        co_return 0;
    }
}
