#include "feedback/feedback_thread_service.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
// The "unread" of a 200 answer: a number truncated to an integer; absent or null is 0.
int readUnread(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("FormatException: " + error.errorString().toStdString());
    if (!document.isObject())
        throw std::runtime_error("type error: the response body is not a JSON object");
    const QJsonValue unread = document.object().value(QStringLiteral("unread"));
    if (unread.isUndefined() || unread.isNull())
        return 0;
    if (!unread.isDouble())
        throw std::runtime_error("type error: \"unread\" is not a number");
    const double truncated = std::trunc(unread.toDouble());
    if (truncated > std::numeric_limits<int>::max() || truncated < std::numeric_limits<int>::min())
        throw std::runtime_error("range error: \"unread\" is out of range");
    return int(truncated);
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
            _log(QStringLiteral("未読数の取得に失敗 status=") +
                 QString::number(response.statusCode()));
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
