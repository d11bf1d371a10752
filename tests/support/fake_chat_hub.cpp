/*
 * Builds the hub's chat records and scripts a shared FakeHub through FakeChatHub. The static
 * builders return JSON objects with fixed timestamps and sample data. answer, setDefault and
 * storeThenEnd pass a route's method and path on to the wrapped hub, and seen reads back what it
 * logged there. serveAccount and serveRoom install default answers for a whole account or room,
 * and their ids agree across records: rooms 12 and 13, DM 40, users 3 and 7, messages 301 to 303,
 * webhooks 501 to 503, devices 21 and 22. A test calls them first and then queues single answers
 * or defaults of its own.
 */
#include "support/fake_chat_hub.h"

#include "support/pusher_test_server.h"

// Only id and name vary. Timestamps, the one-message preview, unread_count 2 and the group and
// phone flags are the same for every room built here.
QJsonObject FakeChatHub::roomJson(qint64 id, const QString &name)
{
    return QJsonObject{
            {"id", id},
            {"name", name},
            {"created_at", "2024-04-01T09:00:00.000000Z"},
            {"updated_at", "2024-05-01T10:15:00.000000Z"},
            {"icon", QJsonValue::Null},
            {"icon_url", QJsonValue::Null},
            {"messages", QJsonArray{QJsonObject{{"content", "明日の会議は10時からです"}}}},
            {"muted", false},
            {"notification_level", "all"},
            {"type", "group"},
            {"unread_count", 2},
            {"has_phone_number", true},
            {"flavor", "chat"},
            {"is_group_room", true},
    };
}

// Every message gets the same created_at and empty attachments, reactions and mentions, so records
// differ only in id, author id, sender name and content.
QJsonObject FakeChatHub::messageJson(qint64 id, qint64 userId, const QString &sender,
                                     const QString &content)
{
    return QJsonObject{
            {"id", id},
            {"user_id", userId},
            {"content", content},
            {"sender", sender},
            {"sender_avatar_url", QJsonValue::Null},
            {"sender_type", "user"},
            {"created_at", "2024-05-01T10:15:00.000000Z"},
            {"attachments", QJsonArray()},
            {"reactions", QJsonArray()},
            {"reply_to", QJsonValue::Null},
            {"mention_user_ids", QJsonArray()},
            {"mention_all", false},
    };
}

// The peer is a nested object with a null avatar, and the expiry and last message are fixed.
QJsonObject FakeChatHub::dmJson(qint64 id, const QString &peerName)
{
    return QJsonObject{
            {"id", id},
            {"peer", QJsonObject{{"name", peerName}, {"avatar_url", QJsonValue::Null}}},
            {"expires_at", "2024-05-02T10:00:00.000000Z"},
            {"last_message", "また後で連絡します"},
    };
}

// The role string is written as given; serveRoom passes "owner" for user 3 and "member" for user
// 7.
QJsonObject FakeChatHub::userJson(qint64 id, const QString &name, const QString &role)
{
    return QJsonObject{
            {"id", id}, {"name", name}, {"role", role}, {"avatar_url", QJsonValue::Null}};
}

// The one ring member is user 3, the owner in serveRoom. The one external forward has a null
// ring_timeout, so a per-target timeout appears both set and absent. The AI agent is available but
// neither configured nor provisioned.
QJsonObject FakeChatHub::telephonyJson()
{
    return QJsonObject{
            {"has_phone_number", true},
            {"incoming_mode", "queue"},
            {"no_answer_action", "voicemail"},
            {"ring_members",
             QJsonArray{QJsonObject{{"user_id", 3},
                                    {"name", "山田"},
                                    {"ring", true},
                                    {"ring_order", 0},
                                    {"ring_timeout", 20}}}},
            {"external_forwards",
             QJsonArray{QJsonObject{{"number", "0312345678"},
                                    {"name", "本社受付"},
                                    {"ring_timeout", QJsonValue::Null}}}},
            {"announce_sound_available", false},
            {"ring_timeout", 30},
            {"schedule_enabled", true},
            {"schedule_closing_action", "voicemail"},
            {"schedule_weekdays", QJsonArray{"mon", "tue", "wed", "thu", "fri"}},
            {"schedule_opening_hour_start", "09:00"},
            {"schedule_opening_hour_end", "18:00"},
            {"sync_japanese_holidays", true},
            {"holidays", QJsonArray{QJsonObject{{"date", "2024-08-13"}, {"name", "夏季休業"}}}},
            {"jp_holiday_count", 16},
            {"ai_agent",
             QJsonObject{{"available", true},
                         {"configured", false},
                         {"provisioned", false},
                         {"preset", QJsonValue::Null},
                         {"preset_label", QJsonValue::Null}}},
    };
}

