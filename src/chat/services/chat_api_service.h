#pragma once

#include "chat/models/call_target.h"
#include "chat/models/chat_room.h"
#include "chat/models/chat_webhook.h"
#include "chat/models/conference_participant.h"
#include "chat/models/dm_room.h"
#include "chat/models/message.h"
#include "chat/models/message_reaction.h"
#include "chat/models/messages_page.h"
#include "chat/models/organization_member.h"
#include "chat/models/room_ai_agent_config.h"
#include "chat/models/room_ai_agent_save_result.h"
#include "chat/models/room_device.h"
#include "chat/models/room_file.h"
#include "chat/models/room_phone_number_info.h"
#include "chat/models/room_telephony_info.h"
#include "chat/models/room_users.h"
#include "chat/models/user.h"
#include "chat/services/message_send_options.h"
#include "chat/services/room_schedule_update.h"
#include "chat/services/room_telephony_settings_update.h"
#include "utils/hub_response.h"
#include "utils/picked_file.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <optional>

class HubHttp;
class OrderedJsonObject;
class QUrlQuery;

// The hub's chat REST API: rooms, direct messages, messages and their pages, uploads, edits,
// reactions, read marks, search, the unread total, room calls, the realtime channel's
// authorisation, attachment downloads, members and admins, the organisation's users, room
// devices, room files, the rooms' own settings (name, icon, notifications, deletion), their
// telephony settings, business hours, announce sound and AI agent, phone and fax number
// requests and webhooks.
//
// Requests carry the JSON header set (uploads and downloads "Accept" alone) and, while a token
// is held, the bearer token, read when each request is built. A refused status throws ApiException
// with the hub's text; a body of the wrong shape throws a type error and a body that is not JSON a
// "FormatException: ", both InternalErrors; a hub that cannot be reached a NetworkException.
// Nothing is retried.
class ChatApiService
{
public:
    // The hub base URL every path is appended to.
    static QString baseUrl();
    // How long a request may go without any transfer before it fails (30 s; tests shorten it).
    static void setTransferTimeout(std::chrono::milliseconds timeout);

    // "Accept: application/json" and the bearer token while one is held: the headers of
    // uploads, downloads and hub images. Only ever pair them with a hub URL; imageRequest()
    // does that check.
    static HubResponse::Headers imageHeaders();
    // The hub's image proxy for an attachment path: "/api/image/" followed by the path
    // percent-encoded as one component (a slash becomes %2F, a blank %20).
    static QString imageProxyUrl(const QString &attachmentPath);
    // Whether an image or avatar URL the hub handed out may be loaded: http or https on any
    // host, without user info. Anything else (file:, qrc:, data:, a relative URL) is refused.
    static bool isLoadableImageUrl(const QUrl &url);
    // The request that loads a hub image: none for a URL isLoadableImageUrl() refuses; the
    // bearer token only when the URL lies under the hub base URL.
    static std::optional<QNetworkRequest> imageRequest(const QUrl &url);
    // "image" for .png, .jpg, .jpeg, .gif and .webp, "pdf" for .pdf, otherwise "file",
    // whatever the case of the name.
    static QString guessAttachmentType(const QString &fileName);

    // Rooms and members.

