/*
 * Checks, row by row, how each ChatApiService operation turns a canned hub answer into a result or
 * a failure. Each row pairs a ChatReading, built by reading from a call and a formatter that
 * renders its result as text, or by completion for calls without a value, with the HubRoute the
 * call must hit and the Response the fake hub gives. readsTheAnswer installs that response on a
 * FakeChatHub over a fresh account fixture, runs the reading through outcomeOf, compares the text
 * with the expected column and checks the route was requested exactly once. The
 * anonymous-namespace helpers give each result type a compact text.
 */
#include "chat_operation.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"

#include <QJsonArray>
#include <QTest>

// Lets routes and canned responses be data columns read back with QFETCH.
Q_DECLARE_METATYPE(HubRoute)
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

using S = ChatApiService;
using Response = FakeHub::Response;

// Renders rooms as id:name joined by commas, for example 12:営業部,13:総務 from the two-room answer.
QString roomNames(const QList<ChatRoom> &rooms)
{
    QStringList names;
    for (const ChatRoom &room : rooms)
        names.append(QString::number(room.id()) + QLatin1Char(':') + room.name());
    return names.join(QLatin1Char(','));
}

// Renders each message as id:content; a message without an id shows -1.
QString messageTexts(const QList<Message> &messages)
{
    QStringList texts;
    for (const Message &message : messages)
        texts.append(QString::number(message.id().value_or(-1)) + QLatin1Char(':')
                     + message.content());
    return texts.join(QLatin1Char(','));
}

// Appends the storage quota to the messages' text: full when over() is true, free when a quota is
// present but not over, none when the page has none. An empty page therefore reads as "
// quota=none", leading space included.
QString pageText(const MessagesPage &page)
{
    const QString quota = page.storageQuota
            ? (page.storageQuota->over() ? QStringLiteral("full") : QStringLiteral("free"))
            : QStringLiteral("none");
    return messageTexts(page.messages) + QStringLiteral(" quota=") + quota;
}

// Gives the owner id, or none when no owner was read, then the members' names; an empty member
// list ends in "users=" with nothing after it.
QString usersText(const RoomUsers &users)
{
    QStringList names;
    for (const User &user : users.users)
        names.append(user.name());
    const QString owner =
            users.ownerUserId ? QString::number(*users.ownerUserId) : QStringLiteral("none");
    return QStringLiteral("owner=") + owner + QStringLiteral(" users=")
            + names.join(QLatin1Char(','));
}

// Joins each reaction as its emoji followed directly by its count, as in 👍2.
QString reactionsText(const QList<MessageReaction> &reactions)
{
    QStringList texts;
    for (const MessageReaction &reaction : reactions)
        texts.append(reaction.emoji() + QString::number(reaction.count()));
    return texts.join(QLatin1Char(','));
}

// Wraps messages in the messages.data nesting a page answer uses; the search row answers with it.
QJsonObject page(const QJsonArray &messages)
{
    return QJsonObject{{"messages", QJsonObject{{"data", messages}}}};
}

} // namespace