// The stored settings name the "reservation" preset but hold an empty first_message and an empty
// data source, and data_source_columns has empty search and display lists.
QJsonObject FakeChatHub::aiAgentJson()
{
    const QJsonObject settings{
            {"preset", "reservation"},
            {"system_prompt", "あなたは青葉歯科の予約受付です。丁寧に日時と氏名を伺ってください。"},
            {"first_message", ""},
            {"closing_message", "お電話ありがとうございました。"},
            {"language", "ja"},
            {"knowledge_url", "https://aoba-dental.example.jp/faq"},
            {"capture_fields", QJsonArray{"お名前", "電話番号", "ご希望の日時"}},
            {"capture_purposes", QJsonArray()},
            {"voice_id", "v-sakura"},
            {"data_source_url", ""},
            {"data_source_label", ""},
            {"data_source_columns",
             QJsonObject{{"search", QJsonArray()}, {"display", QJsonArray()}}}};
    // Unlike the stored settings, this template has a non-empty first_message and only two capture
    // fields.
    const QJsonObject reservation{{"label", "予約受付"},
                                  {"system_prompt", "あなたは予約受付です。"},
                                  {"first_message", "お電話ありがとうございます。予約受付です。"},
                                  {"closing_message", "ご予約を承りました。"},
                                  {"capture_fields", QJsonArray{"お名前", "ご希望の日時"}}};
    // The inquiry template has no capture fields of its own; its samples below carry them instead.
    const QJsonObject inquiry{{"label", "お問い合わせ窓口"},
                              {"system_prompt", "あなたはお問い合わせ窓口です。"},
                              {"first_message", "お問い合わせありがとうございます。"},
                              {"closing_message", "担当者から折り返します。"},
                              {"capture_fields", QJsonArray()}};
    // Stored under capture_samples by preset key, so only "inquiry" has samples.
    const QJsonArray inquirySamples{
            QJsonObject{{"name", "資料請求"}, {"fields", QJsonArray{"お名前", "送付先住所"}}},
            QJsonObject{{"name", "折り返し依頼"}, {"fields", QJsonArray{"お名前", "電話番号"}}}};
    // The second voice has an empty preview_url while the first has one. Every capture limit is 5.
    return QJsonObject{
            {"settings", settings},
            {"voices",
             QJsonArray{QJsonObject{{"voice_id", "v-sakura"},
                                    {"name", "さくら（女性・落ち着いた声）"},
                                    {"preview_url", "https://cdn.example.jp/voices/sakura.mp3"}},
                        QJsonObject{{"voice_id", "v-takumi"},
                                    {"name", "たくみ（男性）"},
                                    {"preview_url", ""}}}},
            {"default_first_message", "お電話ありがとうございます。AIがご用件を伺います。"},
            {"default_closing_message", "お電話ありがとうございました。失礼いたします。"},
            {"provisioned", false},
            {"preset_templates", QJsonObject{{"reservation", reservation}, {"inquiry", inquiry}}},
            {"capture_samples", QJsonObject{{"inquiry", inquirySamples}}},
            {"capture_limits",
             QJsonObject{{"fields", 5}, {"purposes", 5}, {"purpose_fields", 5}, {"total", 5}}}};
}

// The phone request is approved with a null reject_reason, and the fax request is pending with no
// fax number yet. can_request is false while can_request_fax is true.
QJsonObject FakeChatHub::phoneNumberJson()
{
    return QJsonObject{
            {"phone_number", "0501234567"},
            {"request", QJsonObject{{"status", "approved"}, {"reject_reason", QJsonValue::Null}}},
            {"fax_number", QJsonValue::Null},
            {"fax_request", QJsonObject{{"status", "pending"}}},
            {"can_request", false},
            {"can_request_fax", true},
            {"is_org_admin", true},
            {"phone_number_yearly_enabled", true},
    };
}

// The id goes between the fixed path and a fixed token, and that token is the one webhookJson
// returns as "token" when unmasked, so the URL and token fields agree.
QString FakeChatHub::webhookUrl(qint64 id)
{
    return "https://hub.example.jp/api/webhooks/incoming/" + QString::number(id)
            + "/whk_8f3a2c91d4e7b605";
}