    // GET /api/chat/room: the list "rooms" (required).
    static QCoro::Task<QList<ChatRoom>> fetchRooms();
    // The answer of the room list fetch on its way when there is one started in the session
    // now held (the screens that load the list at start share one request), otherwise a new
    // fetchRooms(): a login after a logout never joins the previous user's request. Not for a
    // list that must show a change just made.
    static QCoro::Task<QList<ChatRoom>> fetchRoomsShared();
    // GET /api/chat/dm: the list "dms"; none without it.
    static QCoro::Task<QList<DmRoom>> fetchDmRooms();
    // POST /api/chat/room {"name", "flavor"}: the created room read from the whole body.
    static QCoro::Task<ChatRoom> createRoom(QString name);
    // GET /api/chat/room/<id>: the body's "room", or the whole body without one.
    static QCoro::Task<ChatRoom> enterRoom(qint64 roomId);
    // POST /api/chat/dm {"user_id"}: the body's "room" (required).
    static QCoro::Task<DmRoom> startDm(qint64 userId);
    // GET /api/chat/room/<id>/users: "users" (required) and "room"'s "owner_user_id" when it
    // is an integer or a numeric text.
    static QCoro::Task<RoomUsers> fetchRoomUsers(qint64 roomId);
    // GET /api/chat/room/<id>/users/<userId>: the member read from the whole body.
    static QCoro::Task<User> fetchRoomUser(qint64 roomId, qint64 userId);
    // POST /api/chat/room/<id>/users {"user_id"}.
    static QCoro::Task<> addUserToRoom(qint64 roomId, qint64 userId);
    // DELETE /api/chat/room/<id>/users/<userId>.
    static QCoro::Task<> removeUserFromRoom(qint64 roomId, qint64 userId);
    // POST /api/chat/room/<id>/admins {"user_id"}.
    static QCoro::Task<> addAdminToRoom(qint64 roomId, qint64 userId);
    // DELETE /api/chat/room/<id>/admins/<userId>.
    static QCoro::Task<> removeAdminFromRoom(qint64 roomId, qint64 userId);
    // GET /api/me/organization/users: the list "members"; none without it.
    static QCoro::Task<QList<OrganizationMember>> fetchOrganizationMembers();
    // POST /api/rooms/<id>/invite {"identifier"}, the identifier trimmed.
    static QCoro::Task<> inviteByEmailOrPhone(qint64 roomId, QString identifier);
    // POST /api/chat/room/<id>/read with the body "{}".
    static QCoro::Task<> markRoomRead(qint64 roomId);
    // GET /api/chat/unread-count?flavor=<flavour>: "unread_count" truncated (absent: 0); a
    // count that is not a number within the int range throws.
    static QCoro::Task<int> fetchChatUnreadCount();

    // Room devices: the desk phones that ring when a room is called.

    // GET /api/chat/room/<id>/devices: the list "devices"; none without it.
    static QCoro::Task<QList<RoomDevice>> fetchRoomDevices(qint64 roomId);
    // GET /api/chat/room/<id>/device-candidates: the devices that can be attached ("devices").
    static QCoro::Task<QList<RoomDevice>> fetchRoomDeviceCandidates(qint64 roomId);
    // POST /api/chat/room/<id>/devices {"device_id"}.
    static QCoro::Task<> addDeviceToRoom(qint64 roomId, qint64 deviceId);
    // DELETE /api/chat/room/<id>/devices/<deviceId>.
    static QCoro::Task<> removeDeviceFromRoom(qint64 roomId, qint64 deviceId);
    // PUT /api/chat/room/<id>/devices/<deviceId>/ring {"ring"}.
    static QCoro::Task<> setRoomDeviceRing(qint64 roomId, qint64 deviceId, bool ring);

    // Messages.

    // How many messages one page holds (the hub's "per_page").
    static constexpr int messagePageSize = 50;
    // GET /api/chat/room/<id>/messages?per_page=50&page=<page>: "messages" → "data" (both
    // required), and "storage_quota" when it is an object.
    static QCoro::Task<MessagesPage> fetchMessagesPage(qint64 roomId, int page = 1);
    // As fetchMessagesPage(), the messages only.
    static QCoro::Task<QList<Message>> fetchMessages(qint64 roomId, int page);
    // POST /api/chat/send with "room_id", "message", then "reply_to_message_id", "notify_now",
    // "notify_at", "mentions" and "mention_all" only when set: the stored message, read from
    // the body's "data" or the whole body.
    static QCoro::Task<Message> sendMessage(qint64 roomId, QString text,
                                            std::optional<qint64> replyToMessageId,
                                            MessageSendOptions options = MessageSendOptions());
    // As sendMessage(), with "attachments" after "message".
    static QCoro::Task<Message>
    sendMessageWithAttachments(qint64 roomId, QString text, QList<Attachment> attachments,
                               std::optional<qint64> replyToMessageId,
                               MessageSendOptions options = MessageSendOptions());
    // PUT /api/chat/messages/<id> {"content", "attachments"}: the edited message.
    static QCoro::Task<Message> updateMessage(qint64 messageId, QString content,
                                              QList<Attachment> attachments);
    // DELETE /api/chat/messages/<id>.
    static QCoro::Task<> deleteMessage(qint64 messageId);
    // POST /api/messages/<id>/reactions/toggle {"emoji"} (trimmed): the message's reactions
    // after the toggle ("reactions"; none without it).
    static QCoro::Task<QList<MessageReaction>> toggleReaction(QString emoji, qint64 messageId);
    // GET /api/chat/room/<id>/messages/search?q=<query>&per_page=50&page=1, the query
    // form-encoded (a blank becomes "+").
    static QCoro::Task<QList<Message>> searchMessages(qint64 roomId, QString query);

