/*
 * Pins the one HTTP request each ChatApiService operation sends to a fake hub: its method, path,
 * raw query, exact body bytes and headers. A data table pairs each operation, wrapped as a
 * ChatOperation, with the request it should produce. The test function runs that operation against
 * a HubAccountFixture whose hub serves the account and room 12, then compares the single recorded
 * request. Two further tests check that the bearer token is read when each request is built, and
 * that the global AppVariant decides the flavor sent. init and cleanup switch that global, so rows
 * expecting "chat" depend on init running first.
 */
#include "chat_operation.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"
#include "variant/app_variant.h"

#include <QTest>

namespace {

// Sets every optional send field at once, so one row can pin both the key order and the encoding
// of each option.
MessageSendOptions everyOption()
{
    MessageSendOptions options;
    options.notifyNow = true;
    // Local time with 250 ms: the expected body writes the milliseconds as three fractional digits
    // and adds no offset or zone suffix.
    options.notifyAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 250), Qt::LocalTime);
    options.mentions = {3, 5};
    options.mentionAll = true;
    return options;
}

// A single attachment whose five constructor arguments come out, in order, as url, path, name,
// size and type in the expected JSON.
QList<Attachment> quote()
{
    return {Attachment(QStringLiteral("/storage/chat/12/見積書.pdf"),
                       QStringLiteral("chat/12/見積書.pdf"), QStringLiteral("見積書.pdf"), 2048,
                       QStringLiteral("pdf"))};
}

// Sets only the incoming mode, so the body should hold that one key and leave every other optional
// setting out.
RoomTelephonySettingsUpdate modeChange()
{
    RoomTelephonySettingsUpdate update;
    update.incomingMode = QStringLiteral("queue");
    return update;
}

// Sets two fields; the expected body keeps them in the order no_answer_action, then ring_timeout.
RoomTelephonySettingsUpdate noAnswerChange()
{
    RoomTelephonySettingsUpdate update;
    update.noAnswerAction = QStringLiteral("hangup");
    update.ringTimeout = 25;
    return update;
}

// With empty true, both target lists are engaged but empty, which should send [] for each rather
// than leave them out. This is how a clear differs from "no change".
RoomTelephonySettingsUpdate targetsChange(bool empty)
{
    RoomTelephonySettingsUpdate update;
    // Assigning an empty list engages the optional, so the key is written even when nothing is
    // appended after it.
    update.externalForwards = QList<RoomExternalForward>();
    update.ringMembers = QList<RoomRingMember>();
    if (!empty) {
        update.externalForwards->append(
                RoomExternalForward(QStringLiteral("0312345678"), QStringLiteral("本社"), 20));
        // The arguments map to user_id, ring, ring_order and ring_timeout. The nullopt timeout is
        // expected as an explicit null, not an omitted key.
        update.ringMembers->append(
                RoomRingMember(5, QStringLiteral("佐藤"), true, 0, std::nullopt));
    }
    return update;
}

// Disabling alone should send only {"enabled":false}; the other schedule fields stay unset and are
// not written.
RoomScheduleUpdate scheduleOff()
{
    RoomScheduleUpdate update;
    update.enabled = false;
    return update;
}

// Fills every schedule field so the row pins the full key order, from enabled through holidays.
RoomScheduleUpdate scheduleOn()
{
    RoomScheduleUpdate update;
    update.enabled = true;
    update.weekdays = QStringList{QStringLiteral("sun"), QStringLiteral("mon")};
    update.openingHourStart = QStringLiteral("09:00");
    update.openingHourEnd = QStringLiteral("18:30");
    update.closingAction = QStringLiteral("hangup");
    update.syncJapaneseHolidays = true;
    // The second holiday has no name, so its object should carry only "date", with no null name.
    update.holidays = QList<RoomHoliday>{
            RoomHoliday(QStringLiteral("2025-08-13"), QStringLiteral("夏季休業")),
            RoomHoliday(QStringLiteral("2025-12-31"), std::nullopt)};
    return update;
}

} // namespace