// room_id is 12 whatever the webhook, and only webhook 501 has a last_used_at. When masked, the
// URL keeps the id but hides the token part, and "token" becomes null.
QJsonObject FakeChatHub::webhookJson(qint64 id, const QString &name, bool masked)
{
    return QJsonObject{
            {"id", id},
            {"room_id", 12},
            {"name", name},
            {"icon", QJsonValue::Null},
            {"url",
             masked ? "https://hub.example.jp/api/webhooks/incoming/" + QString::number(id)
                             + "/whk_••••••••"
                    : webhookUrl(id)},
            {"token", masked ? QJsonValue::Null : QJsonValue("whk_8f3a2c91d4e7b605")},
            {"masked", masked},
            {"last_used_at", id == 501 ? QJsonValue("2024-05-01 10:15") : QJsonValue::Null},
            {"created_at", "2024-04-01T09:00:00.000000Z"},
    };
}

// Email and phone number are QJsonValues so that a caller can pass QJsonValue::Null for a member
// who lacks one.
QJsonObject FakeChatHub::organizationMemberJson(qint64 id, const QString &name,
                                                const QJsonValue &email,
                                                const QJsonValue &phoneNumber)
{
    return QJsonObject{{"id", id}, {"name", name}, {"email", email}, {"phone_number", phoneNumber}};
}

// identifier may be null, as for a candidate device not yet set up.
QJsonObject FakeChatHub::deviceJson(qint64 id, const QString &label, const QString &vendor,
                                    const QJsonValue &identifier, const QJsonValue &ring)
{
    QJsonObject device{
            {"id", id}, {"label", label}, {"vendor", vendor}, {"identifier", identifier}};
    // Only an Undefined value drops the key. A default or Null QJsonValue is written as "ring":
    // null.
    if (!ring.isUndefined())
        device.insert("ring", ring);
    return device;
}

// url is "/storage/" followed by the path, and message_id is always 301. An uploader is always
// user id 3, with only the name taken from the argument.
QJsonObject FakeChatHub::roomFileJson(const QString &path, const QString &name, const QString &type,
                                      qint64 size, const QString &category, const QString &uploader)
{
    QJsonObject file{{"path", path},         {"name", name},
                     {"type", type},         {"size", size},
                     {"category", category}, {"url", "/storage/" + path},
                     {"message_id", 301},    {"created_at", "2024-05-01T10:15:00.000000Z"}};
    if (!uploader.isEmpty())
        file.insert("user", QJsonObject{{"id", 3}, {"name", uploader}});
    return file;
}

// Queues the answer under the route's method and path on the shared hub.
void FakeChatHub::answer(const HubRoute &route, const FakeHub::Response &response)
{
    _hub.enqueue(route.method, route.path, response);
}

// The body is wrapped as a JSON response with the given status.
void FakeChatHub::answerJson(const HubRoute &route, int status, const QJsonValue &body)
{
    answer(route, FakeHub::Response::json(status, body));
}

// Sets the answer the hub uses at the route after any queued ones.
void FakeChatHub::setDefault(const HubRoute &route, const FakeHub::Response &response)
{
    _hub.setDefault(route.method, route.path, response);
}

// Wraps the fixed response in a responder that ignores the request, so both overloads share one
// path.
void FakeChatHub::storeThenEnd(const HubRoute &change, const HubRoute &readBack,
                               const FakeHub::Response &held, const FakeHub::Response &ending)
{
    storeThenEnd(
            change, readBack, [held](const FakeHub::Request &) { return held; }, ending);
}

// Installs a responder on the change route rather than a queued answer, so it runs on every
// arrival of that change.
void FakeChatHub::storeThenEnd(const HubRoute &change, const HubRoute &readBack,
                               const FakeHub::Responder &held, const FakeHub::Response &ending)
{
    // Captures the FakeHub rather than this, so the responder keeps working after this FakeChatHub
    // goes out of scope, for as long as the hub lives.
    FakeHub *hub = &_hub;
    _hub.setResponder(change.method, change.path,
                      [hub, readBack, held, ending](const FakeHub::Request &request) {
                          // The read-back default is set before the change's own answer is
                          // returned, so a read after even an unproven answer sees the stored
                          // state. A second change replaces the held answer with one built from
                          // the newer request.
                          hub->setDefault(readBack.method, readBack.path, held(request));
                          return ending;
                      });
}

// Reads the hub's log for the route's method and path.
QList<FakeHub::Request> FakeChatHub::seen(const HubRoute &route) const
{
    return _hub.requestsTo(route.method, route.path);
}