    // Files.

    // Multipart POST /api/chat/<roomId>/upload with the image headers: one part "file" with the
    // file's name and the media type its extension gives, from its bytes or else its path. A
    // file with neither throws "ファイルを読み込めませんでした" before anything is sent. The
    // whole answer as an object ("file_url", "file_path").
    static QCoro::Task<QJsonObject> uploadChatFile(PickedFile file, qint64 roomId);
    // GET /api/files/download/<path as one percent-encoded component>; 200 only.
    static QCoro::Task<QByteArray> downloadAttachmentBytes(QString attachmentPath);
    // Asks the hub for the URL's path and query, whatever host the URL names, so the token
    // never goes elsewhere; 200 only.
    static QCoro::Task<QByteArray> downloadAttachmentFromUrl(QString attachmentUrl);

    // GET /api/chat/room/<id>/files, with "?category=<category>" only for a category that is
    // given and not empty: the list "files"; none without it.
    static QCoro::Task<QList<RoomFile>> fetchRoomFiles(qint64 roomId,
                                                       std::optional<QString> category);
    // DELETE /api/chat/room/<id>/files {"path"}.
    static QCoro::Task<> deleteRoomFile(qint64 roomId, QString path);
    // POST /api/chat/room/<id>/files/resend {"path"}: the hub posts the file to the room again.
    static QCoro::Task<> resendRoomFile(qint64 roomId, QString path);

    // Room calls and the realtime channel.

    // GET /api/chat/rooms/<id>/call-target.
    static QCoro::Task<CallTarget> fetchCallTarget(qint64 roomId);
    // POST /api/chat/rooms/<id>/calls {"to"}; only 202 succeeds. A refusal whose "code" is
    // known throws a plain failure with that code's text, any other an ApiException.
    static QCoro::Task<> placeRoomCall(qint64 roomId, QString to);
    // GET /api/chat/rooms/<id>/conference-participants; 200 only.
    static QCoro::Task<QList<ConferenceParticipant>> fetchConferenceParticipants(qint64 roomId);
    // POST /api/broadcasting/auth {"socket_id", "channel_name"}: the body's "auth" on 200.
    // Never throws: any failure is logged and gives none (the channel is then not subscribed).
    static QCoro::Task<std::optional<QString>> authorizeChannel(QString socketId,
                                                                QString channelName);

    // The room's telephony settings.

    // GET /api/chat/rooms/<id>/telephony-mode, read strictly.
    static QCoro::Task<RoomTelephonyInfo> fetchRoomTelephony(qint64 roomId);
    // PUT /api/chat/rooms/<id>/telephony-settings with the given parts only.
    static QCoro::Task<> updateRoomTelephonySettings(qint64 roomId,
                                                     RoomTelephonySettingsUpdate update);
    // PUT /api/chat/rooms/<id>/telephony-schedule: "enabled" and the given parts only.
    static QCoro::Task<> updateRoomSchedule(qint64 roomId, RoomScheduleUpdate update);
    // POST /api/chat/rooms/<id>/announce-sound {"audio_text", "gender"}, the voice "female"
    // or "male"; a registered sound is replaced. Only 200 and 201 succeed.
    static QCoro::Task<> registerRoomAnnounceSound(qint64 roomId, QString voice, QString text);
    // DELETE /api/chat/rooms/<id>/announce-sound; 200 and 204 succeed.
    static QCoro::Task<> deleteRoomAnnounceSound(qint64 roomId);

    // The room's AI agent. Only 200 succeeds (a 201 too is a failure).

