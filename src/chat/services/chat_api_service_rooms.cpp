/*
 * Talks to the hub about chat rooms, direct messages and their members: listing, creating and
 * entering rooms, adding and removing members and admins, marking a room read and counting unread
 * messages. Each method awaits one request, passes its status to ApiException::requireStatus with
 * 200 and 201, then reads the JSON body. The room list fetch is shared. fetchRooms registers a
 * RoomsFetch in a static slot, and fetchRoomsShared joins that fetch while it runs for the current
 * session instead of asking the hub again. A joiner gets the same rooms or the same exception as
 * the caller that started the fetch.
 */
#include "chat/models/chat_json.h"
#include "chat/services/chat_api_service.h"
#include "utils/api_exception.h"
#include "utils/completion.h"
#include "utils/ordered_json_object.h"
#include "utils/session_token.h"
#include "variant/app_variant.h"

#include <QUrlQuery>

namespace {

// The object under `key`, or the whole body when the key is missing or null.
QJsonObject objectOrWhole(const QJsonObject &body, const QString &key)
{
    return JsonFields::object(body, key).value_or(body);
}

// "owner_user_id" of the body's "room": an integer, or a numeric text; anything else is none.
std::optional<qint64> ownerUserIdFrom(const QJsonObject &body)
{
    const QJsonValue room = body.value(QStringLiteral("room"));
    // A "room" that is missing or not an object gives none rather than throwing, so fetchRoomUsers
    // still succeeds without an owner.
    if (!room.isObject())
        return std::nullopt;
    return ChatJson::intOrNumericText(room.toObject(), QStringLiteral("owner_user_id"));
}

// The {"user_id": id} body shared by startDm, addUserToRoom and addAdminToRoom.
OrderedJsonObject userIdBody(qint64 userId)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("user_id"), userId);
    return body;
}

} // namespace

namespace {

// The room list fetch on its way, which fetchRoomsShared() joins while the session that
// started it is still held.
struct RoomsFetch
{
    // Captured when the fetch is made, so a fetch started before a logout keeps the old session
    // and fetchRoomsShared refuses to join it.
    quint64 session = SessionToken::instance().session();
    // Completed only after rooms or failure is set, so a joiner that wakes on it sees the final
    // result.
    Completion done;
    QList<ChatRoom> rooms;
    std::exception_ptr failure;
};

std::shared_ptr<RoomsFetch> &roomsFetchOnItsWay()
{
    // Holds at most the newest fetch; joiners keep their own shared_ptr, so a fetch stays alive
    // after this slot is reset or replaced.
    static std::shared_ptr<RoomsFetch> fetch;
    return fetch;
}

QList<ChatRoom> roomsOf(const RoomsFetch &fetch)
{
    // A failed fetch rethrows the same stored exception to its starter and to each joiner.
    if (fetch.failure)
        std::rethrow_exception(fetch.failure);
    return fetch.rooms;
}

} // namespace

QCoro::Task<QList<ChatRoom>> ChatApiService::fetchRooms()
{
    const auto fetch = std::make_shared<RoomsFetch>();
    // Registering before the first await lets a fetchRoomsShared that starts while this request
    // runs find and join it; a newer fetchRooms replaces it here.
    roomsFetchOnItsWay() = fetch;
    try {
        const HubResponse response = co_await _get(QStringLiteral("/api/chat/room"));
        ApiException::requireStatus(response, 200, 201);
        fetch->rooms =
                ChatJson::requiredRecords<ChatRoom>(_bodyObject(response), QStringLiteral("rooms"));
    } catch (...) {
        fetch->failure = std::current_exception();
    }
    // Cleared only when the slot still holds this fetch; a newer one registered meanwhile stays
    // for its own joiners.
    if (roomsFetchOnItsWay() == fetch)
        roomsFetchOnItsWay().reset();
    fetch->done.complete();
    co_return roomsOf(*fetch);
}

QCoro::Task<QList<ChatRoom>> ChatApiService::fetchRoomsShared()
{
    const std::shared_ptr<RoomsFetch> running = roomsFetchOnItsWay();
    // A fetch of an earlier session (another user's, before a logout) is never joined.
    const bool joinable = running && running->session == SessionToken::instance().session();
    // With no fetch running, or only one from another session, a new fetch is started, and later
    // callers can join it.
    if (!joinable) {
        QList<ChatRoom> fetched = co_await fetchRooms();
        co_return fetched;
    }
    co_await running->done.wait();
    co_return roomsOf(*running);
}

QCoro::Task<QList<DmRoom>> ChatApiService::fetchDmRooms()
{
    const HubResponse response = co_await _get(QStringLiteral("/api/chat/dm"));
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<DmRoom>(_bodyObject(response), QStringLiteral("dms"));
}