// What the hub sees of each operation: method, path, query, header set and body, byte for
// byte (keys in their fixed order, optional keys only when set).
class ChatApiRequestsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows expect "chat" as the flavor, so the variant is set before each test function and each
    // data row.
    void init() { AppVariant::setCurrent(AppVariant::chat); }
    // Sets the variant back to sip, the value sendsTheBuildsFlavour relies on setting explicitly
    // itself.
    void cleanup() { AppVariant::setCurrent(AppVariant::sip); }

    // Each row names an operation and the request the hub must see: an empty query means no query
    // string, an empty QByteArray means no body at all, and "{}" means an empty JSON object was
    // sent.
    void sendsEachOperationAsTheHubExpects_data()
    {
        QTest::addColumn<ChatOperation>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("json"); // the JSON header set; else "Accept" alone
        using S = ChatApiService;
        // QTest::newRow returns a QTestData reference, so the chained << calls fill the columns in
        // the order declared above.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        // A bare GET still uses the JSON header set, so Content-Type application/json is expected
        // even though there is no body.
        row("fetchRooms") << operation([] { return S::fetchRooms(); }) << QByteArray("GET")
                          << "/api/chat/room"
                          << "" << QByteArray() << true;
        row("fetchDmRooms") << operation([] { return S::fetchDmRooms(); }) << QByteArray("GET")
                            << "/api/chat/dm"
                            << "" << QByteArray() << true;
        // The flavor key follows the name and comes from the current AppVariant, which is "chat"
        // here because of init.
        row("createRoom") << operation([] { return S::createRoom(QStringLiteral("営業部")); })
                          << QByteArray("POST") << "/api/chat/room"
                          << "" << QByteArray(R"({"name":"営業部","flavor":"chat"})") << true;
        row("enterRoom") << operation([] { return S::enterRoom(12); }) << QByteArray("GET")
                         << "/api/chat/room/12"
                         << "" << QByteArray() << true;
        row("startDm") << operation([] { return S::startDm(7); }) << QByteArray("POST")
                       << "/api/chat/dm"
                       << "" << QByteArray(R"({"user_id":7})") << true;
        row("fetchRoomUsers") << operation([] { return S::fetchRoomUsers(12); })
                              << QByteArray("GET") << "/api/chat/room/12/users"
                              << "" << QByteArray() << true;
        row("fetchRoomUser") << operation([] { return S::fetchRoomUser(12, 7); })
                             << QByteArray("GET") << "/api/chat/room/12/users/7"
                             << "" << QByteArray() << true;
        row("addUserToRoom") << operation([] { return S::addUserToRoom(12, 7); })
                             << QByteArray("POST") << "/api/chat/room/12/users"
                             << "" << QByteArray(R"({"user_id":7})") << true;
        // The leading ideographic space (U+3000) and the trailing newline are both stripped before
        // sending. The endpoint lives under /api/rooms, not /api/chat/room.
        row("inviteByEmailOrPhone trims") << operation([] {
            return S::inviteByEmailOrPhone(12, QStringLiteral("\u3000sato@example.jp\n"));
        }) << QByteArray("POST") << "/api/rooms/12/invite"
                                          << "" << QByteArray(R"({"identifier":"sato@example.jp"})")
                                          << true;
        row("removeUserFromRoom") << operation([] { return S::removeUserFromRoom(12, 7); })
                                  << QByteArray("DELETE") << "/api/chat/room/12/users/7"
                                  << "" << QByteArray() << true;
        row("addAdminToRoom") << operation([] { return S::addAdminToRoom(12, 7); })
                              << QByteArray("POST") << "/api/chat/room/12/admins"
                              << "" << QByteArray(R"({"user_id":7})") << true;
        row("removeAdminFromRoom") << operation([] { return S::removeAdminFromRoom(12, 7); })
                                   << QByteArray("DELETE") << "/api/chat/room/12/admins/7"
                                   << "" << QByteArray() << true;
        row("fetchOrganizationMembers") << operation([] { return S::fetchOrganizationMembers(); })
                                        << QByteArray("GET") << "/api/me/organization/users"
                                        << "" << QByteArray() << true;
        row("fetchRoomDevices") << operation([] { return S::fetchRoomDevices(12); })
                                << QByteArray("GET") << "/api/chat/room/12/devices"
                                << "" << QByteArray() << true;
        row("fetchRoomDeviceCandidates")
                << operation([] { return S::fetchRoomDeviceCandidates(12); }) << QByteArray("GET")
                << "/api/chat/room/12/device-candidates"
                << "" << QByteArray() << true;
        row("addDeviceToRoom") << operation([] { return S::addDeviceToRoom(12, 22); })
                               << QByteArray("POST") << "/api/chat/room/12/devices"
                               << "" << QByteArray(R"({"device_id":22})") << true;
        row("removeDeviceFromRoom") << operation([] { return S::removeDeviceFromRoom(12, 21); })
                                    << QByteArray("DELETE") << "/api/chat/room/12/devices/21"
                                    << "" << QByteArray() << true;
        row("setRoomDeviceRing off")
                << operation([] { return S::setRoomDeviceRing(12, 21, false); })
                << QByteArray("PUT") << "/api/chat/room/12/devices/21/ring"
                << "" << QByteArray(R"({"ring":false})") << true;
        // A nullopt category and an empty category (next row) both send no query at all, rather
        // than "category=".
        row("fetchRoomFiles, every category")
                << operation([] { return S::fetchRoomFiles(12, std::nullopt); })
                << QByteArray("GET") << "/api/chat/room/12/files"
                << "" << QByteArray() << true;
        row("fetchRoomFiles, an empty category")
                << operation([] { return S::fetchRoomFiles(12, QString()); }) << QByteArray("GET")
                << "/api/chat/room/12/files"
                << "" << QByteArray() << true;
        // The category is sent as its UTF-8 bytes, each byte percent-encoded, which gives the
        // twelve-character escape shown.
        row("fetchRoomFiles, photos")
                << operation([] { return S::fetchRoomFiles(12, QStringLiteral("写真")); })
                << QByteArray("GET") << "/api/chat/room/12/files"
                << "category=%E5%86%99%E7%9C%9F" << QByteArray() << true;
        row("deleteRoomFile") << operation(
                [] { return S::deleteRoomFile(12, QStringLiteral("chat/12/見積書.pdf")); })
                              << QByteArray("DELETE") << "/api/chat/room/12/files"
                              << "" << QByteArray(R"({"path":"chat/12/見積書.pdf"})") << true;
        row("resendRoomFile") << operation(
                [] { return S::resendRoomFile(12, QStringLiteral("chat/12/見積書.pdf")); })
                              << QByteArray("POST") << "/api/chat/room/12/files/resend"
                              << "" << QByteArray(R"({"path":"chat/12/見積書.pdf"})") << true;
        // Unlike the other bodyless calls, marking a room read sends an empty JSON object rather
        // than no body.
        row("markRoomRead") << operation([] { return S::markRoomRead(12); }) << QByteArray("POST")
                            << "/api/chat/room/12/read"
                            << "" << QByteArray("{}") << true;
        // The flavor query comes from the current AppVariant; sendsTheBuildsFlavour checks the sip
        // case.
        row("fetchChatUnreadCount") << operation([] { return S::fetchChatUnreadCount(); })
                                    << QByteArray("GET") << "/api/chat/unread-count"
                                    << "flavor=chat" << QByteArray() << true;
        // With no page given, the call asks for page 1. per_page is fixed at 50 and always comes
        // before page.
        row("fetchMessagesPage") << operation([] { return S::fetchMessagesPage(12); })
                                 << QByteArray("GET") << "/api/chat/room/12/messages"
                                 << "per_page=50&page=1" << QByteArray() << true;
        row("fetchMessages page 3") << operation([] { return S::fetchMessages(12, 3); })
                                    << QByteArray("GET") << "/api/chat/room/12/messages"
                                    << "per_page=50&page=3" << QByteArray() << true;
        // With no reply target the body stops after "message"; no reply_to_message_id key, not
        // even null, is written.
        row("sendMessage plain") << operation([] {
            return S::sendMessage(12, QStringLiteral("こんにちは"), std::nullopt);
        }) << QByteArray("POST") << "/api/chat/send"
                                 << "" << QByteArray(R"({"room_id":12,"message":"こんにちは"})")
                                 << true;
        // Key order: room_id, message, reply_to_message_id, then the options notify_now,
        // notify_at, mentions and mention_all.
        row("sendMessage every option")
                << operation([] {
                       return S::sendMessage(12, QStringLiteral("確認お願いします"), 88,
                                             everyOption());
                   })
                << QByteArray("POST") << "/api/chat/send"
                << ""
                << QByteArray(
                           R"({"room_id":12,"message":"確認お願いします","reply_to_message_id":88,)"
                           R"("notify_now":true,"notify_at":"2024-05-01T09:30:00.250",)"
                           R"("mentions":[3,5],"mention_all":true})")
                << true;
        // The double quotes and the newline are escaped as \" and \n, while the non-ASCII
        // characters pass through as raw UTF-8.
        row("sendMessage escapes")
                << operation([] {
                       return S::sendMessage(12, QStringLiteral("\"至急\"\n確認"), std::nullopt);
                   })
                << QByteArray("POST") << "/api/chat/send"
                << "" << QByteArray("{\"room_id\":12,\"message\":\"\\\"至急\\\"\\n確認\"}") << true;
        // An empty message is still sent as "". Here attachments come before reply_to_message_id,
        // the reverse of where a reply sits relative to options in sendMessage.
        row("sendMessageWithAttachments")
                << operation([] {
                       return S::sendMessageWithAttachments(12, QString(), quote(), 301);
                   })
                << QByteArray("POST") << "/api/chat/send"
                << ""
                << QByteArray(R"({"room_id":12,"message":"","attachments":[{"url":)"
                              R"("/storage/chat/12/見積書.pdf","path":"chat/12/見積書.pdf",)"
                              R"("name":"見積書.pdf","size":2048,"type":"pdf"}],)"
                              R"("reply_to_message_id":301})")
                << true;
        // An edit sends its text under "content", not "message", and it carries no room id.
        row("updateMessage")
                << operation([] {
                       return S::updateMessage(301, QStringLiteral("修正しました"), quote());
                   })
                << QByteArray("PUT") << "/api/chat/messages/301"
                << ""
                << QByteArray(R"({"content":"修正しました","attachments":[{"url":)"
                              R"("/storage/chat/12/見積書.pdf","path":"chat/12/見積書.pdf",)"
                              R"("name":"見積書.pdf","size":2048,"type":"pdf"}]})")
                << true;
        row("deleteMessage") << operation([] { return S::deleteMessage(301); })
                             << QByteArray("DELETE") << "/api/chat/messages/301"
                             << "" << QByteArray() << true;
        // Spaces around the emoji are trimmed. The path is under /api/messages rather than
        // /api/chat.
        row("toggleReaction trims")
                << operation([] { return S::toggleReaction(QStringLiteral(" 👍 "), 301); })
                << QByteArray("POST") << "/api/messages/301/reactions/toggle"
                << "" << QByteArray(R"({"emoji":"👍"})") << true;
        // Form encoding: the space becomes '+', a literal '+' becomes %2B, '&' becomes %26, and
        // the non-ASCII text becomes UTF-8 percent escapes. q comes before the paging pair, which
        // defaults to page 1.
        row("searchMessages form-encodes")
                << operation([] { return S::searchMessages(12, QStringLiteral("見積 a+b&c")); })
                << QByteArray("GET") << "/api/chat/room/12/messages/search"
                << "q=%E8%A6%8B%E7%A9%8D+a%2Bb%26c&per_page=50&page=1" << QByteArray() << true;
        row("fetchCallTarget") << operation([] { return S::fetchCallTarget(12); })
                               << QByteArray("GET") << "/api/chat/rooms/12/call-target"
                               << "" << QByteArray() << true;
        row("placeRoomCall") << operation(
                [] { return S::placeRoomCall(12, QStringLiteral("0312345678")); })
                             << QByteArray("POST") << "/api/chat/rooms/12/calls"
                             << "" << QByteArray(R"({"to":"0312345678"})") << true;
        row("fetchConferenceParticipants")
                << operation([] { return S::fetchConferenceParticipants(12); }) << QByteArray("GET")
                << "/api/chat/rooms/12/conference-participants"
                << "" << QByteArray() << true;
        row("authorizeChannel")
                << operation([] {
                       return S::authorizeChannel(QStringLiteral("123.456"),
                                                  QStringLiteral("private-chat.room-12"));
                   })
                << QByteArray("POST") << "/api/broadcasting/auth"
                << ""
                << QByteArray(R"({"socket_id":"123.456","channel_name":"private-chat.room-12"})")
                << true;
        row("fetchRoomTelephony") << operation([] { return S::fetchRoomTelephony(12); })
                                  << QByteArray("GET") << "/api/chat/rooms/12/telephony-mode"
                                  << "" << QByteArray() << true;
        // Each telephony-settings row sends only the fields its update sets, under snake_case
        // keys.
        row("updateRoomTelephonySettings mode")
                << operation([] { return S::updateRoomTelephonySettings(12, modeChange()); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-settings"
                << "" << QByteArray(R"({"incoming_mode":"queue"})") << true;
        row("updateRoomTelephonySettings no answer")
                << operation([] { return S::updateRoomTelephonySettings(12, noAnswerChange()); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-settings"
                << "" << QByteArray(R"({"no_answer_action":"hangup","ring_timeout":25})") << true;
        row("updateRoomTelephonySettings cleared targets")
                << operation([] { return S::updateRoomTelephonySettings(12, targetsChange(true)); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-settings"
                << "" << QByteArray(R"({"external_forwards":[],"ring_members":[]})") << true;
        row("updateRoomTelephonySettings targets")
                << operation(
                           [] { return S::updateRoomTelephonySettings(12, targetsChange(false)); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-settings"
                << ""
                << QByteArray(R"({"external_forwards":[{"number":"0312345678","name":"本社",)"
                              R"("ring_timeout":20}],"ring_members":[{"user_id":5,"ring":true,)"
                              R"("ring_order":0,"ring_timeout":null}]})")
                << true;
        // Schedule updates go to telephony-schedule, a different path from telephony-settings.
        row("updateRoomSchedule off")
                << operation([] { return S::updateRoomSchedule(12, scheduleOff()); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-schedule"
                << "" << QByteArray(R"({"enabled":false})") << true;
        row("updateRoomSchedule every part")
                << operation([] { return S::updateRoomSchedule(12, scheduleOn()); })
                << QByteArray("PUT") << "/api/chat/rooms/12/telephony-schedule"
                << ""
                << QByteArray(R"({"enabled":true,"weekdays":["sun","mon"],)"
                              R"("opening_hour_start":"09:00","opening_hour_end":"18:30",)"
                              R"("closing_action":"hangup","sync_japanese_holidays":true,)"
                              R"("holidays":[{"date":"2025-08-13","name":"夏季休業"},)"
                              R"({"date":"2025-12-31"}]})")
                << true;
        // The arguments are gender, then text, but the body writes audio_text before gender.
        row("registerRoomAnnounceSound") << operation([] {
            return S::registerRoomAnnounceSound(12, QStringLiteral("male"),
                                                QStringLiteral("本日の営業は終了しました。"));
        }) << QByteArray("POST") << "/api/chat/rooms/12/announce-sound"
                                         << ""
                                         << QByteArray(
                                                    R"({"audio_text":"本日の営業は終了しました。",)"
                                                    R"("gender":"male"})")
                                         << true;
        row("deleteRoomAnnounceSound")
                << operation([] { return S::deleteRoomAnnounceSound(12); }) << QByteArray("DELETE")
                << "/api/chat/rooms/12/announce-sound"
                << "" << QByteArray() << true;
        row("fetchRoomAiAgent") << operation([] { return S::fetchRoomAiAgent(12); })
                                << QByteArray("GET") << "/api/chat/rooms/12/ai-agent"
                                << "" << QByteArray() << true;
        // The expected body is whatever RoomAiAgentSettings::toRequestJson serializes to, so this
        // row checks only that the service sends that document unchanged.
        row("updateRoomAiAgent") << operation([] {
            return S::updateRoomAiAgent(12, RoomAiAgentSettings());
        }) << QByteArray("PUT") << "/api/chat/rooms/12/ai-agent"
                                 << "" << RoomAiAgentSettings().toRequestJson().toJson() << true;
        // Trims the ideographic space in front as well as the ASCII space behind.
        row("updateRoomName trims")
                << operation([] { return S::updateRoomName(12, QStringLiteral("\u3000営業部 ")); })
                << QByteArray("POST") << "/api/chat/room/12/name"
                << "" << QByteArray(R"({"name":"営業部"})") << true;
        row("setRoomNotificationLevel") << operation([] {
            return S::setRoomNotificationLevel(12, QStringLiteral("mentions"));
        }) << QByteArray("POST") << "/api/chat/room/12/notification-level"
                                        << "" << QByteArray(R"({"level":"mentions"})") << true;
        row("setNotifyWindow") << operation([] {
            return S::setNotifyWindow(12, QStringLiteral("22:00"), QStringLiteral("07:30"));
        }) << QByteArray("POST")
                               << "/api/chat/room/12/notify-window"
                               << "" << QByteArray(R"({"start":"22:00","end":"07:30"})") << true;
        // Clearing the window writes both keys as explicit nulls, unlike the other optionals here,
        // which are left out when unset.
        row("setNotifyWindow cleared")
                << operation([] { return S::setNotifyWindow(12, std::nullopt, std::nullopt); })
                << QByteArray("POST") << "/api/chat/room/12/notify-window"
                << "" << QByteArray(R"({"start":null,"end":null})") << true;
        row("deleteRoom") << operation([] { return S::deleteRoom(12); }) << QByteArray("DELETE")
                          << "/api/chat/room/12"
                          << "" << QByteArray() << true;
        row("fetchPhoneNumberRequest")
                << operation([] { return S::fetchPhoneNumberRequest(12); }) << QByteArray("GET")
                << "/api/chat/rooms/12/phone-number-request"
                << "" << QByteArray() << true;
        // Builds a phone-number-request operation for room 12. The captured pointers are string
        // literals, so they stay valid when the operation runs later.
        const auto numberRequest = [](const char *interval, const char *kind) {
            return operation([interval, kind] {
                return S::requestPhoneNumber(12, QString::fromLatin1(interval),
                                             QString::fromLatin1(kind));
            });
        };
        // Monthly voice is the default pair, so neither key is sent and the body is an empty
        // object.
        row("requestPhoneNumber monthly telephone number")
                << numberRequest("monthly", "voice") << QByteArray("POST")
                << "/api/chat/rooms/12/phone-number-request"
                << "" << QByteArray("{}") << true;
        row("requestPhoneNumber yearly telephone number")
                << numberRequest("yearly", "voice") << QByteArray("POST")
                << "/api/chat/rooms/12/phone-number-request"
                << "" << QByteArray(R"({"billing_interval":"yearly"})") << true;
        row("requestPhoneNumber monthly fax number")
                << numberRequest("monthly", "fax") << QByteArray("POST")
                << "/api/chat/rooms/12/phone-number-request"
                << "" << QByteArray(R"({"kind":"fax"})") << true;
        // When both keys are present, kind is written before billing_interval.
        row("requestPhoneNumber yearly fax number")
                << numberRequest("yearly", "fax") << QByteArray("POST")
                << "/api/chat/rooms/12/phone-number-request"
                << "" << QByteArray(R"({"kind":"fax","billing_interval":"yearly"})") << true;
        row("fetchWebhooks") << operation([] { return S::fetchWebhooks(12); }) << QByteArray("GET")
                             << "/api/chat/room/12/webhooks"
                             << "" << QByteArray() << true;
        row("createWebhook named")
                << operation([] { return S::createWebhook(12, QStringLiteral("着信通知")); })
                << QByteArray("POST") << "/api/chat/room/12/webhooks"
                << "" << QByteArray(R"({"name":"着信通知"})") << true;
        // An empty name leaves the key out entirely, so the body is an empty object rather than a
        // blank name.
        row("createWebhook without a name")
                << operation([] { return S::createWebhook(12, QString()); }) << QByteArray("POST")
                << "/api/chat/room/12/webhooks"
                << "" << QByteArray("{}") << true;
        // Regenerating sends no body at all, yet the row still expects the JSON header set.
        row("regenerateWebhook without a body")
                << operation([] { return S::regenerateWebhook(501); }) << QByteArray("POST")
                << "/api/chat/webhooks/501/regenerate"
                << "" << QByteArray() << true;
        row("deleteWebhook") << operation([] { return S::deleteWebhook(501); })
                             << QByteArray("DELETE") << "/api/chat/webhooks/501"
                             << "" << QByteArray() << true;
        // The whole path is percent-encoded as one segment: each slash becomes %2F and the space
        // becomes %20, not '+'. Downloads send Accept and Authorization but no Content-Type.
        row("downloadAttachmentBytes encodes the path") << operation([] {
            return S::downloadAttachmentBytes(QStringLiteral("chat/1/a b.png"));
        }) << QByteArray("GET") << "/api/files/download/chat%2F1%2Fa%20b.png"
                                                        << "" << QByteArray() << false;
        // The host of the absolute URL is dropped; its path and query go to the hub instead.
        row("downloadAttachmentFromUrl asks the hub") << operation([] {
            return S::downloadAttachmentFromUrl(
                    QStringLiteral("https://cdn.example.invalid/storage/x.png?v=2"));
        }) << QByteArray("GET") << "/storage/x.png"
                                                      << "v=2" << QByteArray() << false;
    }

    // Runs one table row and requires that the operation produces exactly one request with the
    // expected parts.
    void sendsEachOperationAsTheHubExpects()
    {
        QFETCH(ChatOperation, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(bool, json);
        // The fixture supplies the fake hub and log; the chat server answers the account and room
        // 12 so the operations get a reply.
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(12);
        // The two download rows expect raw bytes. Defaults for their paths let those requests get
        // a PNG answer instead of falling through.
        f.hub.setDefault("GET", "/api/files/download/chat%2F1%2Fa%20b.png",
                         FakeHub::Response::raw(200, "PNG", "image/png"));
        f.hub.setDefault("GET", "/storage/x.png", FakeHub::Response::raw(200, "PNG", "image/png"));
        // Setting the token just before the call makes the expected Authorization header depend on
        // it.
        AuthService::setToken(QStringLiteral("tok-1"));

        runTask(call());

        // Exactly one request: any extra call made by an operation, such as a retry or a follow-up
        // fetch, fails the row.
        QCOMPARE(f.hub.requests().size(), 1);
        const FakeHub::Request seen = f.hub.requests().first();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.path, path);
        QCOMPARE(seen.rawQuery, query);
        QCOMPARE(seen.body, body);
        // Accept and the bearer header are required on every row. Only Content-Type depends on the
        // json column.
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(seen.header("Content-Type"), json ? QByteArray("application/json") : QByteArray());
    }

    // The token is read when each request is built: after a logout nothing carries it, and the
    // image headers lose it too.
    void sendsNoTokenWithoutALogin()
    {
        // Sets a token, checks that imageHeaders includes it, then clears the token and checks
        // again, showing nothing caches the first value.
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        AuthService::setToken(QStringLiteral("tok-1"));
        QCOMPARE(ChatApiService::imageHeaders(),
                 (HubResponse::Headers{{"Accept", "application/json"},
                                       {"Authorization", "Bearer tok-1"}}));
        AuthService::setToken(QString());

        // The request goes out with the empty token, and it must carry no Authorization header at
        // all rather than an empty Bearer value.
        runTask(ChatApiService::fetchRooms());

        QVERIFY(!chat.seen(FakeChatHub::rooms()).first().hasHeader("Authorization"));
        QCOMPARE(ChatApiService::imageHeaders(),
                 (HubResponse::Headers{{"Accept", "application/json"}}));
    }

    // Rooms are created in the build's flavour and the unread total is asked for it.
    void sendsTheBuildsFlavour()
    {
        // The variant switched here overrides the one init set, so both requests should report
        // sip.
        HubAccountFixture f;
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        AppVariant::setCurrent(AppVariant::sip);

        // Both calls must read the variant when they build their request; the body and the query
        // below each name sip.
        runTask(ChatApiService::createRoom(QStringLiteral("受付")));
        runTask(ChatApiService::fetchChatUnreadCount());

        QCOMPARE(chat.seen(FakeChatHub::createRoom()).first().body,
                 QByteArray(R"({"name":"受付","flavor":"sip"})"));
        QCOMPARE(chat.seen(FakeChatHub::unreadCount()).first().rawQuery,
                 QStringLiteral("flavor=sip"));
    }
};

// Registers the test class with the project's test registry.
TAMSEL_TEST(ChatApiRequestsTest)
#include "chat_api_requests_test.moc"