    // GET /api/chat/rooms/<id>/ai-agent, read strictly, the presets in the hub's order.
    static QCoro::Task<RoomAiAgentConfig> fetchRoomAiAgent(qint64 roomId);
    // PUT /api/chat/rooms/<id>/ai-agent with the settings' request body.
    static QCoro::Task<RoomAiAgentSaveResult> updateRoomAiAgent(qint64 roomId,
                                                                RoomAiAgentSettings settings);

    // A room's own settings.

    // POST /api/chat/room/<id>/name {"name"}, the name trimmed.
    static QCoro::Task<> updateRoomName(qint64 roomId, QString name);
    // Multipart POST /api/chat/room/<id>/icon with the image headers: one part "icon" with the
    // file name and the bytes as application/octet-stream. The new icon URL: the text form of
    // "icon_url", "" when it is missing or null.
    static QCoro::Task<QString> uploadRoomIcon(qint64 roomId, QByteArray bytes, QString fileName);
    // POST /api/chat/room/<id>/notification-level {"level"}: "all", "mentions" or "none".
    static QCoro::Task<> setRoomNotificationLevel(qint64 roomId, QString level);
    // POST /api/chat/room/<id>/notify-window {"start", "end"}, each HH:MM or null; both null
    // clear the window.
    static QCoro::Task<> setNotifyWindow(qint64 roomId, std::optional<QString> start,
                                         std::optional<QString> end);
    // DELETE /api/chat/room/<id>.
    static QCoro::Task<> deleteRoom(qint64 roomId);

    // Phone and fax numbers.

    // GET /api/chat/rooms/<id>/phone-number-request, read strictly.
    static QCoro::Task<RoomPhoneNumberInfo> fetchPhoneNumberRequest(qint64 roomId);
    // POST /api/chat/rooms/<id>/phone-number-request with "kind" only when it is not "voice",
    // then "billing_interval" only when it is not "monthly": a monthly telephone number sends
    // {}. `billingInterval` is "monthly" or "yearly", `kind` "voice" or "fax".
    static QCoro::Task<> requestPhoneNumber(qint64 roomId, QString billingInterval, QString kind);

    // Webhooks. Only 200 and 201 succeed (a 204 too is a failure).

    // GET /api/chat/room/<id>/webhooks: the list "webhooks" (missing or null: none).
    static QCoro::Task<QList<ChatWebhook>> fetchWebhooks(qint64 roomId);
    // POST /api/chat/room/<id>/webhooks {"name"}, or {} for an empty name: the body's
    // "webhook" (required).
    static QCoro::Task<ChatWebhook> createWebhook(qint64 roomId, QString name);
    // POST /api/chat/webhooks/<id>/regenerate without a body: the body's "webhook" (required).
    static QCoro::Task<ChatWebhook> regenerateWebhook(qint64 webhookId);
    // DELETE /api/chat/webhooks/<id>.
    static QCoro::Task<> deleteWebhook(qint64 webhookId);

private:
    static HubHttp &_http();
    // "/api/chat/room/<id>" and "/api/chat/rooms/<id>": the hub uses both families.
    static QString _roomPath(qint64 roomId);
    static QString _roomsPath(qint64 roomId);
    static QString _aiAgentPath(qint64 roomId);
    // GET, PUT, POST and DELETE with the JSON header set.
    static QCoro::Task<HubResponse> _get(const QString &path);
    static QCoro::Task<HubResponse> _getUrl(const QUrl &url);
    static QCoro::Task<HubResponse> _getQuery(const QString &path, const QUrlQuery &query);
    static QCoro::Task<HubResponse> _send(const QByteArray &method, const QString &path,
                                          const OrderedJsonObject &body);
    static QCoro::Task<HubResponse> _postWithoutBody(const QString &path);
    static QCoro::Task<HubResponse> _delete(const QString &path);
    // GET with the image headers.
    static QCoro::Task<HubResponse> _download(const QUrl &url);
    // The body as a JSON object; "FormatException: " for one that is not JSON, a type error
    // for JSON of another shape.
    static QJsonObject _bodyObject(const HubResponse &response);
    static QString _guessContentType(const QString &fileName);
};
