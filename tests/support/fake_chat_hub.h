#pragma once

#include "support/fake_hub.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Where the hub answers one operation: its method and path (percent-encoding as sent).
struct HubRoute
{
    QByteArray method;
    QString path;
};

// The chat API's side of the fake hub: the route of every chat operation, realistic records as
// the hub writes them, and success answers for a whole account or room, so that a test scripts
// and reads requests by operation instead of by hand-written paths.
//
//   FakeChatHub chat(hub);
//   chat.serveRoom(12);
//   chat.answerJson(FakeChatHub::markRead(12), 403, QJsonObject());
//   ... chat.seen(FakeChatHub::markRead(12)).size() ...
class FakeChatHub
{
public:
    explicit FakeChatHub(FakeHub &hub) : _hub(hub) { }

    // Rooms and members.
    static HubRoute rooms() { return {"GET", "/api/chat/room"}; }
    static HubRoute dms() { return {"GET", "/api/chat/dm"}; }
    static HubRoute createRoom() { return {"POST", "/api/chat/room"}; }
    static HubRoute enterRoom(qint64 roomId) { return {"GET", room(roomId)}; }
    static HubRoute startDm() { return {"POST", "/api/chat/dm"}; }
    static HubRoute roomUsers(qint64 roomId) { return {"GET", room(roomId) + "/users"}; }
    static HubRoute roomUser(qint64 roomId, qint64 userId)
    {
        return {"GET", room(roomId) + "/users/" + QString::number(userId)};
    }
    static HubRoute addUser(qint64 roomId) { return {"POST", room(roomId) + "/users"}; }
    static HubRoute invite(qint64 roomId)
    {
        return {"POST", "/api/rooms/" + QString::number(roomId) + "/invite"};
    }
    static HubRoute removeUser(qint64 roomId, qint64 userId)
    {
        return {"DELETE", room(roomId) + "/users/" + QString::number(userId)};
    }
    static HubRoute addAdmin(qint64 roomId) { return {"POST", room(roomId) + "/admins"}; }
    static HubRoute removeAdmin(qint64 roomId, qint64 userId)
    {
        return {"DELETE", room(roomId) + "/admins/" + QString::number(userId)};
    }
    static HubRoute organizationUsers() { return {"GET", "/api/me/organization/users"}; }
    static HubRoute markRead(qint64 roomId) { return {"POST", room(roomId) + "/read"}; }
    static HubRoute unreadCount() { return {"GET", "/api/chat/unread-count"}; }
    // Room devices.
    static HubRoute devices(qint64 roomId) { return {"GET", room(roomId) + "/devices"}; }
    static HubRoute deviceCandidates(qint64 roomId)
    {
        return {"GET", room(roomId) + "/device-candidates"};
    }
    static HubRoute addDevice(qint64 roomId) { return {"POST", room(roomId) + "/devices"}; }
    static HubRoute removeDevice(qint64 roomId, qint64 deviceId)
    {
        return {"DELETE", room(roomId) + "/devices/" + QString::number(deviceId)};
    }
    static HubRoute deviceRing(qint64 roomId, qint64 deviceId)
    {
        return {"PUT", room(roomId) + "/devices/" + QString::number(deviceId) + "/ring"};
    }
    // Messages.
    static HubRoute messages(qint64 roomId) { return {"GET", room(roomId) + "/messages"}; }
    static HubRoute search(qint64 roomId) { return {"GET", room(roomId) + "/messages/search"}; }
    static HubRoute send() { return {"POST", "/api/chat/send"}; }
    static HubRoute updateMessage(qint64 messageId) { return {"PUT", message(messageId)}; }
    static HubRoute deleteMessage(qint64 messageId) { return {"DELETE", message(messageId)}; }
    static HubRoute toggleReaction(qint64 messageId)
    {
        return {"POST", "/api/messages/" + QString::number(messageId) + "/reactions/toggle"};
    }
    // Files; `encodedPath` as the client sends it.
    static HubRoute upload(qint64 roomId)
    {
        return {"POST", "/api/chat/" + QString::number(roomId) + "/upload"};
    }
    static HubRoute download(const QString &encodedPath)
    {
        return {"GET", "/api/files/download/" + encodedPath};
    }
    static HubRoute imageProxy(const QString &encodedPath)
    {
        return {"GET", "/api/image/" + encodedPath};
    }
    static HubRoute roomFiles(qint64 roomId) { return {"GET", room(roomId) + "/files"}; }
    static HubRoute deleteFile(qint64 roomId) { return {"DELETE", room(roomId) + "/files"}; }
    static HubRoute resendFile(qint64 roomId) { return {"POST", room(roomId) + "/files/resend"}; }
    // Calls, the realtime channel and telephony.
    static HubRoute callTarget(qint64 roomId) { return {"GET", rooms(roomId) + "/call-target"}; }
    static HubRoute placeCall(qint64 roomId) { return {"POST", rooms(roomId) + "/calls"}; }
    static HubRoute conferenceParticipants(qint64 roomId)
    {
        return {"GET", rooms(roomId) + "/conference-participants"};
    }
    static HubRoute broadcastingAuth() { return {"POST", "/api/broadcasting/auth"}; }
    static HubRoute telephony(qint64 roomId) { return {"GET", rooms(roomId) + "/telephony-mode"}; }
    static HubRoute telephonySettings(qint64 roomId)
    {
        return {"PUT", rooms(roomId) + "/telephony-settings"};
    }
    static HubRoute telephonySchedule(qint64 roomId)
    {
        return {"PUT", rooms(roomId) + "/telephony-schedule"};
    }
    static HubRoute registerAnnounceSound(qint64 roomId)
    {
        return {"POST", rooms(roomId) + "/announce-sound"};
    }
    static HubRoute deleteAnnounceSound(qint64 roomId)
    {
        return {"DELETE", rooms(roomId) + "/announce-sound"};
    }
    static HubRoute aiAgent(qint64 roomId) { return {"GET", rooms(roomId) + "/ai-agent"}; }
    static HubRoute updateAiAgent(qint64 roomId) { return {"PUT", rooms(roomId) + "/ai-agent"}; }
    // A room's own settings, its phone and fax numbers and its webhooks.
    static HubRoute roomName(qint64 roomId) { return {"POST", room(roomId) + "/name"}; }
    static HubRoute roomIcon(qint64 roomId) { return {"POST", room(roomId) + "/icon"}; }
    static HubRoute notificationLevel(qint64 roomId)
    {
        return {"POST", room(roomId) + "/notification-level"};
    }
    static HubRoute notifyWindow(qint64 roomId)
    {
        return {"POST", room(roomId) + "/notify-window"};
    }
    static HubRoute deleteRoom(qint64 roomId) { return {"DELETE", room(roomId)}; }
    static HubRoute phoneNumber(qint64 roomId)
    {
        return {"GET", rooms(roomId) + "/phone-number-request"};
    }
    static HubRoute requestPhoneNumber(qint64 roomId)
    {
        return {"POST", rooms(roomId) + "/phone-number-request"};
    }
    static HubRoute webhooks(qint64 roomId) { return {"GET", room(roomId) + "/webhooks"}; }
    static HubRoute createWebhook(qint64 roomId) { return {"POST", room(roomId) + "/webhooks"}; }
    static HubRoute regenerateWebhook(qint64 webhookId)
    {
        return {"POST", webhook(webhookId) + "/regenerate"};
    }
    static HubRoute deleteWebhook(qint64 webhookId) { return {"DELETE", webhook(webhookId)}; }

