/*
 * Asks the hub to authorise a realtime channel subscription and turns every outcome into either
 * the "auth" text or none. Each none is logged with the channel, so callers never need to catch.
 */
#include "chat/services/chat_api_service.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/json_fields.h"
#include "utils/ordered_json_object.h"

namespace {
// The "auth" text of a 200 answer; none when the object holds no text there.
std::optional<QString> authFrom(const QJsonObject &body)
{
    // A missing "auth", or one that is a number or null, gives none, the same as a refused status.
    const QJsonValue auth = body.value(QStringLiteral("auth"));
    return auth.isString() ? std::optional<QString>(auth.toString()) : std::nullopt;
}
} // namespace

QCoro::Task<std::optional<QString>> ChatApiService::authorizeChannel(QString socketId,
                                                                     QString channelName)
{
    try {
        OrderedJsonObject body;
        body.insert(QStringLiteral("socket_id"), socketId)
                .insert(QStringLiteral("channel_name"), channelName);
        const HubResponse response =
                co_await _send("POST", QStringLiteral("/api/broadcasting/auth"), body);
        // Any status other than 200, including 201 or 204, is a refusal that is logged with its
        // status rather than thrown.
        if (response.statusCode() != 200) {
            DebugLogger::instance().log(
                    QString::fromUtf8(
                            "ChatApiService.authorizeChannel: broadcasting 認可に失敗 status=")
                    + QString::number(response.statusCode()) + QStringLiteral(" channel=")
                    + channelName + QString::fromUtf8("（購読しない）"));
            co_return std::nullopt;
        }
        co_return authFrom(_bodyObject(response));
    } catch (...) {
        DebugLogger::instance().log(
                QString::fromUtf8("ChatApiService.authorizeChannel: 認可リクエストで例外 channel=")
                        + channelName + QString::fromUtf8("（購読しない）"),
                errorText(std::current_exception()));
        co_return std::nullopt;
    }
}
