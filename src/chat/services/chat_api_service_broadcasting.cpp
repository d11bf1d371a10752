#include "chat/services/chat_api_service.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {
const HubRequestOptions broadcastingHeaders{HubHeaderSet::json, true};

QJsonObject authorizationBody(const QString &socketId, const QString &channelName)
{
    QJsonObject body;
    body.insert(QStringLiteral("socket_id"), socketId);
    body.insert(QStringLiteral("channel_name"), channelName);
    return body;
}

// The "auth" text of a 200 answer; nothing when the body is not an object holding one. A body
// that is not JSON at all throws.
std::optional<QString> authFrom(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("FormatException: " + error.errorString().toStdString());
    const QJsonValue auth = document.object().value(QStringLiteral("auth"));
    if (!auth.isString())
        return std::nullopt;
    return auth.toString();
}

void logRefused(int status, const QString &channelName)
{
    DebugLogger::instance().log(
            QStringLiteral("ChatApiService.authorizeChannel: broadcasting 認可に失敗 status=")
            + QString::number(status) + QStringLiteral(" channel=") + channelName
            + QStringLiteral("（購読しない）"));
}

void logFailure(const QString &channelName, const std::exception_ptr &error)
{
    DebugLogger::instance().log(
            QStringLiteral("ChatApiService.authorizeChannel: 認可リクエストで例外 channel=")
                    + channelName + QStringLiteral("（購読しない）"),
            errorText(error));
}
} // namespace

QCoro::Task<std::optional<QString>> ChatApiService::authorizeChannel(QString socketId,
                                                                     QString channelName)
{
    std::exception_ptr failure;
    try {
        const QJsonObject body = authorizationBody(socketId, channelName);
        const HubResponse response = co_await _http().post(QStringLiteral("/api/broadcasting/auth"),
                                                           body, broadcastingHeaders);
        if (response.statusCode() != 200) {
            logRefused(response.statusCode(), channelName);
            co_return std::nullopt;
        }
        co_return authFrom(response.body());
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure(channelName, failure);
    co_return std::nullopt;
}