QCoro::Task<ChatRoom> ChatApiService::createRoom(QString name)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("name"), name)
            .insert(QStringLiteral("flavor"), AppVariant::currentName());
    const HubResponse response = co_await _send("POST", QStringLiteral("/api/chat/room"), body);
    ApiException::requireStatus(response, 200, 201);
    co_return ChatRoom::fromJson(_bodyObject(response));
}

QCoro::Task<ChatRoom> ChatApiService::enterRoom(qint64 roomId)
{
    const HubResponse response = co_await _get(_roomPath(roomId));
    ApiException::requireStatus(response, 200, 201);
    // The room may come wrapped under "room" or as the body itself; both parse.
    co_return ChatRoom::fromJson(objectOrWhole(_bodyObject(response), QStringLiteral("room")));
}

QCoro::Task<DmRoom> ChatApiService::startDm(qint64 userId)
{
    const HubResponse response =
            co_await _send("POST", QStringLiteral("/api/chat/dm"), userIdBody(userId));
    ApiException::requireStatus(response, 200, 201);
    const std::optional<QJsonObject> room =
            JsonFields::object(_bodyObject(response), QStringLiteral("room"));
    // Unlike enterRoom, a reply without a "room" object is a type error here.
    if (!room)
        throw JsonFields::typeError(QStringLiteral("room"), "an object");
    co_return DmRoom::fromJson(*room);
}

QCoro::Task<RoomUsers> ChatApiService::fetchRoomUsers(qint64 roomId)
{
    const HubResponse response = co_await _get(_roomPath(roomId) + QStringLiteral("/users"));
    ApiException::requireStatus(response, 200, 201);
    const QJsonObject body = _bodyObject(response);
    RoomUsers result;
    result.users = ChatJson::requiredRecords<User>(body, QStringLiteral("users"));
    result.ownerUserId = ownerUserIdFrom(body);
    co_return result;
}

QCoro::Task<User> ChatApiService::fetchRoomUser(qint64 roomId, qint64 userId)
{
    const HubResponse response =
            co_await _get(_roomPath(roomId) + QStringLiteral("/users/") + QString::number(userId));
    ApiException::requireStatus(response, 200, 201);
    co_return User::fromJson(_bodyObject(response));
}

QCoro::Task<> ChatApiService::addUserToRoom(qint64 roomId, qint64 userId)
{
    const HubResponse response = co_await _send(
            "POST", _roomPath(roomId) + QStringLiteral("/users"), userIdBody(userId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::inviteByEmailOrPhone(qint64 roomId, QString identifier)
{
    OrderedJsonObject body;
    body.insert(QStringLiteral("identifier"), identifier.trimmed());
    // This path is built from "/api/rooms/" directly, not from _roomPath; room 42 gives
    // "/api/rooms/42/invite". The identifier is trimmed before sending.
    const HubResponse response = co_await _send(
            "POST",
            QStringLiteral("/api/rooms/") + QString::number(roomId) + QStringLiteral("/invite"),
            body);
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::markRoomRead(qint64 roomId)
{
    // The read mark carries an empty JSON object as its body.
    const HubResponse response = co_await _send("POST", _roomPath(roomId) + QStringLiteral("/read"),
                                                OrderedJsonObject());
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<int> ChatApiService::fetchChatUnreadCount()
{
    QUrlQuery query;
    // The count is asked for the running app variant only, passed as the "flavor" query item, the
    // same value createRoom sends.
    query.addQueryItem(QStringLiteral("flavor"), AppVariant::currentName());
    const HubResponse response =
            co_await _getQuery(QStringLiteral("/api/chat/unread-count"), query);
    ApiException::requireStatus(response, 200, 201);
    // When the int32 reading of "unread_count" gives none, the count is 0.
    co_return JsonFields::int32(_bodyObject(response), QStringLiteral("unread_count")).value_or(0);
}

QCoro::Task<> ChatApiService::removeUserFromRoom(qint64 roomId, qint64 userId)
{
    const HubResponse response = co_await _delete(_roomPath(roomId) + QStringLiteral("/users/")
                                                  + QString::number(userId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::addAdminToRoom(qint64 roomId, qint64 userId)
{
    const HubResponse response = co_await _send(
            "POST", _roomPath(roomId) + QStringLiteral("/admins"), userIdBody(userId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<> ChatApiService::removeAdminFromRoom(qint64 roomId, qint64 userId)
{
    const HubResponse response = co_await _delete(_roomPath(roomId) + QStringLiteral("/admins/")
                                                  + QString::number(userId));
    ApiException::requireStatus(response, 200, 201);
}

QCoro::Task<QList<OrganizationMember>> ChatApiService::fetchOrganizationMembers()
{
    const HubResponse response = co_await _get(QStringLiteral("/api/me/organization/users"));
    ApiException::requireStatus(response, 200, 201);
    co_return ChatJson::records<OrganizationMember>(_bodyObject(response),
                                                    QStringLiteral("members"));
}