// How each operation reads the hub's answer: which part of the body holds the record, what a
// missing part gives, which statuses succeed, and which shapes fail.
class ChatApiAnswersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheAnswer_data()
    {
        // ChatReading hides the result type, so one column holds operations returning rooms,
        // pages, users or nothing at all.
        QTest::addColumn<ChatReading>("read");
        QTest::addColumn<HubRoute>("route");
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("expected"); // "error": any failure but a refusal

        // Row helpers are built once and reused, so related rows call the same operation through
        // the same formatter.
        const auto rooms = [] { return S::fetchRooms(); };
        const QJsonObject sales = FakeChatHub::roomJson(12, "営業部");
        const QJsonObject message = FakeChatHub::messageJson(301, 3, "山田", "お疲れさまです");

        // A rooms answer with status 201 is still read as a success, while an empty 204 further
        // down fails.
        QTest::newRow("rooms")
                << reading(rooms, roomNames) << FakeChatHub::rooms()
                << Response::json(
                           201,
                           QJsonObject{
                                   {"rooms", QJsonArray{sales, FakeChatHub::roomJson(13, "総務")}}})
                << "12:営業部,13:総務";
        // A missing rooms list fails here, whereas missing DMs, reactions, webhooks or devices
        // read as an empty list.
        QTest::newRow("rooms missing") << reading(rooms, roomNames) << FakeChatHub::rooms()
                                       << Response::json(200, QJsonObject()) << "error";
        // An id given as the text "12" breaks the whole list for rooms, unlike webhooks below,
        // where the text "42" is read as a number.
        QTest::newRow("rooms with a broken room")
                << reading(rooms, roomNames) << FakeChatHub::rooms()
                << Response::json(200,
                                  QJsonObject{{"rooms", QJsonArray{QJsonObject{{"id", "12"}}}}})
                << "error";
        // A body that is not JSON fails even under status 200.
        QTest::newRow("rooms not JSON") << reading(rooms, roomNames) << FakeChatHub::rooms()
                                        << Response::raw(200, "<html>") << "error";
        // An empty 204 answer fails with its status instead of giving an empty room list.
        QTest::newRow("rooms 204") << reading(rooms, roomNames) << FakeChatHub::rooms()
                                   << Response::empty(204) << "ApiException 204";

        const auto dms = reading([] { return S::fetchDmRooms(); },
                                 [](const QList<DmRoom> &list) {
                                     QStringList names;
                                     for (const DmRoom &dm : list)
                                         names.append(dm.name());
                                     return names.join(QLatin1Char(','));
                                 });
        QTest::newRow("DMs")
                << dms << FakeChatHub::dms()
                << Response::json(200,
                                  QJsonObject{{"dms", QJsonArray{FakeChatHub::dmJson(40, "佐藤")}}})
                << "佐藤";
        // Missing DMs give an empty list, rendered as the empty text.
        QTest::newRow("DMs missing")
                << dms << FakeChatHub::dms() << Response::json(200, QJsonObject()) << "";

        const auto room = reading([] { return S::enterRoom(12); },
                                  [](const ChatRoom &r) { return r.name(); });
        // enterRoom accepts the room under a room key or as the whole body; both rows expect the
        // same name.
        QTest::newRow("room inside room")
                << room << FakeChatHub::enterRoom(12)
                << Response::json(200, QJsonObject{{"room", sales}}) << "営業部";
        QTest::newRow("room as the whole body")
                << room << FakeChatHub::enterRoom(12) << Response::json(200, sales) << "営業部";

        const auto dm =
                reading([] { return S::startDm(7); }, [](const DmRoom &d) { return d.name(); });
        QTest::newRow("started DM")
                << dm << FakeChatHub::startDm()
                << Response::json(201, QJsonObject{{"room", FakeChatHub::dmJson(40, "佐藤")}})
                << "佐藤";
        // startDm, unlike enterRoom, needs the room key and rejects a bare room body.
        QTest::newRow("started DM without room")
                << dm << FakeChatHub::startDm()
                << Response::json(201, FakeChatHub::dmJson(40, "佐藤")) << "error";

        const auto messages = reading([] { return S::fetchMessagesPage(12); }, pageText);
        // A storage_quota object with over true renders as full.
        QTest::newRow("page with quota")
                << messages << FakeChatHub::messages(12)
                << Response::json(
                           200,
                           QJsonObject{{"messages", QJsonObject{{"data", QJsonArray{message}}}},
                                       {"storage_quota", QJsonObject{{"over", true}}}})
                << "301:お疲れさまです quota=full";
        // A storage_quota that is not an object is dropped rather than failing the page, so an
        // empty page renders only " quota=none".
        QTest::newRow("page with quota not an object")
                << messages << FakeChatHub::messages(12)
                << Response::json(200,
                                  QJsonObject{{"messages", QJsonObject{{"data", QJsonArray{}}}},
                                              {"storage_quota", true}})
                << " quota=none";
        // A page needs both the messages object and its data array; lacking either fails.
        QTest::newRow("page without messages") << messages << FakeChatHub::messages(12)
                                               << Response::json(200, QJsonObject()) << "error";
        QTest::newRow("page without data")
                << messages << FakeChatHub::messages(12)
                << Response::json(200, QJsonObject{{"messages", QJsonObject()}}) << "error";
        // Search answers in the same messages.data nesting as a page, built with page().
        QTest::newRow("search results")
                << reading([] { return S::searchMessages(12, QStringLiteral("見積")); },
                           messageTexts)
                << FakeChatHub::search(12) << Response::json(200, page(QJsonArray{message}))
                << "301:お疲れさまです";

        const auto sent =
                reading([] { return S::sendMessage(12, QStringLiteral("了解です"), std::nullopt); },
                        [](const Message &m) {
                            // Both sent rows answer with message 303, so the formatter reads the
                            // id directly.
                            return QString::number(*m.id()) + QLatin1Char(':') + m.content();
                        });
        // A sent message is read from data when that key is present, otherwise from the whole
        // body; 201 and 200 both succeed.
        QTest::newRow("sent inside data")
                << sent << FakeChatHub::send()
                << Response::json(
                           201,
                           QJsonObject{
                                   {"data", FakeChatHub::messageJson(303, 3, "山田", "了解です")}})
                << "303:了解です";
        QTest::newRow("sent as the whole body")
                << sent << FakeChatHub::send()
                << Response::json(200, FakeChatHub::messageJson(303, 3, "山田", "了解です"))
                << "303:了解です";
        // The edited message is read from the whole body.
        QTest::newRow("edited as the whole body")
                << reading(
                           [] {
                               return S::updateMessage(301, QStringLiteral("修正"),
                                                       QList<Attachment>());
                           },
                           [](const Message &m) { return m.content(); })
                << FakeChatHub::updateMessage(301)
                << Response::json(200, FakeChatHub::messageJson(301, 3, "山田", "修正")) << "修正";

        const auto reactions =
                reading([] { return S::toggleReaction(QStringLiteral("👍"), 301); }, reactionsText);
        // The toggle returns the counts after it, taken from the reactions array.
        QTest::newRow("reactions after the toggle")
                << reactions << FakeChatHub::toggleReaction(301)
                << Response::json(
                           200,
                           QJsonObject{{"reactions",
                                        QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}}}}})
                << "👍2";
        // Missing reactions give an empty list rather than a failure.
        QTest::newRow("reactions missing") << reactions << FakeChatHub::toggleReaction(301)
                                           << Response::json(200, QJsonObject()) << "";

        const auto users = reading([] { return S::fetchRoomUsers(12); }, usersText);
        // An owner id sent as numeric text is read as a number, and an empty users array is
        // accepted.
        QTest::newRow("owner as numeric text, no users")
                << users << FakeChatHub::roomUsers(12)
                << Response::json(200,
                                  QJsonObject{{"users", QJsonArray()},
                                              {"room", QJsonObject{{"owner_user_id", "12"}}}})
                << "owner=12 users=";
        QTest::newRow("owner as number")
                << users << FakeChatHub::roomUsers(12)
                << Response::json(
                           200,
                           QJsonObject{
                                   {"users", QJsonArray{FakeChatHub::userJson(3, "山田", "owner")}},
                                   {"room", QJsonObject{{"owner_user_id", 3}}}})
                << "owner=3 users=山田";
        // An owner id that is text but not a number is dropped, leaving no owner, instead of
        // failing the read.
        QTest::newRow("owner not a number")
                << users << FakeChatHub::roomUsers(12)
                << Response::json(200,
                                  QJsonObject{{"users", QJsonArray()},
                                              {"room", QJsonObject{{"owner_user_id", "山田"}}}})
                << "owner=none users=";
        // Without a room object there is simply no owner.
        QTest::newRow("no room") << users << FakeChatHub::roomUsers(12)
                                 << Response::json(200, QJsonObject{{"users", QJsonArray()}})
                                 << "owner=none users=";
        // The users array is required; its absence fails the read even though the owner is
        // present.
        QTest::newRow("users missing")
                << users << FakeChatHub::roomUsers(12)
                << Response::json(200, QJsonObject{{"room", QJsonObject{{"owner_user_id", 3}}}})
                << "error";
        // A single member is read from the whole body, with both name and role.
        QTest::newRow("one member")
                << reading([] { return S::fetchRoomUser(12, 7); },
                           [](const User &u) { return u.name() + QLatin1Char('/') + u.role(); })
                << FakeChatHub::roomUser(12, 7)
                << Response::json(200, FakeChatHub::userJson(7, "佐藤", "admin")) << "佐藤/admin";

        const auto unread = reading([] { return S::fetchChatUnreadCount(); },
                                    [](const int &n) { return QString::number(n); });
        // A count sent as 3.0 is read as the integer 3.
        QTest::newRow("unread 3.0")
                << unread << FakeChatHub::unreadCount()
                << Response::json(200, QJsonObject{{"unread_count", 3.0}}) << "3";
        // A missing count reads as 0, not as a failure.
        QTest::newRow("unread missing") << unread << FakeChatHub::unreadCount()
                                        << Response::json(200, QJsonObject()) << "0";

        const auto target = reading([] { return S::fetchCallTarget(12); },
                                    [](const CallTarget &t) {
                                        // The formatter writes none for a target without a SIP
                                        // URI; the row without room_id fails before reaching it.
                                        return t.conferenceNumber() + QLatin1Char('@')
                                                + t.sipUri().value_or("none");
                                    });
        QTest::newRow("call target")
                << target << FakeChatHub::callTarget(12)
                << Response::json(200,
                                  QJsonObject{{"room_id", 12},
                                              {"conference_number", "9012"},
                                              {"sip_uri", "sip:9012@pbx.example.jp"}})
                << "9012@sip:9012@pbx.example.jp";
        // room_id is required; a target with only a conference number fails.
        QTest::newRow("call target without room id")
                << target << FakeChatHub::callTarget(12)
                << Response::json(200, QJsonObject{{"conference_number", "9012"}}) << "error";

        const auto participants = reading([] { return S::fetchConferenceParticipants(12); },
                                          [](const QList<ConferenceParticipant> &list) {
                                              return QString::number(list.size());
                                          });
        QTest::newRow("participants")
                << participants << FakeChatHub::conferenceParticipants(12)
                << Response::json(
                           200,
                           QJsonObject{{"participants", QJsonArray{QJsonObject{{"name", "山田"}}}}})
                << "1";
        // Participants accept only 200; 201 is reported as a failure with its status.
        QTest::newRow("participants answered 201")
                << participants << FakeChatHub::conferenceParticipants(12)
                << Response::json(201, QJsonObject{{"participants", QJsonArray()}})
                << "ApiException 201";

        const auto telephony = reading([] { return S::fetchRoomTelephony(12); },
                                       [](const RoomTelephonyInfo &t) {
                                           return t.incomingMode() + QLatin1Char('/')
                                                   + QString::number(t.ringMembers().size());
                                       });
        // The fixture's telephony answer is expected to read as incoming mode queue with one ring
        // member.
        QTest::newRow("telephony")
                << telephony << FakeChatHub::telephony(12)
                << Response::json(200, FakeChatHub::telephonyJson()) << "queue/1";
        // ring_members must be an array; an object fails.
        QTest::newRow("telephony members as an object")
                << telephony << FakeChatHub::telephony(12)
                << Response::json(200, QJsonObject{{"ring_members", QJsonObject()}}) << "error";
        // A top-level JSON array instead of an object fails.
        QTest::newRow("telephony body a list") << telephony << FakeChatHub::telephony(12)
                                               << Response::json(200, QJsonArray{}) << "error";
        QTest::newRow("telephony 404") << telephony << FakeChatHub::telephony(12)
                                       << Response::json(404, QJsonObject()) << "ApiException 404";
        // Status 201 with a body that is not JSON still completes, so this save never parses the
        // answer.
        QTest::newRow("telephony settings saved without reading the body") << completion([] {
            return S::updateRoomTelephonySettings(12, RoomTelephonySettingsUpdate());
        }) << FakeChatHub::telephonySettings(12) << Response::raw(201, "not JSON")
                                                                           << "done";

        QTest::newRow("schedule saved without reading the body")
                << completion([] { return S::updateRoomSchedule(12, RoomScheduleUpdate()); })
                << FakeChatHub::telephonySchedule(12) << Response::raw(201, "not JSON") << "done";
        // A 422 refusal is reported as an ApiException carrying that status.
        QTest::newRow("schedule refused with the hub's reason")
                << completion([] { return S::updateRoomSchedule(12, RoomScheduleUpdate()); })
                << FakeChatHub::telephonySchedule(12)
                << Response::json(422, QJsonObject{{"message", "開始時刻が不正です"}})
                << "ApiException 422";
        const auto announce = completion([] {
            return S::registerRoomAnnounceSound(12, QStringLiteral("female"),
                                                QStringLiteral("ご用件をお伺いします。"));
        });
        // Registering an announce sound needs 201; an empty 204 answer is a failure.
        QTest::newRow("announce sound registered 201")
                << announce << FakeChatHub::registerAnnounceSound(12)
                << Response::raw(201, "not JSON") << "done";
        QTest::newRow("announce sound registered 204 is a failure")
                << announce << FakeChatHub::registerAnnounceSound(12) << Response::empty(204)
                << "ApiException 204";
        const auto unannounce = completion([] { return S::deleteRoomAnnounceSound(12); });
        // Deleting an announce sound accepts 204 and 200 but not 201.
        QTest::newRow("announce sound deleted 204")
                << unannounce << FakeChatHub::deleteAnnounceSound(12) << Response::empty(204)
                << "done";
        QTest::newRow("announce sound deleted 200")
                << unannounce << FakeChatHub::deleteAnnounceSound(12)
                << Response::json(200, QJsonObject()) << "done";
        QTest::newRow("announce sound deletion 201 is a failure")
                << unannounce << FakeChatHub::deleteAnnounceSound(12)
                << Response::json(201, QJsonObject()) << "ApiException 201";
        const auto agent = reading([] { return S::fetchRoomAiAgent(12); },
                                   [](const RoomAiAgentConfig &c) {
                                       QStringList keys;
                                       for (const auto &preset : c.presetTemplates())
                                           keys.append(preset.first);
                                       return keys.join(QLatin1Char(',')) + QLatin1Char('/')
                                               + c.settings().voiceId();
                                   });
        // The body is raw text because QJsonObject keeps its keys sorted, which would put inquiry
        // first; the raw order shows the presets keep the hub's order.
        QTest::newRow("AI agent, presets in the hub's order")
                << agent << FakeChatHub::aiAgent(12)
                << Response::raw(200,
                                 R"({"preset_templates":{"reservation":{},"inquiry":{}},)"
                                 R"("settings":{"voice_id":"v-sakura"}})")
                << "reservation,inquiry/v-sakura";
        // A list body fails, and so does voices given as an object.
        QTest::newRow("AI agent body a list") << agent << FakeChatHub::aiAgent(12)
                                              << Response::json(200, QJsonArray()) << "error";
        QTest::newRow("AI agent voices as an object")
                << agent << FakeChatHub::aiAgent(12)
                << Response::json(200, QJsonObject{{"voices", QJsonObject()}}) << "error";
        QTest::newRow("AI agent 403") << agent << FakeChatHub::aiAgent(12)
                                      << Response::json(403, QJsonObject()) << "ApiException 403";
        const auto agentSave = reading(
                [] { return S::updateRoomAiAgent(12, RoomAiAgentSettings()); },
                [](const RoomAiAgentSaveResult &r) {
                    // Shows the save's message, whether it synced, and its settings' language; the
                    // rows expect ja when the answer carries no settings.
                    return QStringLiteral("%1|%2|%3")
                            .arg(r.message, r.synced ? "synced" : "pending", r.settings.language());
                });
        // An answer holding only synced true gives an empty message.
        QTest::newRow("AI agent saved, synced alone")
                << agentSave << FakeChatHub::updateAiAgent(12)
                << Response::json(200, QJsonObject{{"synced", true}}) << "|synced|ja";
        QTest::newRow("AI agent saved, not synced")
                << agentSave << FakeChatHub::updateAiAgent(12)
                << Response::json(200, QJsonObject{{"synced", false}, {"message", "反映待ちです"}})
                << "反映待ちです|pending|ja";
        // The save accepts only 200; 201 with the same body fails.
        QTest::newRow("AI agent saved 201 is a failure")
                << agentSave << FakeChatHub::updateAiAgent(12)
                << Response::json(201, QJsonObject{{"synced", true}}) << "ApiException 201";
        // A body that is not JSON fails even under 200.
        QTest::newRow("AI agent saved, not JSON") << agentSave << FakeChatHub::updateAiAgent(12)
                                                  << Response::raw(200, "<html>") << "error";

        const auto icon = reading([] { return S::uploadRoomIcon(12, "PNG", "icon.png"); },
                                  [](const QString &url) { return url; });
        QTest::newRow("icon URL")
                << icon << FakeChatHub::roomIcon(12)
                << Response::json(200,
                                  QJsonObject{{"icon_url", "https://hub.example.jp/icons/12.png"}})
                << "https://hub.example.jp/icons/12.png";
        // A missing icon_url gives an empty URL even under 201, so this upload accepts 201 as well
        // as 200.
        QTest::newRow("icon URL missing")
                << icon << FakeChatHub::roomIcon(12) << Response::json(201, QJsonObject()) << "";
        // A null icon_url also gives an empty URL.
        QTest::newRow("icon URL null")
                << icon << FakeChatHub::roomIcon(12)
                << Response::json(200, QJsonObject{{"icon_url", QJsonValue::Null}}) << "";
        // The refusal is reported by its status even though the body is HTML rather than JSON.
        QTest::newRow("icon too large") << icon << FakeChatHub::roomIcon(12)
                                        << Response::raw(413, "<html>") << "ApiException 413";
        QTest::newRow("notification level refused") << completion([] {
            return S::setRoomNotificationLevel(12, QStringLiteral("none"));
        }) << FakeChatHub::notificationLevel(12) << Response::json(403, QJsonObject())
                                                    << "ApiException 403";
        // Deleting a room does not accept an empty 204.
        QTest::newRow("room deleted answered 204")
                << completion([] { return S::deleteRoom(12); }) << FakeChatHub::deleteRoom(12)
                << Response::empty(204) << "ApiException 204";

        const auto numbers = reading([] { return S::fetchPhoneNumberRequest(12); },
                                     [](const RoomPhoneNumberInfo &info) {
                                         // Shows the number, or none, and marks a pending fax
                                         // request.
                                         return info.phoneNumber().value_or("none")
                                                 + (info.isFaxPending() ? "/fax pending" : "");
                                     });
        QTest::newRow("numbers") << numbers << FakeChatHub::phoneNumber(12)
                                 << Response::json(200, FakeChatHub::phoneNumberJson())
                                 << "0501234567/fax pending";
        // phone_number must be text; a JSON number fails.
        QTest::newRow("numbers with a numeric number")
                << numbers << FakeChatHub::phoneNumber(12)
                << Response::json(200, QJsonObject{{"phone_number", 501234567}}) << "error";
        QTest::newRow("numbers not JSON") << numbers << FakeChatHub::phoneNumber(12)
                                          << Response::raw(200, "<html>") << "error";
        // A 201 answer with plain text completes; the body is not read.
        QTest::newRow("number requested without reading the body") << completion([] {
            return S::requestPhoneNumber(12, QStringLiteral("monthly"), QStringLiteral("voice"));
        }) << FakeChatHub::requestPhoneNumber(12) << Response::raw(201, "accepted")
                                                                   << "done";
        // A 409 refusal is reported as an ApiException with that status.
        QTest::newRow("number request refused with the hub's text")
                << completion([] {
                       return S::requestPhoneNumber(12, QStringLiteral("monthly"),
                                                    QStringLiteral("fax"));
                   })
                << FakeChatHub::requestPhoneNumber(12)
                << Response::json(409, QJsonObject{{"message", "既に申請中です"}})
                << "ApiException 409";

        // Shows each webhook as id:name, with none for a webhook without a name.
        const auto webhookNames = [](const QList<ChatWebhook> &list) {
            QStringList names;
            for (const ChatWebhook &webhook : list)
                names.append(QString::number(webhook.id()) + QLatin1Char(':')
                             + webhook.name().value_or("none"));
            return names.join(QLatin1Char(','));
        };
        const auto webhooks = reading([] { return S::fetchWebhooks(12); }, webhookNames);
        // The second webhook has only an id sent as text; it reads as 42 with no name, so here a
        // numeric text id is accepted and the other fields are optional.
        QTest::newRow("webhooks")
                << webhooks << FakeChatHub::webhooks(12)
                << Response::json(200,
                                  QJsonObject{{"webhooks",
                                               QJsonArray{FakeChatHub::webhookJson(501, "着信通知"),
                                                          QJsonObject{{"id", "42"}}}}})
                << "501:着信通知,42:none";
        // Missing webhooks give an empty list, but an object or an array holding a text fails.
        QTest::newRow("webhooks missing") << webhooks << FakeChatHub::webhooks(12)
                                          << Response::json(200, QJsonObject()) << "";
        QTest::newRow("webhooks as an object")
                << webhooks << FakeChatHub::webhooks(12)
                << Response::json(200, QJsonObject{{"webhooks", QJsonObject()}}) << "error";
        QTest::newRow("webhooks holding a text")
                << webhooks << FakeChatHub::webhooks(12)
                << Response::json(200, QJsonObject{{"webhooks", QJsonArray{"501"}}}) << "error";
        const auto webhookUrl = [](const ChatWebhook &webhook) { return webhook.url(); };
        // The new webhook's URL must equal the one the fake hub builds for id 503.
        QTest::newRow("issued webhook")
                << reading([] { return S::createWebhook(12, QString()); }, webhookUrl)
                << FakeChatHub::createWebhook(12)
                << Response::json(201, QJsonObject{{"webhook", FakeChatHub::webhookJson(503, "")}})
                << FakeChatHub::webhookUrl(503);
        // The created webhook must sit under a webhook key; a bare webhook body fails.
        QTest::newRow("issued webhook missing")
                << reading([] { return S::createWebhook(12, QString()); }, webhookUrl)
                << FakeChatHub::createWebhook(12)
                << Response::json(201, FakeChatHub::webhookJson(503, "")) << "error";
        // A regenerated webhook needs only id and url under the webhook key.
        QTest::newRow("regenerated webhook")
                << reading([] { return S::regenerateWebhook(501); }, webhookUrl)
                << FakeChatHub::regenerateWebhook(501)
                << Response::json(
                           200, QJsonObject{{"webhook", QJsonObject{{"id", 501}, {"url", "new"}}}})
                << "new";
        // Revoking accepts 200 with an empty object, while 204 fails.
        QTest::newRow("revoked webhook")
                << completion([] { return S::deleteWebhook(501); })
                << FakeChatHub::deleteWebhook(501) << Response::json(200, QJsonObject()) << "done";
        QTest::newRow("revoked webhook answered 204")
                << completion([] { return S::deleteWebhook(501); })
                << FakeChatHub::deleteWebhook(501) << Response::empty(204) << "ApiException 204";
        const auto orgMembers =
                reading([] { return S::fetchOrganizationMembers(); },
                        [](const QList<OrganizationMember> &members) {
                            QStringList names;
                            for (const OrganizationMember &m : members)
                                names.append(QString::number(m.id()) + ':' + m.name());
                            return names.join(QLatin1Char(','));
                        });
        // A member with a null third field is still read by id and name.
        QTest::newRow("organisation members")
                << orgMembers << FakeChatHub::organizationUsers()
                << Response::json(
                           200,
                           QJsonObject{{"members",
                                        QJsonArray{FakeChatHub::organizationMemberJson(
                                                9, "鈴木", QJsonValue::Null, "09012345678")}}})
                << "9:鈴木";
        // A null members value gives an empty list.
        QTest::newRow("organisation members null")
                << orgMembers << FakeChatHub::organizationUsers()
                << Response::json(200, QJsonObject{{"members", QJsonValue::Null}}) << "";
        // A number where the row puts the e-mail fails the whole list.
        QTest::newRow("organisation member with a numeric e-mail")
                << orgMembers << FakeChatHub::organizationUsers()
                << Response::json(200,
                                  QJsonObject{{"members",
                                               QJsonArray{FakeChatHub::organizationMemberJson(
                                                       9, "鈴木", 5, QJsonValue::Null)}}})
                << "error";

        const auto devices = reading([] { return S::fetchRoomDevices(12); },
                                     [](const QList<RoomDevice> &list) {
                                         QStringList names;
                                         for (const RoomDevice &d : list)
                                             names.append(d.displayName());
                                         return names.join(QLatin1Char(','));
                                     });
        // A device is shown by its display name, here with a null and a true among its other
        // fields.
        QTest::newRow("devices") << devices << FakeChatHub::devices(12)
                                 << Response::json(200,
                                                   QJsonObject{{"devices",
                                                                QJsonArray{FakeChatHub::deviceJson(
                                                                        21, "受付の電話", "Yealink",
                                                                        QJsonValue::Null, true)}}})
                                 << "受付の電話";
        QTest::newRow("devices missing")
                << devices << FakeChatHub::devices(12) << Response::json(200, QJsonObject()) << "";
        // A number in place of a device object fails, as does a list as the whole body.
        QTest::newRow("devices with a number among them")
                << devices << FakeChatHub::devices(12)
                << Response::json(200, QJsonObject{{"devices", QJsonArray{21}}}) << "error";
        QTest::newRow("devices body a list") << devices << FakeChatHub::devices(12)
                                             << Response::json(200, QJsonArray{}) << "error";
        // A candidate with an empty display name and a null last field is still counted.
        QTest::newRow("device candidates")
                << reading([] { return S::fetchRoomDeviceCandidates(12); },
                           [](const QList<RoomDevice> &list) {
                               return QString::number(list.size());
                           })
                << FakeChatHub::deviceCandidates(12)
                << Response::json(
                           200,
                           QJsonObject{{"devices",
                                        QJsonArray{FakeChatHub::deviceJson(
                                                22, "", "Panasonic", "KX-01", QJsonValue())}}})
                << "1";
        QTest::newRow("device ring refused")
                << completion([] { return S::setRoomDeviceRing(12, 21, true); })
                << FakeChatHub::deviceRing(12, 21)
                << Response::json(403, QJsonObject{{"message", "権限がありません"}})
                << "ApiException 403";

        const auto files = reading([] { return S::fetchRoomFiles(12, std::nullopt); },
                                   [](const QList<RoomFile> &list) {
                                       QStringList names;
                                       // Shows each file as name/size.
                                       for (const RoomFile &f : list)
                                           names.append(f.name() + '/' + QString::number(f.size()));
                                       return names.join(QLatin1Char(','));
                                   });
        // Both files are read in the order given, with their sizes.
        QTest::newRow("room files")
                << files << FakeChatHub::roomFiles(12)
                << Response::json(200,
                                  QJsonObject{{"files",
                                               QJsonArray{FakeChatHub::roomFileJson(
                                                                  "chat/12/a.png", "現場写真.png",
                                                                  "image", 2048, "写真", "佐藤"),
                                                          FakeChatHub::roomFileJson(
                                                                  "chat/12/b.pdf", "見積書.pdf",
                                                                  "pdf", 10, "書類", "")}}})
                << "現場写真.png/2048,見積書.pdf/10";
        // Missing files give an empty list, here under status 201.
        QTest::newRow("room files missing")
                << files << FakeChatHub::roomFiles(12) << Response::json(201, QJsonObject()) << "";
        // A size given as text fails the list.
        QTest::newRow("room file whose size is a text")
                << files << FakeChatHub::roomFiles(12)
                << Response::json(200,
                                  QJsonObject{{"files",
                                               QJsonArray{QJsonObject{{"path", "chat/12/a.png"},
                                                                      {"size", "2048"}}}}})
                << "error";
        // A 403 refusal of a file deletion is reported as an ApiException with that status.
        QTest::newRow("room file delete refused")
                << completion([] { return S::deleteRoomFile(12, QStringLiteral("chat/12/a.png")); })
                << FakeChatHub::deleteFile(12)
                << Response::json(403, QJsonObject{{"message", "削除する権限がありません"}})
                << "ApiException 403";
    }

    // Each row gets its own account fixture and fake hub, so a response installed by one row never
    // serves another.
    void readsTheAnswer()
    {
        QFETCH(ChatReading, read);
        QFETCH(HubRoute, route);
        QFETCH(Response, response);
        QFETCH(QString, expected);
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        // Installs the canned response for this route before the operation runs.
        chat.answer(route, response);

        // The reading's result or failure is rendered as text and compared with the row's
        // expectation.
        QCOMPARE(outcomeOf(read), expected);
        // Exactly one request reached the route, so no operation repeats its call, whether it
        // succeeded or failed.
        QCOMPARE(chat.seen(route).size(), 1);
    }
};

TAMSEL_TEST(ChatApiAnswersTest)
#include "chat_api_answers_test.moc"