// Everything here is a default, so repeated requests, such as list refreshes, get the same answer
// each time.
void FakeChatHub::serveAccount()
{
    using Response = FakeHub::Response;
    // Rooms 12 and 13. The first matches what createRoom and serveRoom return for room 12.
    setDefault(rooms(),
               Response::json(
                       200,
                       QJsonObject{{"rooms",
                                    QJsonArray{roomJson(12, "営業部"), roomJson(13, "総務")}}}));
    // The DM list holds DM 40, the same record that startDm returns under "room".
    setDefault(dms(), Response::json(200, QJsonObject{{"dms", QJsonArray{dmJson(40, "佐藤")}}}));
    setDefault(createRoom(), Response::json(201, roomJson(12, "営業部")));
    setDefault(startDm(), Response::json(201, QJsonObject{{"room", dmJson(40, "佐藤")}}));
    // Message 303 follows the 301 and 302 that serveRoom lists, so a sent message never collides
    // with them.
    setDefault(send(),
               Response::json(201, QJsonObject{{"data", messageJson(303, 3, "山田", "了解です")}}));
    // 4 equals the two listed rooms' unread_count of 2 each.
    setDefault(unreadCount(), Response::json(200, QJsonObject{{"unread_count", 4}}));
    // The hub signs the channel for the socket that asks, as the realtime test server checks.
    _hub.setResponder(broadcastingAuth().method, broadcastingAuth().path,
                      [](const FakeHub::Request &request) {
                          // The signature is made from the socket id and channel name in the
                          // request body, so each socket that asks gets its own auth.
                          const QJsonObject asked = request.json();
                          const QString auth =
                                  PusherTestServer::sign(asked.value("socket_id").toString(),
                                                         asked.value("channel_name").toString());
                          return Response::json(200, QJsonObject{{"auth", auth}});
                      });
    // One member has an email and no phone number, the other a phone number and no email, so both
    // absent cases appear.
    setDefault(
            organizationUsers(),
            Response::json(
                    200,
                    QJsonObject{{"members",
                                 QJsonArray{organizationMemberJson(3, "山田", "yamada@example.jp",
                                                                   QJsonValue::Null),
                                            organizationMemberJson(9, "鈴木", QJsonValue::Null,
                                                                   "09012345678")}}}));
}