    // Records as the hub writes them, with Japanese data.
    static QJsonObject roomJson(qint64 id, const QString &name);
    static QJsonObject messageJson(qint64 id, qint64 userId, const QString &sender,
                                   const QString &content);
    static QJsonObject dmJson(qint64 id, const QString &peerName);
    static QJsonObject userJson(qint64 id, const QString &name, const QString &role);
    static QJsonObject telephonyJson();
    // A room's AI agent as the hub returns it: two presets (in that order), two voices with
    // samples, limits of 5 items.
    static QJsonObject aiAgentJson();
    // A room with a telephone number and a fax request under review, seen by an organisation
    // administrator.
    static QJsonObject phoneNumberJson();
    // A webhook as the hub lists it; a masked one carries the hub's masked URL.
    static QJsonObject webhookJson(qint64 id, const QString &name, bool masked = false);
    static QString webhookUrl(qint64 id);
    static QJsonObject organizationMemberJson(qint64 id, const QString &name,
                                              const QJsonValue &email,
                                              const QJsonValue &phoneNumber);
    // A desk phone; `ring` undefined leaves "ring" out.
    static QJsonObject deviceJson(qint64 id, const QString &label, const QString &vendor,
                                  const QJsonValue &identifier, const QJsonValue &ring);
    // A file of the room's file list; `uploader` empty leaves "user" out.
    static QJsonObject roomFileJson(const QString &path, const QString &name, const QString &type,
                                    qint64 size, const QString &category, const QString &uploader);

    // The next answer at the route, before its default.
    void answer(const HubRoute &route, const FakeHub::Response &response);
    void answerJson(const HubRoute &route, int status, const QJsonValue &body);
    void setDefault(const HubRoute &route, const FakeHub::Response &response);
    // The hub takes `change` and stores it: from then on `readBack` answers `held`. The
    // change's own answer is `ending` (FakeHub::Response::notProving, to make its outcome
    // unknown to the client).
    void storeThenEnd(const HubRoute &change, const HubRoute &readBack,
                      const FakeHub::Response &held, const FakeHub::Response &ending);
    // The same with the held answer made from the change as it arrived.
    void storeThenEnd(const HubRoute &change, const HubRoute &readBack,
                      const FakeHub::Responder &held, const FakeHub::Response &ending);
    // What the hub saw at the route, in order.
    QList<FakeHub::Request> seen(const HubRoute &route) const;

    // Success answers for the operations that are not about one room: the room and DM lists,
    // room creation (room 12), a DM (room 40), sends, the unread total and channel auth.
    void serveAccount();
    // Success answers for every operation about room `roomId`, its messages 301 and 302 and its
    // webhooks 501 and 502.
    void serveRoom(qint64 roomId);

private:
    static QString room(qint64 roomId) { return "/api/chat/room/" + QString::number(roomId); }
    static QString rooms(qint64 roomId) { return "/api/chat/rooms/" + QString::number(roomId); }
    static QString message(qint64 id) { return "/api/chat/messages/" + QString::number(id); }
    static QString webhook(qint64 id) { return "/api/chat/webhooks/" + QString::number(id); }

    FakeHub &_hub;
};
