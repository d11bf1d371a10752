/*
 * Places room calls and reads a room's call target and conference participants, all under the
 * rooms-family path. A call counts as placed only on 202. Any other answer becomes an exception: a
 * known refusal "code" is thrown as a plain runtime error carrying a fixed user text, and anything
 * else as an ApiException built from the response.
 */
#include "chat/services/chat_api_service.h"
#include "utils/api_exception.h"
#include "utils/json_fields.h"
#include "utils/ordered_json_object.h"

#include <stdexcept>

namespace {

// The user text of a refused room call's "code"; none for a body without a known one.
std::optional<QString> roomCallCodeText(const QByteArray &body)
{
    // A body that is not a JSON object, or whose "code" is missing or not text, gives none, so the
    // caller falls back to ApiException.
    const std::optional<QJsonObject> object = JsonFields::bodyObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue code = object->value(QStringLiteral("code"));
    if (!code.isString())
        return std::nullopt;
    const QString name = code.toString();
    if (name == QLatin1String("no_room_number"))
        return QStringLiteral("このルームには電話番号が割り当てられていません。");
    if (name == QLatin1String("monthly_cap_exceeded"))
        return QStringLiteral("今月の通話上限に達したため発信できません。");
    if (name == QLatin1String("not_member"))
        return QStringLiteral("このルームのメンバーではありません。");
    if (name == QLatin1String("originate_failed"))
        return QStringLiteral("発信に失敗しました。時間をおいて再度お試しください。");
    return std::nullopt;
}

// A room call the hub did not accept: the code's own text, or the mapped refusal.
[[noreturn]] void throwRoomCallRefusal(const HubResponse &response)
{
    // The mapped text is used whatever the refused status is; an unlisted code such as "busy"
    // takes the ApiException path.
    if (const std::optional<QString> text = roomCallCodeText(response.body()))
        throw std::runtime_error(text->toStdString());
    throw ApiException::fromResponse(response);
}

} // namespace

QCoro::Task<CallTarget> ChatApiService::fetchCallTarget(qint64 roomId)
{
    const HubResponse response = co_await _get(_roomsPath(roomId) + QStringLiteral("/call-target"));
    ApiException::requireStatus(response, 200, 201);
    co_return CallTarget::fromJson(_bodyObject(response));
}

QCoro::Task<> ChatApiService::placeRoomCall(qint64 roomId, QString to)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("to"), to);
    const HubResponse response =
            co_await _send("POST", _roomsPath(roomId) + QStringLiteral("/calls"), body);
    // Even 200 or 201 counts as a refusal here, because only 202 succeeds.
    if (response.statusCode() != 202)
        throwRoomCallRefusal(response);
}

QCoro::Task<QList<ConferenceParticipant>> ChatApiService::fetchConferenceParticipants(qint64 roomId)
{
    const HubResponse response =
            co_await _get(_roomsPath(roomId) + QStringLiteral("/conference-participants"));
    ApiException::requireStatus(response, 200);
    co_return ConferenceParticipant::listFromResponse(_bodyObject(response));
}