// Route paths depend on roomId, but several record fields stay fixed as for room 12, such as the
// entered room's name and the upload path.
void FakeChatHub::serveRoom(qint64 roomId)
{
    using Response = FakeHub::Response;
    // An empty object is the body of every plain acknowledgement below.
    const QJsonObject ok;
    setDefault(enterRoom(roomId),
               Response::json(200, QJsonObject{{"room", roomJson(roomId, "営業部")}}));
    // owner_user_id 3 matches the user listed with role "owner".
    setDefault(roomUsers(roomId),
               Response::json(200,
                              QJsonObject{{"users",
                                           QJsonArray{userJson(3, "山田", "owner"),
                                                      userJson(7, "佐藤", "member")}},
                                          {"room", QJsonObject{{"owner_user_id", 3}}}}));
    // Only user 7 has a single-user answer, as with removeUser and removeAdmin below.
    setDefault(roomUser(roomId, 7), Response::json(200, userJson(7, "佐藤", "member")));
    setDefault(addUser(roomId), Response::json(200, ok));
    setDefault(invite(roomId), Response::json(200, ok));
    setDefault(markRead(roomId), Response::json(200, ok));
    // Messages 301 and 302, by users 3 and 7. The page is shared with search, so a search answers
    // with the full page. storage_quota is not over.
    const QJsonObject page{
            {"messages",
             QJsonObject{{"data",
                          QJsonArray{messageJson(301, 3, "山田", "お疲れさまです"),
                                     messageJson(302, 7, "佐藤", "資料を共有します")}}}},
            {"storage_quota", QJsonObject{{"over", false}}}};
    setDefault(messages(roomId), Response::json(200, page));
    setDefault(search(roomId), Response::json(200, page));
    // Each of the two listed messages can be edited, deleted or reacted to. An edit always comes
    // back with the same new content from user 3, and a reaction toggle returns one reaction made
    // by the caller.
    for (const qint64 id : {301, 302}) {
        setDefault(updateMessage(id),
                   Response::json(
                           200, QJsonObject{{"data", messageJson(id, 3, "山田", "修正しました")}}));
        setDefault(deleteMessage(id), Response::json(200, ok));
        setDefault(toggleReaction(id),
                   Response::json(
                           200,
                           QJsonObject{{"reactions",
                                        QJsonArray{QJsonObject{{"emoji", "👍"},
                                                               {"count", 1},
                                                               {"reacted_by_me", true},
                                                               {"users", QJsonArray{"山田"}}}}}}));
    }
    // The file path is fixed under chat/12 and matches the path in roomFiles below, so an upload
    // and the file list agree.
    setDefault(upload(roomId),
               Response::json(201,
                              QJsonObject{{"file_url", "/storage/chat/12/見積書.pdf"},
                                          {"file_path", "chat/12/見積書.pdf"}}));
    setDefault(callTarget(roomId),
               Response::json(200,
                              QJsonObject{{"room_id", roomId},
                                          {"conference_number", "9012"},
                                          {"sip_uri", "sip:9012@pbx.example.jp"}}));
    // 202 with "queued": the call is accepted, not yet placed.
    setDefault(placeCall(roomId), Response::json(202, QJsonObject{{"status", "queued"}}));
    setDefault(
            conferenceParticipants(roomId),
            Response::json(
                    200, QJsonObject{{"participants", QJsonArray{QJsonObject{{"name", "山田"}}}}}));
    setDefault(telephony(roomId), Response::json(200, telephonyJson()));
    setDefault(telephonySettings(roomId), Response::json(200, ok));
    setDefault(telephonySchedule(roomId), Response::json(200, ok));
    setDefault(registerAnnounceSound(roomId), Response::json(201, ok));
    // The only answer here without a body, status 204.
    setDefault(deleteAnnounceSound(roomId), Response::empty(204));
    setDefault(aiAgent(roomId), Response::json(200, aiAgentJson()));
    setDefault(updateAiAgent(roomId),
               Response::json(200, QJsonObject{{"synced", true}, {"message", "保存しました"}}));
    setDefault(roomName(roomId), Response::json(200, ok));
    setDefault(roomIcon(roomId),
               Response::json(200,
                              QJsonObject{{"icon_url",
                                           "https://hub.example.jp/storage/"
                                           "room-icons/12.png"}}));
    setDefault(notificationLevel(roomId), Response::json(200, ok));
    setDefault(notifyWindow(roomId), Response::json(200, ok));
    setDefault(deleteRoom(roomId), Response::json(200, ok));
    setDefault(phoneNumber(roomId), Response::json(200, phoneNumberJson()));
    setDefault(requestPhoneNumber(roomId), Response::json(201, ok));
    // Both webhooks are unmasked.
    setDefault(webhooks(roomId),
               Response::json(200,
                              QJsonObject{{"webhooks",
                                           QJsonArray{webhookJson(501, "着信通知"),
                                                      webhookJson(502, "日報ボット")}}}));
    // A new webhook gets id 503, after the two listed.
    setDefault(createWebhook(roomId),
               Response::json(201, QJsonObject{{"webhook", webhookJson(503, "監視アラート")}}));
    // Regenerating changes only the URL, by a suffix. The token field is left as webhookJson wrote
    // it.
    for (const qint64 id : {501, 502}) {
        QJsonObject renewed = webhookJson(id, id == 501 ? "着信通知" : "日報ボット");
        renewed.insert("url", webhookUrl(id) + "-renewed");
        setDefault(regenerateWebhook(id), Response::json(200, QJsonObject{{"webhook", renewed}}));
        setDefault(deleteWebhook(id), Response::json(200, ok));
    }
    setDefault(removeUser(roomId, 7), Response::json(200, ok));
    setDefault(addAdmin(roomId), Response::json(201, ok));
    setDefault(removeAdmin(roomId, 7), Response::json(200, ok));
    // Device 21 is attached with an identifier. Candidate 22 has a null identifier, so both forms
    // appear.
    setDefault(devices(roomId),
               Response::json(200,
                              QJsonObject{{"devices",
                                           QJsonArray{deviceJson(21, "受付の電話", "Yealink",
                                                                 "T54W-0012", true)}}}));
    setDefault(deviceCandidates(roomId),
               Response::json(200,
                              QJsonObject{{"devices",
                                           QJsonArray{deviceJson(22, "会議室", "Panasonic",
                                                                 QJsonValue::Null, true)}}}));
    // Adding a device answers 201. Removing and ringing answer only for device 21, the one
    // attached.
    setDefault(addDevice(roomId), Response::json(201, ok));
    setDefault(removeDevice(roomId, 21), Response::json(200, ok));
    setDefault(deviceRing(roomId, 21), Response::json(200, ok));
    setDefault(
            roomFiles(roomId),
            Response::json(200,
                           QJsonObject{{"files",
                                        QJsonArray{roomFileJson("chat/12/見積書.pdf", "見積書.pdf",
                                                                "pdf", 1536, "書類", "山田")}}}));
    // Deleting and resending a file go to one route per room, not per file.
    setDefault(deleteFile(roomId), Response::json(200, ok));
    setDefault(resendFile(roomId), Response::json(201, ok));
}
